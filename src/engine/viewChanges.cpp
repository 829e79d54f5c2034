#include "viewChanges.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "engineDom.h"
#include "engineUtf.h"
#include "invariant.h"
#include "nativeControls.h"
#include "scrollbars.h"

namespace engine {

namespace {

// What the front-end holds of one node.
struct shadowNode {
    uint64_t parent = 0;
    std::vector<uint64_t> kids; // not kept for edit boxes
    std::vector<std::pair<std::string, std::u16string>> attrs;
    std::u16string style;
    UINT state = 0;
    std::u16string value;
    std::u16string text;
    std::u16string before; // a password's: what the front-end held before it typed `value`
};

bool isPassword(const element* e) {
    return isTag(e, "input") && typeAttr(e) == u"password";
}

// Elements whose content goes out as their value.
bool sendsValue(const element* e) {
    return isEditBox(e) || isScrollbar(e);
}

std::u16string valueOf(const element* e) {
    if (isScrollbar(e)) {
        const scrollbarValue& s = e->peek().scroll;
        std::string v = std::to_string(s.value) + ' ' + std::to_string(s.min) + ' ' + std::to_string(s.max) +
                        ' ' + std::to_string(s.page);
        return asciiToUtf16(v);
    }
    if (isPassword(e)) return std::u16string();
    return controlText(e);
}

// A password's text never goes out. Where the field holds some of the characters of what the front-end
// held before it typed and of what it typed, in their order (the filter or the length refused the
// others, or refused all that was typed), the front-end learns which of its own the field kept: '1' for
// a character kept, '0' for one dropped, one for each. Empty where the field holds other text (the
// program's own).
std::u16string keptOf(std::u16string_view typed, std::u16string_view held) {
    std::u16string kept;
    size_t at = 0;
    for (char16_t c : typed) {
        bool keeps = at < held.size() && held[at] == c;
        kept += keeps ? u'1' : u'0';
        at += keeps ? 1 : 0;
    }
    return at == held.size() ? kept : std::u16string();
}

std::vector<std::pair<std::string, std::u16string>> attrsOf(const element* e) {
    std::vector<std::pair<std::string, std::u16string>> out;
    bool password = isPassword(e);
    for (const attribute& a : e->attrs) {
        if (equalNoCase(a.name, "style")) continue;
        if (password && equalNoCase(a.name, "value")) continue;
        out.emplace_back(a.name, a.value);
    }
    return out;
}

std::u16string styleOf(const element* e) {
    std::u16string out;
    if (const std::u16string* s = getAttr(e, "style")) {
        out = *s;
        if (!out.empty() && out.back() != u';') out += u';';
    }
    for (auto& s : e->peek().runtimeStyles)
        out += asciiToUtf16(s.first) + u':' + s.second + u';';
    return out;
}

std::u16string sheetText(element* root) {
    std::u16string out;
    forEachElement(root, [&](element* e) {
        if (e->tag == "style") {
            out += rawText(e);
            out += u'\n';
        }
    });
    return out;
}

} // namespace

struct viewTracker {
    uint64_t root = 0;
    std::unordered_map<uint64_t, shadowNode> shadow;
    std::vector<element*> dirty; // kept until taken
    std::unordered_set<element*> dirtySet;
    std::vector<std::pair<uint64_t, uint64_t>> popups;
    std::vector<std::pair<uint64_t, HWND>> controls;

    ~viewTracker() { release(); }
    void release() {
        for (element* e : dirty)
            unuseElement(e);
        dirty.clear();
        dirtySet.clear();
    }

    // Builds the node and records it as held by the front-end.
    void build(element* e, uint64_t parent, viewNode& out) {
        shadowNode& s = shadow[e->uid];
        s = shadowNode();
        s.parent = parent;
        out.id = e->uid;
        if (e->isText()) {
            out.text = s.text = e->text;
            return;
        }
        out.tag = e->tag;
        out.attrs = s.attrs = attrsOf(e);
        out.style = s.style = styleOf(e);
        out.state = s.state = e->state;
        out.control = e->peek().controlWindow;
        if (sendsValue(e)) {
            out.hasValue = true;
            out.value = s.value = valueOf(e);
            return;
        }
        out.kids.resize(e->nodes.size());
        s.kids.reserve(e->nodes.size());
        for (size_t i = 0; i < e->nodes.size(); ++i) {
            element* k = e->nodes[i];
            shadow[e->uid].kids.push_back(k->uid);
            build(k, e->uid, out.kids[i]);
        }
    }

    void forget(uint64_t id) {
        auto it = shadow.find(id);
        if (it == shadow.end()) return;
        std::vector<uint64_t> kids = std::move(it->second.kids);
        shadow.erase(it);
        for (uint64_t k : kids)
            forget(k);
    }

    // Takes a node out of its place in the page: out of its parent's list there, and removed.
    void dropHeld(uint64_t id, viewUpdate& out) {
        if (auto p = shadow.find(shadow[id].parent); p != shadow.end()) std::erase(p->second.kids, id);
        viewChange c;
        c.what = viewChange::kind::remove;
        c.id = id;
        out.changes.push_back(std::move(c));
        forget(id);
    }

    void whole(document* d, viewUpdate& out) {
        release();
        shadow.clear();
        root = d->root->uid;
        out.whole = true;
        build(d->root, 0, out.tree);
        out.sheetChanged = true;
        out.sheet = sheetText(d->root);
    }

    void changes(document* d, viewUpdate& out) {
        std::vector<element*> now;
        now.swap(dirty);
        dirtySet.clear();
        std::vector<element*> here; // still in this document and held by the front-end
        for (element* e : now) {
            if (docOf(e) == d && shadow.count(e->uid)) here.push_back(e);
        }
        // Removals first, everywhere, so that a node moved to another parent is never held twice.
        for (element* e : here) {
            if (e->isText() || sendsValue(e)) continue;
            auto found = shadow.find(e->uid);
            if (found == shadow.end()) continue; // inside a subtree removed just now
            shadowNode& s = found->second;
            std::unordered_set<uint64_t> present;
            for (element* k : e->nodes)
                present.insert(k->uid);
            std::vector<uint64_t> kept;
            std::vector<uint64_t> gone;
            for (uint64_t k : s.kids) {
                auto it = shadow.find(k);
                bool stays = present.count(k) && it != shadow.end() && it->second.parent == e->uid;
                (stays ? kept : gone).push_back(k);
            }
            s.kids = std::move(kept);
            for (uint64_t k : gone) {
                viewChange c;
                c.what = viewChange::kind::remove;
                c.id = k;
                out.changes.push_back(std::move(c));
                forget(k);
            }
        }
        // Then each changed child list is brought to its order: new nodes whole, held ones moved.
        for (element* e : here) {
            if (e->isText() || sendsValue(e) || !shadow.count(e->uid)) continue;
            std::vector<uint64_t> held = shadow[e->uid].kids;
            for (size_t i = 0; i < e->nodes.size(); ++i) {
                element* k = e->nodes[i];
                if (i < held.size() && held[i] == k->uid) continue;
                viewChange c;
                c.what = viewChange::kind::insert;
                c.id = e->uid;
                c.index = i;
                auto at = std::find(held.begin(), held.end(), k->uid);
                if (at != held.end()) {
                    held.erase(at);
                    c.moved = true;
                    c.node.id = k->uid;
                } else {
                    // The page holds each node once: one it holds already is never sent whole again.
                    bool heldElsewhere = shadow.count(k->uid) != 0;
                    FDK_INVARIANT(!heldElsewhere, "a node the page holds sent to it again whole");
                    if (heldElsewhere) dropHeld(k->uid, out);
                    build(k, e->uid, c.node);
                }
                held.insert(held.begin() + long(std::min(i, held.size())), k->uid);
                out.changes.push_back(std::move(c));
            }
            shadow[e->uid].kids = std::move(held);
        }
        // Attributes, states, styles, texts and values of the nodes the front-end held before.
        for (element* e : here) {
            auto it = shadow.find(e->uid);
            if (it == shadow.end()) continue;
            shadowNode& s = it->second;
            auto change = [&](viewChange::kind k) {
                viewChange c;
                c.what = k;
                c.id = e->uid;
                return c;
            };
            if (e->isText()) {
                if (s.text != e->text) {
                    viewChange c = change(viewChange::kind::text);
                    c.value = s.text = e->text;
                    out.changes.push_back(std::move(c));
                }
                continue;
            }
            if (e->tag == "style") out.sheetChanged = true;
            auto attrs = attrsOf(e);
            if (attrs != s.attrs) {
                for (auto& a : s.attrs)
                    if (std::none_of(attrs.begin(), attrs.end(),
                                     [&](auto& b) { return b.first == a.first; })) {
                        viewChange c = change(viewChange::kind::attribute);
                        c.name = a.first;
                        c.present = false;
                        out.changes.push_back(std::move(c));
                    }
                for (auto& a : attrs) {
                    auto old = std::find_if(s.attrs.begin(), s.attrs.end(),
                                            [&](auto& b) { return b.first == a.first; });
                    if (old != s.attrs.end() && old->second == a.second) continue;
                    viewChange c = change(viewChange::kind::attribute);
                    c.name = a.first;
                    c.value = a.second;
                    out.changes.push_back(std::move(c));
                }
                s.attrs = std::move(attrs);
            }
            if (e->state != s.state) {
                viewChange c = change(viewChange::kind::state);
                c.bits = s.state = e->state;
                out.changes.push_back(std::move(c));
            }
            std::u16string style = styleOf(e);
            if (style != s.style) {
                viewChange c = change(viewChange::kind::style);
                c.value = s.style = std::move(style);
                out.changes.push_back(std::move(c));
            }
            if (isPassword(e)) {
                // The front-end holds what it typed (`s.value`) until it learns what the field kept.
                std::u16string held = controlText(e);
                std::u16string kept = held != s.value ? keptOf(s.before + s.value, held) : std::u16string();
                if (!kept.empty()) {
                    viewChange c = change(viewChange::kind::value);
                    c.value = std::move(kept);
                    s.value = std::move(held);
                    s.before.clear();
                    out.changes.push_back(std::move(c));
                }
            } else if (sendsValue(e)) {
                std::u16string v = valueOf(e);
                if (v != s.value) {
                    viewChange c = change(viewChange::kind::value);
                    c.value = s.value = std::move(v);
                    out.changes.push_back(std::move(c));
                }
            }
        }
        for (element* e : now)
            unuseElement(e);
        if (out.sheetChanged) out.sheet = sheetText(d->root);
    }

    // Open popups and native windows, when they differ from what was handed out.
    void extras(document* d, viewUpdate& out) {
        std::vector<std::pair<uint64_t, uint64_t>> open = openPopups(d);
        if (open != popups || out.whole) {
            out.popupsChanged = true;
            out.popups = popups = std::move(open);
        }
        std::vector<std::pair<uint64_t, HWND>> windows = nativeWindows(d);
        if (windows != controls || out.whole) {
            out.controlsChanged = true;
            out.controls = controls = std::move(windows);
        }
    }

    static std::vector<std::pair<uint64_t, uint64_t>> openPopups(document* d) {
        std::vector<std::pair<uint64_t, uint64_t>> open;
        for (auto& p : d->popups)
            open.emplace_back(p.popup->uid, p.owner->uid);
        return open;
    }

    static std::vector<std::pair<uint64_t, HWND>> nativeWindows(document* d) {
        std::vector<std::pair<uint64_t, HWND>> windows;
        for (element* e : d->controls)
            if (HWND w = e->peek().controlWindow; w && docOf(e) == d) windows.emplace_back(e->uid, w);
        return windows;
    }
};

void noteViewChange(document* d, element* e) {
    viewTracker& t = *d->view;
    if (!t.dirtySet.insert(e).second) return;
    useElement(e);
    t.dirty.push_back(e);
}

bool takeViewUpdate(HWND hwnd, viewUpdate& out) {
    out = viewUpdate();
    document* d = findDocument(hwnd);
    if (!d || !d->root) return false;
    if (!d->view) d->view = std::make_shared<viewTracker>();
    viewTracker& t = *d->view;
    if (t.root != d->root->uid)
        t.whole(d, out);
    else
        t.changes(d, out);
    t.extras(d, out);
    out.scrolledIntoView.swap(d->scrolledIntoView);
    return true;
}

bool viewSnapshot(HWND hwnd, viewUpdate& out) {
    out = viewUpdate();
    document* d = findDocument(hwnd);
    if (!d || !d->root) return false;
    // A tracker of its own, so the one the changes are counted against is left as it is.
    viewTracker t;
    t.whole(d, out);
    out.popupsChanged = out.controlsChanged = true;
    out.popups = viewTracker::openPopups(d);
    out.controls = viewTracker::nativeWindows(d);
    return true;
}

void forgetView(HWND hwnd) {
    if (document* d = findDocument(hwnd)) d->view.reset();
}

void frontEndTyped(HELEMENT he, std::u16string_view typed) {
    document* d = he && isLive(he) ? docOf(he) : nullptr;
    // What the front-end typed is what it holds; a password's too, whose text never goes out: the
    // front-end learns which of its characters the field kept.
    if (!d || !d->view || !isEditBox(he)) return;
    auto held = d->view->shadow.find(he->uid);
    if (held == d->view->shadow.end()) return;
    if (isPassword(he)) held->second.before = std::move(held->second.value);
    held->second.value = typed;
    markChanged(he);
}

} // namespace engine
