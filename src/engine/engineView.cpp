/*
 * Writes element trees out as markup and hands a front-end what the engine records for each
 * window. A local writer walks an element recursively. It escapes text except inside style and
 * script, and writes void tags without an end tag. In view mode it also adds the program's runtime
 * styles, the element's uid, its state, whether it hides, an input's value and a scrollbar's
 * numbers as extra attributes. The other functions find the window's document with findDocument
 * and return its records, giving an empty result or false when the window has none.
 */
#include "engineView.h"

#include <cstdio>

#include "engineDocument.h"
#include "engineDom.h"
#include "engineEvents.h"
#include "engineUtf.h"
#include "focusAndVisibility.h"
#include "nativeWindows.h"
#include "scrollbars.h"

namespace engine {

namespace {

bool isVoidTag(const std::string& t) {
    static const char* const kVoid[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                        "input", "link", "meta", "param", "source", "track", "wbr"};
    for (const char* v : kVoid)
        if (t == v) return true;
    return false;
}

// The text is converted to UTF-8 first and then escaped byte by byte; bytes of multi-byte
// sequences are all 0x80 or above, so they pass through unchanged. In attributes '>' stays and '"'
// becomes &quot;, while in text it is the other way round. Single quotes are left alone, which
// holds because attributeInto always quotes with '"'.
void escapeInto(std::string& out, std::u16string_view text, bool attribute) {
    std::string u = utf16ToUtf8(text);
    for (char c : u) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += attribute ? ">" : "&gt;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        default:
            out += c;
        }
    }
}

void attributeInto(std::string& out, const std::string& name, std::u16string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    escapeInto(out, value, true);
    out += '"';
}

// Gathers the markup in out; view adds the front-end attributes that documentHtml asks for.
struct writer {
    bool view = false;
    std::string out;

    // `shown`: whether the parent can be seen (the view marks only where hiding starts).
    void node(const element* e, bool shown = true) {
        if (e->isText()) {
            // The parser keeps script and style bodies verbatim without decoding entities, so
            // escaping them here would change them when they are read back.
            bool raw = e->parent && (e->parent->tag == "style" || e->parent->tag == "script");
            if (raw)
                out += utf16ToUtf8(e->text);
            else
                escapeInto(out, e->text, false);
            return;
        }
        out += '<';
        out += e->tag;
        std::u16string runtime;
        // Each runtime style becomes "name:value;", e.g. {color, red} gives "color:red;".
        for (auto& s : e->peek().runtimeStyles)
            runtime += asciiToUtf16(s.first) + u":" + s.second + u";";
        bool styleWritten = false;
        for (auto& a : e->attrs) {
            // In view mode runtime styles are appended to the element's own style attribute,
            // adding a ';' only when that value is non-empty and lacks one: "margin:0" plus
            // "color:red;" gives "margin:0;color:red;".
            if (view && equalNoCase(a.name, "style") && !runtime.empty()) {
                attributeInto(out, a.name,
                              a.value + (a.value.empty() || a.value.back() == u';' ? u"" : u";") + runtime);
                styleWritten = true;
                continue;
            }
            // An empty value is written as a bare name, so checked="" comes out as checked.
            if (a.value.empty()) {
                out += ' ';
                out += a.name;
            } else {
                attributeInto(out, a.name, a.value);
            }
        }
        if (view) {
            // Without a style attribute the runtime styles get one of their own, after the
            // element's other attributes.
            if (!styleWritten && !runtime.empty()) attributeInto(out, "style", runtime);
            attributeInto(out, "_eid", asciiToUtf16(std::to_string(e->uid)));
            // Written only when non-zero, in hex: a state of 26 gives _state="0x1A".
            if (UINT s = effectiveState(e)) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "0x%X", s);
                attributeInto(out, "_state", asciiToUtf16(buf));
            }
            // _hidden is set only when the caller reports the parent as shown and the element's
            // own test hides it.
            bool hides = shown && hidesItself(e);
            if (hides) attributeInto(out, "_hidden", u"1");
            shown = shown && !hides;
            // e->value, which the parser fills from the value attribute, is written apart from
            // that attribute.
            if (e->tag == "input") attributeInto(out, "_value", e->value);
            if (isScrollbar(e)) {
                char buf[96];
                const scrollbarValue& sv = e->peek().scroll;
                // Four integers separated by spaces: value, min, max and page.
                std::snprintf(buf, sizeof buf, "%d %d %d %d", sv.value, sv.min, sv.max, sv.page);
                attributeInto(out, "_scroll", asciiToUtf16(buf));
            }
        }
        out += '>';
        // Void tags get neither children nor an end tag, in line with the parser, which never
        // opens them.
        if (isVoidTag(e->tag)) return;
        for (const element* k : e->nodes)
            node(k);
        out += "</";
        out += e->tag;
        out += '>';
    }
};

} // namespace

// outer writes the element itself; otherwise only its children are written. Neither case adds the
// view attributes.
std::string elementHtml(const element* e, bool outer) {
    writer w;
    if (outer) {
        w.node(e);
    } else {
        for (const element* k : e->nodes)
            w.node(k);
    }
    return w.out;
}

std::string documentHtml(HWND hwnd) {
    document* d = findDocument(hwnd);
    if (!d || !d->root) return std::string();
    writer w;
    w.view = true;
    // shown starts as the root's full visibility; when that is false, the root is not given
    // _hidden.
    w.node(d->root, isVisible(d->root));
    return w.out;
}

HELEMENT elementByUid(HWND hwnd, uint64_t uid) {
    document* d = findDocument(hwnd);
    if (!d || !d->root) return nullptr;
    element* found = nullptr;
    // Visits every element, so each lookup walks the whole tree; null when no uid matches.
    forEachElement(d->root, [&](element* e) {
        if (e->uid == uid) found = e;
    });
    return found;
}

std::vector<HWND> changedWindows() {
    return takeChangedWindows();
}

void setDocumentChangedHook(documentChangedHook hook) {
    setChangedHook(hook);
}

std::vector<uint64_t> scrolledIntoView(HWND hwnd) {
    document* d = findDocument(hwnd);
    std::vector<uint64_t> out;
    // The swap empties the document's list, so each recorded id is handed out once.
    if (d) out.swap(d->scrolledIntoView);
    return out;
}

unsigned updateCount(HWND hwnd) {
    document* d = findDocument(hwnd);
    return d ? d->updateCount : 0;
}

bool resourceData(HWND hwnd, const std::u16string& uri, std::string* bytes) {
    document* d = findDocument(hwnd);
    if (!d) return false;
    auto it = d->resources.find(uri);
    if (it == d->resources.end()) return false;
    // bytes may be null when only the presence of the resource matters.
    if (bytes) *bytes = it->second;
    return true;
}

std::vector<std::u16string> requestedResources(HWND hwnd) {
    document* d = findDocument(hwnd);
    if (!d) return {};
    return std::vector<std::u16string>(d->requested.begin(), d->requested.end());
}

void setElementBox(HELEMENT he, const rect& box) {
    // Null or no longer live handles are ignored.
    if (!he || !isLive(he)) return;
    he->extra().box = box;
    he->extra().hasBox = true;
    // Native controls are placed again because their element's box changed.
    if (document* d = docOf(he)) placeControls(d);
}

rect elementBox(const element* e) {
    // A box set by setElementBox wins over the styles.
    if (e->peek().hasBox) return e->peek().box;
    // Reads leading decimal digits that are followed by exactly "px": "120px" gives 120, while
    // "12.5px", "50%", "auto" or a bare "px" give 0. The clamp at 1000000 keeps n from
    // overflowing.
    auto px = [&](const char* name) {
        std::u16string v = computedProperty(e, name);
        int n = 0;
        size_t i = 0;
        for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i)
            n = std::min(n * 10 + (v[i] - u'0'), 1000000);
        return (i > 0 && v.substr(i) == u"px") ? n : 0;
    };
    rect r;
    r.right = px("width");
    r.bottom = px("height");
    return r;
}

void closeDocument(HWND hwnd) {
    endDocument(hwnd);
}

} // namespace engine
