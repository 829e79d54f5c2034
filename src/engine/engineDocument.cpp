/*
 * Moves subtrees into and out of a window's document and keeps the document's side effects in step
 * with the tree. enterDocument walks a kept list of the subtree and, for each element, sets its
 * owner and does four things: attaches native behaviour, attaches named behaviours, creates a
 * control and asks for resources; a style element in the subtree rebuilds the sheet first.
 * leaveDocument drops the focus and popups inside the subtree and destroys the controls the
 * program made there. takeOut and putIn wrap the raw tree edits with these steps, and the content
 * operations go through them and then call contentChanged. Notifications run program code that may
 * end the document, so callers save the HWND and check findDocument again after calling out.
 */
#include "engineDocument.h"

#include <algorithm>

#include "engineEvents.h"
#include "engineUtf.h"
#include "htmlParser.h"
#include "nativeControls.h"
#include "nativeWindows.h"
#include "selectsAndLists.h"

namespace engine {

namespace {

// Splits a behavior value at blanks and commas, turning non-ASCII characters into '?'. Example:
// u"grid, tip" gives {"grid", "tip"}.
std::vector<std::string> behaviorNames(const std::u16string& v) {
    std::vector<std::string> out;
    std::string cur;
    for (char16_t c : v) {
        if (c == u' ' || c == u',' || c == u'\t' || c == u'\n' || c == u'\r') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c < 0x80 ? char(c) : '?';
        }
    }
    if (!cur.empty()) out.push_back(cur);
    // Only a lone "none" clears the list; "none grid" keeps both names.
    if (out.size() == 1 && out[0] == "none") out.clear();
    return out;
}

// Each element is kept with useElement, so a notification that takes one out cannot free it while
// the walk still holds its pointer; releaseAll undoes this.
std::vector<element*> keptElements(element* sub) {
    std::vector<element*> all;
    all.reserve(64);
    forEachElement(sub, [&](element* e) {
        useElement(e);
        all.push_back(e);
    });
    return all;
}

void releaseAll(std::vector<element*>& all) {
    for (element* e : all)
        unuseElement(e);
    all.clear();
}

// A name already in attachedBehaviors is skipped, so entering the same subtree again attaches
// nothing twice. The name is recorded before the notification, so a reentrant entry sees it. The
// handler's event mask is HANDLE_ALL when the program leaves it zero.
void attachNamed(document* d, const propertyInSheets& behaviors, element* e) {
    for (const std::string& name : behaviorNames(computedProperty(e, behaviors))) {
        const auto& asked = e->peek().attachedBehaviors;
        if (std::find(asked.begin(), asked.end(), name) != asked.end()) continue;
        e->extra().attachedBehaviors.push_back(name);
        NMHL_ATTACH_BEHAVIOR nm;
        nm.hdr.code = HLN_ATTACH_BEHAVIOR;
        nm.element = e;
        nm.behaviorName = name.c_str();
        notify(d, nm.hdr);
        if (nm.elementProc)
            attachHandler(e, nm.elementProc, nm.elementTag, nm.elementEvents ? nm.elementEvents : HANDLE_ALL);
    }
}

// An img with a nonempty src, and every url in an inline style, is requested with the element as
// principal.
void askResources(document* d, element* e) {
    if (e->tag == "img")
        if (const std::u16string* src = getAttr(e, "src"); src && !src->empty())
            requestResource(d, *src, e, false);
    if (const std::u16string* style = getAttr(e, "style"))
        for (auto& u : cssUrls(*style))
            requestResource(d, u, e, false);
}

// Drops open popups and queued events that belong to a subtree, without events: it is going away.
void forgetPopupsIn(document* d, element* sub) {
    // Walks from the last entry, so erasing one keeps the indexes still to be visited valid. An
    // entry goes when its popup or its owner lies in sub, and the two references the list held are
    // released.
    for (size_t i = d->popups.size(); i-- > 0;) {
        auto p = d->popups[i];
        if (!isAncestorOrSelf(sub, p.popup) && !isAncestorOrSelf(sub, p.owner)) continue;
        d->popups.erase(d->popups.begin() + long(i));
        p.popup->state &= ~STATE_POPUP;
        markChanged(p.popup);
        unuseElement(p.popup);
        unuseElement(p.owner);
    }
}

} // namespace

// Sheets are joined in document order. order carries the count of rules already parsed into the
// next sheet, so each sheet starts counting after the rules before it.
void rebuildSheet(document* d) {
    std::vector<std::u16string> texts;
    forEachElement(d->root, [&](element* e) {
        if (e->tag == "style") texts.push_back(rawText(e));
    });
    std::vector<cssRule> sheet;
    std::vector<std::u16string> urls;
    int order = 0;
    for (auto& t : texts) {
        auto rules = parseStyleSheet(t, order, &urls);
        order += int(rules.size());
        sheet.insert(sheet.end(), rules.begin(), rules.end());
    }
    d->sheet.assign(std::move(sheet));
    HWND hwnd = d->hwnd;
    for (auto& u : urls) {
        // A resource callback may end the window's document, and d would then be gone.
        if (findDocument(hwnd) != d) return;
        requestResource(d, u, nullptr, false);
    }
}

void enterDocument(document* d, element* sub) {
    if (!sub || sub->isText()) return;
    HWND hwnd = d->hwnd;
    dispatchScope scope;
    std::vector<element*> all = keptElements(sub);
    bool styles = false;
    for (element* e : all) {
        e->owner = d;
        styles |= e->tag == "style";
    }
    if (styles) rebuildSheet(d);
    size_t controls = d->controls.size();
    propertyInSheets behaviors("behavior", d);
    // While dispatchCount stays at this value, no handler has run, and the behavior lookup made
    // above is still valid.
    uint64_t calm = dispatchCount();
    for (element* e : all) {
        // Only a handler or a notification that ran meanwhile can end the document, move elements or
        // change the document's style sheet.
        if (dispatchCount() != calm) {
            if (findDocument(hwnd) != d) break;
            if (docOf(e) != d) continue; // moved away by an earlier notification
            behaviors = propertyInSheets("behavior", d);
        }
        attachNative(e);
        attachNamed(d, behaviors, e);
        createControl(d, e);
        askResources(d, e);
    }
    releaseAll(all);
    // A notification may have ended the document; d must not be touched then.
    if (findDocument(hwnd) != d) return;
    markDocumentChanged(d);
    // New native windows take their place at once, before anyone sees them where they were made.
    if (d->controls.size() > controls) placeControls(d);
}

namespace {

// What a subtree leaving the document gives up without telling anyone: the focus and open popups.
void dropFocusAndPopupsIn(document* d, element* sub) {
    if (d->focus && isAncestorOrSelf(sub, d->focus)) {
        element* e = d->focus;
        d->focus = nullptr;
        e->state &= ~STATE_FOCUS;
        markChanged(e);
    }
    forgetPopupsIn(d, sub);
}

// True when a strict descendant of e, not e itself, is in askedControls.
bool holdsAskedControls(document* d, element* e) {
    for (element* c : d->askedControls)
        if (c != e && isAncestorOrSelf(e, c)) return true;
    return false;
}

// Takes out every node of e's content, from the last, each after leaving the document.
void takeOutContent(element* e) {
    document* d = docOf(e);
    // The program is told of each control it made as its node leaves, as for one node taken out.
    if (d && holdsAskedControls(d, e)) {
        // Each takeOut runs leaveDocument for its node, so the program is notified of each control
        // it made as that control is destroyed.
        while (!e->nodes.empty())
            takeOut(e->nodes.back());
        return;
    }
    // Without controls nobody is told anything: the content leaves at once, the document and the
    // view told of the change once instead of once a node.
    if (e->nodes.empty()) return;
    if (d) {
        // Text nodes hold no focus or popups, so only element nodes are looked at.
        for (auto k = e->nodes.rbegin(); k != e->nodes.rend(); ++k)
            if (!(*k)->isText()) dropFocusAndPopupsIn(d, *k);
        markDocumentChanged(d);
    }
    removeAllNodes(e);
}

} // namespace

void leaveDocument(document* d, element* sub) {
    if (!sub || sub->isText()) return;
    dispatchScope scope;
    HWND hwnd = d->hwnd;
    dropFocusAndPopupsIn(d, sub);
    // The elements of the subtree the program was asked to make a control for, in document order; the
    // subtree itself is walked only when there are several.
    std::vector<element*> asked;
    for (element* e : d->askedControls)
        if (isAncestorOrSelf(sub, e)) asked.push_back(e);
    // With one asked element the list is used as is; with more, the subtree walk collects those
    // with controlCreated in document order.
    if (asked.size() > 1) {
        asked.clear();
        forEachElement(sub, [&](element* e) {
            if (e->peek().controlCreated) asked.push_back(e);
        });
    }
    // All are kept first, so a destroy notification that changes the tree cannot free a later
    // entry. Each entry is checked again before destroyControl.
    for (element* e : asked)
        useElement(e);
    for (element* e : asked)
        if (e->peek().controlCreated && findDocument(hwnd) == d) destroyControl(d, e);
    releaseAll(asked);
    markDocumentChanged(d);
}

void takeOut(element* node) {
    if (!node->parent) return;
    if (document* d = docOf(node); d && !node->isText()) leaveDocument(d, node);
    removeNode(node);
}

void putIn(element* parent, size_t nodeIndex, element* node) {
    insertNode(parent, nodeIndex, node);
    if (document* d = docOf(node); d && !node->isText()) enterDocument(d, node);
}

// where picks the target parent and the node index. Example: SOH_INSERT_AFTER on e at node index 2
// puts the parsed nodes at 3, 4 and so on. SOH_REPLACE inserts before e and then takes e out. An
// SOH_ mode on an element without a parent fails, and an unknown mode is an invalid parameter.
HLDOM_RESULT setElementHtml(element* e, const uint8_t* html, size_t size, UINT where) {
    dispatchScope scope;
    keep ke(e);
    element* target = e;
    size_t at = 0;
    switch (where) {
    case SIH_REPLACE_CONTENT:
        takeOutContent(e);
        at = 0;
        break;
    case SIH_INSERT_AT_START:
        at = 0;
        break;
    case SIH_APPEND_AFTER_LAST:
        at = e->nodes.size();
        break;
    case SOH_REPLACE:
    case SOH_INSERT_BEFORE:
    case SOH_INSERT_AFTER: {
        target = e->parent;
        if (!target) return HLDOM_OPERATION_FAILED;
        at = size_t(std::find(target->nodes.begin(), target->nodes.end(), e) - target->nodes.begin());
        if (where == SOH_INSERT_AFTER) ++at;
        break;
    }
    default:
        return HLDOM_INVALID_PARAMETER;
    }
    keep kt(target);
    // Each node goes into place as soon as it is parsed, while its elements are still warm; each is
    // kept until all are placed.
    element* frag = newElement("fragment");
    keep kf(frag);
    std::vector<element*> placed;
    parseHtml(html, size, frag, [&](element* n) {
        // The handle keeps the node from being queued as garbage when removeNode detaches it from
        // the fragment.
        useElement(n);
        removeNode(n);
        placed.push_back(n);
        // Handlers run by an earlier putIn may have removed nodes from target, so the index is
        // clamped to its size.
        at = std::min(at, target->nodes.size());
        putIn(target, at++, n);
    });
    if (where == SOH_REPLACE) takeOut(e);
    for (element* n : placed)
        unuseElement(n);
    contentChanged(target);
    return HLDOM_OK;
}

void setElementText(element* e, std::u16string_view text) {
    dispatchScope scope;
    keep k(e);
    // An edit box holds its text through setControlText rather than through child nodes.
    if (isEditBox(e)) {
        setControlText(e, text);
        return;
    }
    takeOutContent(e);
    if (!text.empty()) appendNode(e, newText(text));
    contentChanged(e);
}

bool insertElement(element* e, element* parent, size_t index) {
    // Refuses to move e into itself or into its own subtree. index counts elements only, and is
    // turned into a node index that skips text nodes.
    if (isAncestorOrSelf(e, parent)) return false;
    dispatchScope scope;
    keep k(e), kp(parent);
    element* oldParent = e->parent;
    if (oldParent) {
        takeOut(e);
        contentChanged(oldParent);
    }
    putIn(parent, nodeIndexForElementIndex(parent, index), e);
    contentChanged(parent);
    return true;
}

// Swaps the two nodes in place, without leaving or entering the document, so their behaviours and
// controls stay attached. The two elements must have the same docOf, and detached trees (both
// null) also pass. With one shared parent, both iterators point into one list and the swap still
// holds.
bool swapElements(element* a, element* b) {
    if (a == b) return true;
    if (isAncestorOrSelf(a, b) || isAncestorOrSelf(b, a)) return false;
    element *pa = a->parent, *pb = b->parent;
    if (!pa || !pb || docOf(a) != docOf(b)) return false;
    auto ia = std::find(pa->nodes.begin(), pa->nodes.end(), a);
    auto ib = std::find(pb->nodes.begin(), pb->nodes.end(), b);
    *ia = b;
    *ib = a;
    a->parent = pb;
    b->parent = pa;
    markChanged(pa);
    if (pb != pa) markChanged(pb);
    contentChanged(pa);
    if (pb != pa) contentChanged(pb);
    return true;
}

// Unless always is set, a URI already asked for on this page returns LOAD_OK with no notification.
// loadingUri names the URI while the callback runs, and any data the callback returns is copied
// under that URI.
LRESULT requestResource(document* d, std::u16string_view uri, element* principal, bool always) {
    // Every row of a list asks for the same few icons: those are answered without a copy.
    if (!always && d->requested.find(uri) != d->requested.end()) return LOAD_OK;
    std::u16string u(uri);
    d->requested.insert(u);
    HWND hwnd = d->hwnd;
    NMHL_LOAD_DATA nm;
    nm.hdr.code = HLN_LOAD_DATA;
    nm.uri = u.c_str();
    nm.principal = principal;
    d->loadingUri = u;
    LRESULT r = notify(d, nm.hdr);
    // The callback ended the document, so d is not touched again.
    if (findDocument(hwnd) != d) return r;
    d->loadingUri.clear();
    if (nm.outData) d->resources[u].assign(reinterpret_cast<const char*>(nm.outData), nm.outDataSize);
    return r;
}

// The old root leaves first, destroying its controls. Then queued events and popups are released,
// and requested and sheet are cleared, so the new page asks for its resources again.
void loadDocument(document* d, const uint8_t* data, size_t size) {
    HWND hwnd = d->hwnd;
    dispatchScope scope;
    if (element* old = d->root) {
        leaveDocument(d, old);
        if (findDocument(hwnd) != d) return;
        forgetPopupsIn(d, old);
        for (auto& p : d->posted) {
            unuseElement(p.target);
            if (p.source) unuseElement(p.source);
        }
        d->posted.clear();
        d->focus = nullptr;
        d->root = nullptr;
        unuseElement(old);
    }
    d->requested.clear();
    d->sheet.clear();
    element* frag = newElement("fragment");
    keep kf(frag);
    parseHtml(data, size, frag);
    element* root = nullptr;
    // A parse that yields exactly one html element uses it as the root; anything else is wrapped
    // in a new html element. Example: "<p>a</p>" gives html > p.
    if (childCount(frag) == 1 && nthChild(frag, 0)->tag == "html") {
        root = nthChild(frag, 0);
        removeNode(root);
    } else {
        root = newElement("html");
        while (!frag->nodes.empty()) {
            element* n = frag->nodes.front();
            removeNode(n);
            appendNode(root, n);
        }
    }
    // This is the document's hold on its root, released when the document is destroyed or the old
    // root is replaced on the next load.
    useElement(root);
    root->owner = d;
    d->root = root;
    enterDocument(d, root);
    markDocumentChanged(d);
}

// Controls are destroyed with their notifications while the document still exists, and only then
// is the document freed.
void endDocument(HWND hwnd) {
    document* d = findDocument(hwnd);
    if (!d) return;
    {
        dispatchScope scope;
        if (d->root) leaveDocument(d, d->root);
    }
    destroyDocument(hwnd);
}

} // namespace engine
