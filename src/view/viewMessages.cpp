/*
 * Turns the engine's document trees and changes, the top-level window list, native paint records
 * and open boxes and dialogs into the JSON messages the page reads. Window handles become decimal
 * text and return through hwndFrom. Resource references in attributes and styles are rewritten
 * into /res URLs carrying the run's key. The tree and change builders check a stop flag, so a
 * large message can be abandoned partway.
 */
#include "viewMessages.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "fileBrowser.h"
#include "pageDialect.h"
#include "utf.h"

namespace view {

namespace {

std::string utf8(std::u16string_view s) {
    return platform::utf16ToUtf8(s);
}

std::string percentEncoded(std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // Only unreserved characters pass; every other byte of the UTF-8 text becomes %XX in
        // upper-case hex, so "a b" gives "a%20b".
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

json stateJson(UINT bits) {
    json out = json::array();
    for (const char* s : stateNames(bits))
        out.push_back(s);
    return out;
}

// Attributes a browser would act on are not set: event handlers (never run: the page's policy forbids
// inline script as well) and a picture's source, which goes through the window's resources.
bool passedAttribute(const std::string& name) {
    // Any name starting with "on" in any case is refused, "onclick" and "OnLoad" alike, whatever
    // follows.
    if (name.size() >= 2 && (name[0] == 'o' || name[0] == 'O') && (name[1] == 'n' || name[1] == 'N'))
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.'))
            return false;
    // Names holding anything but letters, digits, '-', '_', ':' or '.' are refused above; an empty
    // name is refused here.
    return !name.empty();
}

std::string colorText(platform::COLORREF c) {
    char buf[8];
    // The low byte is printed first: 0x0000FF gives "#ff0000" and 0xFF0000 gives "#0000ff"; the
    // buffer holds the 7 characters and the terminator.
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return buf;
}

} // namespace

std::string hwndText(HWND hwnd) {
    return std::to_string(uint64_t(reinterpret_cast<uintptr_t>(hwnd)));
}

HWND hwndFrom(const json& value) {
    if (!value.is_string()) return nullptr;
    const std::string& s = value.get_ref<const std::string&>();
    // Twenty digits is the length of the largest 64-bit value, so longer text cannot be a
    // handle's.
    if (s.empty() || s.size() > 20) return nullptr;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return nullptr;
        v = v * 10 + uint64_t(c - '0');
    }
    return reinterpret_cast<HWND>(uintptr_t(v));
}

std::string resourceUrl(HWND hwnd, std::u16string_view uri, std::string_view key) {
    // The key goes in as it is and the URI percent-encoded: window 42, key K and "a b.png" give
    // "/res?k=K&w=42&u=a%20b.png".
    return "/res?k=" + std::string(key) + "&w=" + hwndText(hwnd) + "&u=" + percentEncoded(utf8(uri));
}

std::string jsonText(const json& j) {
    // Compact output (indent -1), with non-ASCII characters written as they are rather than
    // escaped.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

json nodeJson(const engine::viewNode& n, HWND hwnd, std::string_view key, const std::atomic<bool>* stop) {
    json out;
    // A stopped build returns null, so a child cut short shows up as null in its parent's "c"
    // list.
    if (stop && *stop) return out;
    out["i"] = n.id;
    // An empty tag marks a text node, which carries only its id and text.
    if (n.tag.empty()) {
        out["x"] = utf8(n.text);
        return out;
    }
    std::string tag = browserTag(n.tag);
    out["t"] = tag;
    if (tag != "fdk-" + n.tag) out["e"] = n.tag; // the engine's own name, where the browser's differs
    json attrs = json::array();
    for (auto& [name, value] : n.attrs) {
        if (!passedAttribute(name)) continue;
        // Only an img's src, spelled "src" or "SRC", is routed through the window's resources;
        // other attributes pass as UTF-8 text, as [name, value] pairs.
        if (n.tag == "img" && (name == "src" || name == "SRC")) {
            attrs.push_back({"src", resourceUrl(hwnd, value, key)});
            continue;
        }
        attrs.push_back({name, utf8(value)});
    }
    if (!attrs.empty()) out["a"] = std::move(attrs);
    if (!n.style.empty()) {
        std::string css =
            translateDeclarations(n.style, [hwnd, key](std::u16string_view u) { return resourceUrl(hwnd, u, key); });
        // A style that translates to nothing is left out instead of sent empty.
        if (!css.empty()) out["s"] = css;
    }
    if (n.state) out["st"] = stateJson(n.state);
    // "v" is sent whenever the node has a value, even an empty one, so the page can tell an empty
    // value from none.
    if (n.hasValue) out["v"] = utf8(n.value);
    if (n.control) out["cw"] = hwndText(n.control);
    if (!n.kids.empty()) {
        json kids = json::array();
        for (auto& k : n.kids)
            kids.push_back(nodeJson(k, hwnd, key, stop));
        out["c"] = std::move(kids);
    }
    return out;
}

json documentMessage(HWND hwnd, const engine::viewUpdate& u, std::string_view key,
                     const std::atomic<bool>* stop) {
    using kind = engine::viewChange::kind;
    json out;
    out["t"] = "doc";
    out["w"] = hwndText(hwnd);
    // "whole" is sent alongside any changes, not instead of them; both come from the same update.
    if (u.whole) out["whole"] = nodeJson(u.tree, hwnd, key, stop);
    if (u.sheetChanged)
        out["css"] =
            translateSheet(u.sheet, [hwnd, key](std::u16string_view uri) { return resourceUrl(hwnd, uri, key); });
    if (!u.changes.empty()) {
        json list = json::array();
        for (const engine::viewChange& c : u.changes) {
            if (stop && *stop) break;
            json j;
            switch (c.what) {
            case kind::insert:
                // A move names only the node's id, since the page already holds that node; an
                // insert sends the whole subtree. "p" is the parent id and "n" the position.
                j["k"] = c.moved ? "mov" : "ins";
                j["p"] = c.id;
                j["n"] = c.index;
                if (c.moved)
                    j["i"] = c.node.id;
                else
                    j["node"] = nodeJson(c.node, hwnd, key, stop);
                break;
            case kind::remove:
                j["k"] = "rem";
                j["i"] = c.id;
                break;
            case kind::attribute:
                // A refused attribute leaves no entry at all, as continue skips the push below.
                if (!passedAttribute(c.name)) continue;
                j["k"] = "attr";
                j["i"] = c.id;
                j["name"] = c.name;
                // Without "v" the change is an attribute that is no longer present.
                if (c.present) j["v"] = utf8(c.value);
                break;
            case kind::state:
                j["k"] = "st";
                j["i"] = c.id;
                j["st"] = stateJson(c.bits);
                break;
            case kind::style:
                j["k"] = "style";
                j["i"] = c.id;
                j["s"] = translateDeclarations(
                    c.value, [hwnd, key](std::u16string_view uri) { return resourceUrl(hwnd, uri, key); });
                break;
            case kind::text:
                j["k"] = "text";
                j["i"] = c.id;
                j["x"] = utf8(c.value);
                break;
            case kind::value:
                j["k"] = "val";
                j["i"] = c.id;
                j["v"] = utf8(c.value);
                break;
            }
            list.push_back(std::move(j));
        }
        out["ch"] = std::move(list);
    }
    if (u.popupsChanged) {
        json list = json::array();
        for (auto& [popup, anchor] : u.popups)
            list.push_back({popup, anchor});
        out["pop"] = std::move(list);
    }
    if (u.controlsChanged) {
        json list = json::array();
        for (auto& [element, window] : u.controls)
            list.push_back({element, hwndText(window)});
        out["cw"] = std::move(list);
    }
    if (!u.scrolledIntoView.empty()) out["scroll"] = u.scrolledIntoView;
    return out;
}

json windowsMessage(const std::vector<topWindow>& windows) {
    json list = json::array();
    for (const topWindow& t : windows) {
        const platform::windowInfo& w = t.info;
        json j;
        j["w"] = hwndText(w.hwnd);
        j["cls"] = utf8(w.className);
        j["title"] = utf8(w.title);
        // A window with no owner sends JSON null rather than the text "0".
        j["owner"] = w.owner ? json(hwndText(w.owner)) : json(nullptr);
        j["x"] = w.r.left;
        j["y"] = w.r.top;
        j["cx"] = w.r.width();
        j["cy"] = w.r.height();
        j["enabled"] = w.enabled;
        j["visible"] = w.visible;
        j["modal"] = t.modal;
        // "text" is present only for windows that have dialog text.
        if (!t.dialogText.empty()) j["text"] = utf8(t.dialogText);
        list.push_back(std::move(j));
    }
    return json{{"t", "windows"}, {"list", std::move(list)}};
}

json paintMessage(HWND hwnd, const platform::paintRecord& paint) {
    platform::size cell = platform::characterCell();
    // Text runs grouped into lines by their top, in the order drawn.
    std::map<int32_t, json> lines;
    json fills = json::array();
    for (const platform::paintOp& op : paint.ops) {
        // Fill operations become rectangles; every other operation is handled as a text run.
        if (op.what == platform::paintOp::fill) {
            fills.push_back(
                {{"r", {op.r.left, op.r.top, op.r.right, op.r.bottom}}, {"c", colorText(op.color)}});
            continue;
        }
        // std::map keeps the lines in ascending order of their top, whatever order they were drawn
        // in.
        json& line = lines[op.r.top];
        if (line.is_null()) line = json::array();
        line.push_back({{"x", op.r.left},
                        {"s", utf8(op.s)},
                        {"c", colorText(op.color)},
                        {"b", colorText(op.background)}});
    }
    json out;
    out["t"] = "paint";
    out["w"] = hwndText(hwnd);
    out["cell"] = {cell.cx, cell.cy};
    json list = json::array();
    for (auto& [y, runs] : lines)
        list.push_back({{"y", y}, {"runs", runs}});
    out["lines"] = std::move(list);
    out["fills"] = std::move(fills);
    const platform::scrollShown& bar = paint.scroll;
    // "bar" appears only when the paint names a scrollbar; "v" holds value, min, max and page, in
    // that order.
    if (bar.bar) out["bar"] = {{"e", bar.bar}, {"v", {bar.value, bar.min, bar.max, bar.page}}};
    return out;
}

json desktopMessage(const std::vector<browserDesktop::openBox>& boxes,
                    const std::vector<browserDesktop::openFileDialog>& dialogs) {
    json b = json::array();
    for (auto& box : boxes) {
        const platform::messageBoxRequest& r = *box.request;
        json buttons = json::array(), labels = json::array();
        // Button ids and their captions are two parallel arrays: labels[i] is the caption of
        // buttons[i].
        for (int id : platform::buttonsOf(r.flags)) {
            buttons.push_back(id);
            labels.push_back(platform::buttonCaption(id));
        }
        const char* icon = "";
        // Any icon outside these four sends an empty string.
        switch (r.flags & platform::MB_ICONMASK) {
        case platform::MB_ICONERROR:
            icon = "error";
            break;
        case platform::MB_ICONQUESTION:
            icon = "question";
            break;
        case platform::MB_ICONWARNING:
            icon = "warning";
            break;
        case platform::MB_ICONINFORMATION:
            icon = "information";
            break;
        }
        b.push_back({{"id", box.id},
                     {"owner", r.owner ? json(hwndText(r.owner)) : json(nullptr)},
                     {"caption", utf8(r.caption)},
                     {"text", utf8(r.text)},
                     {"buttons", buttons},
                     {"labels", labels},
                     {"closable", platform::closedAnswer(r.flags) != 0},
                     {"icon", icon}});
    }
    json f = json::array();
    for (auto& d : dialogs) {
        const platform::fileDialogParams& p = d.request->params;
        json filters = json::array();
        for (auto& [desc, pattern] : p.filters)
            filters.push_back({utf8(desc), utf8(pattern)});
        f.push_back({{"id", d.id},
                     {"save", d.request->save},
                     {"owner", p.owner ? json(hwndText(p.owner)) : json(nullptr)},
                     {"title", utf8(p.title)},
                     {"filters", filters},
                     {"filter", p.filterIndex},
                     {"folder", p.initialFolder.empty() && (p.fileName.empty() || p.fileName[0] != u'/')
                                    ? startingFolder()
                                    : utf8(p.initialFolder)},
                     {"name", utf8(p.fileName)},
                     {"ext", utf8(p.defaultExtension)}});
    }
    return json{{"t", "desktop"}, {"boxes", b}, {"files", f}};
}

} // namespace view
