// The engine's entry points over the document model.
#include "htmlayout.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engineDocument.h"
#include "engineEvents.h"
#include "engineUtf.h"
#include "engineView.h"
#include "focusAndVisibility.h"
#include "invariant.h"
#include "nativeControls.h"
#include "scrollbars.h"
#include "selectsAndLists.h"

using namespace engine;

namespace {

// HTMLayoutProcND ends the window's document on either of these two message numbers, so the
// document is ended whichever of the two the window procedure passes on.
constexpr UINT WM_DESTROY_MSG = 0x0002;
constexpr UINT WM_NCDESTROY_MSG = 0x0082;

// A handle the program may use: a live element (text nodes are never handed out).
element* live(HELEMENT he) {
    // Null is tested first so isLive is never asked about a null handle. A text node is refused
    // even when live, so every entry point that starts with live() answers a text handle with
    // HLDOM_INVALID_HANDLE.
    return he && isLive(he) && !he->isText() ? he : nullptr;
}

// A null pointer gives empty text. A length of 0 means the text is read up to its terminator, so
// an empty counted string cannot be told apart here. Example: (u"abc", 2) gives "ab" and (u"abc",
// 0) gives "abc".
std::u16string fromUtf16(const char16_t* s, UINT len) {
    if (!s) return std::u16string();
    if (len == 0) return std::u16string(s);
    return std::u16string(s, len);
}

// Null becomes empty text. HTMLayoutSetAttributeByName relies on this to give an input empty
// control text when its value attribute is removed.
std::u16string cstr16(const char16_t* s) {
    return s ? std::u16string(s) : std::u16string();
}

// The handle is checked before the selector, and the selector before the callback. So a bad
// selector with a null callback still reports HLDOM_INVALID_PARAMETER. Matches are all collected
// before any callback runs, so callbacks that change the tree cannot disturb the walk.
HLDOM_RESULT selectIn(HELEMENT he, const std::u16string& css, HTMLayoutElementCallback cb, void* param) {
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    selectorList sel;
    if (!parseSelectors(css, sel)) return HLDOM_INVALID_PARAMETER;
    if (!cb) return HLDOM_INVALID_PARAMETER;
    std::vector<element*> found;
    forEachElement(e, [&](element* x) {
        // The starting element itself never matches. Each match is kept with useElement while it
        // waits, because an earlier callback may delete it.
        if (x != e && matchesAny(x, sel)) {
            useElement(x);
            found.push_back(x);
        }
    });
    // All callbacks run inside one dispatchScope, the same guard that the tree-changing entry
    // points below take.
    dispatchScope scope;
    bool stop = false;
    for (element* x : found) {
        // isLive is asked again because an earlier callback may have removed a later match. Once a
        // callback returns true, no further callbacks run, but every collected element is still
        // unused, so each keep is balanced.
        if (!stop && isLive(x)) stop = cb(x, param);
        unuseElement(x);
    }
    return HLDOM_OK;
}

// *found is cleared before any other check, so it is null on every error and when nothing matches.
HLDOM_RESULT selectParent(HELEMENT he, const std::u16string& css, UINT depth, HELEMENT* found) {
    if (!found) return HLDOM_INVALID_PARAMETER;
    *found = nullptr;
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    selectorList sel;
    if (!parseSelectors(css, sel)) return HLDOM_INVALID_PARAMETER;
    UINT level = 0;
    for (element* a = e; a; a = a->parent) {
        // depth counts the elements tested, starting with he itself. Example: depth 1 tests only
        // he, and depth 2 tests he and its parent. A depth of 0 never breaks, so the walk goes up
        // to the top.
        if (depth && level++ >= depth) break;
        if (matchesAny(a, sel)) {
            *found = a;
            break;
        }
    }
    return HLDOM_OK;
}

} // namespace

// ---- values ----

UINT ValueInit(VALUE* v) {
    // The VALUE is overwritten without freeing, so this is only for a VALUE that holds no string
    // buffer yet. ValueClear is for one that may hold one.
    if (!v) return HV_BAD_PARAMETER;
    *v = VALUE();
    return HV_OK;
}

UINT ValueClear(VALUE* v) {
    if (!v) return HV_BAD_PARAMETER;
    // delete[] on null does nothing, so clearing twice is harmless. Any s must come from new[], as
    // it does in ValueStringDataSet and ValueCopy.
    delete[] v->s;
    *v = VALUE();
    return HV_OK;
}

UINT ValueCopy(VALUE* dst, const VALUE* src) {
    if (!dst || !src) return HV_BAD_PARAMETER;
    // A self-copy must return here, or the ValueClear(dst) below would free the very buffer that
    // is being copied.
    if (dst == src) return HV_OK;
    // The copy is built before dst is cleared, and it gets its own terminated buffer. So dst and
    // src never share s, and each can be cleared on its own.
    VALUE copy = *src;
    copy.s = nullptr;
    if (src->s) {
        copy.s = new char16_t[src->n + 1];
        std::memcpy(copy.s, src->s, src->n * sizeof(char16_t));
        copy.s[src->n] = 0;
    }
    ValueClear(dst);
    *dst = copy;
    return HV_OK;
}

UINT ValueStringData(const VALUE* v, const char16_t** chars, UINT* num) {
    if (!v || !chars) return HV_BAD_PARAMETER;
    if (v->t != T_STRING) return HV_INCOMPATIBLE_TYPE;
    *chars = v->s ? v->s : u"";
    if (num) *num = v->n;
    return HV_OK;
}

UINT ValueStringDataSet(VALUE* v, const char16_t* chars, UINT num, UINT units) {
    if (!v) return HV_BAD_PARAMETER;
    ValueClear(v);
    v->t = T_STRING;
    v->u = units;
    // A null chars forces the length to 0, whatever num says. The buffer always has n+1 units with
    // a terminator. Example: (u"hello", 3) stores "hel" with n = 3.
    v->n = chars ? num : 0;
    v->s = new char16_t[v->n + 1];
    if (v->n) std::memcpy(v->s, chars, v->n * sizeof(char16_t));
    v->s[v->n] = 0;
    return HV_OK;
}

UINT ValueIntData(const VALUE* v, int* data) {
    if (!v || !data) return HV_BAD_PARAMETER;
    // Bools read as 0 or 1. Only d is read, so a T_FLOAT is refused rather than converted.
    if (v->t != T_INT && v->t != T_BOOL) return HV_INCOMPATIBLE_TYPE;
    *data = int(v->d);
    return HV_OK;
}

UINT ValueIntDataSet(VALUE* v, int data, UINT type, UINT units) {
    if (!v) return HV_BAD_PARAMETER;
    ValueClear(v);
    // Any type other than T_BOOL is stored as T_INT. For T_BOOL the data is normalised, so 5 is
    // stored as 1.
    v->t = type == T_BOOL ? T_BOOL : T_INT;
    v->u = units;
    v->d = type == T_BOOL ? (data != 0) : data;
    return HV_OK;
}

// The second argument is ignored. A string is left as it is; any other type is replaced through
// ValueStringDataSet, which clears the old value first.
UINT ValueToString(VALUE* v, UINT) {
    if (!v) return HV_BAD_PARAMETER;
    std::u16string text;
    switch (v->t) {
    case T_STRING:
        return HV_OK;
    case T_BOOL:
        text = v->d ? u"true" : u"false";
        break;
    case T_INT:
        text = asciiToUtf16(std::to_string(v->d));
        break;
    case T_FLOAT: {
        // Trailing zeros and then a bare point are trimmed from to_string's fixed six decimals.
        // Example: 2.5 gives "2.500000", then "2.5". 3.0 gives "3.000000", then "3.", then "3".
        std::string s = std::to_string(v->f);
        while (s.size() > 1 && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
        text = asciiToUtf16(s);
        break;
    }
    case T_NULL:
        text = u"null";
        break;
    // Any type not listed becomes empty text, but it is still turned into a T_STRING.
    default:
        text = u"";
        break;
    }
    return ValueStringDataSet(v, text.data(), UINT(text.size()), 0);
}

// ---- windows ----

LRESULT HTMLayoutProcND(HWND hwnd, UINT msg, WPARAM, LPARAM, bool* pbHandled) {
    if (pbHandled) *pbHandled = false;
    // Garbage is collected only at dispatch depth zero, never while an event is being dispatched.
    if (dispatchDepth() == 0) collectGarbage();
    document* d = findDocument(hwnd);
    // The engine's own message is reported handled even when the window has no document.
    if (msg == kPostedEventsMessage) {
        if (d) {
            userTurn turn;
            runPosted(d);
        }
        if (pbHandled) *pbHandled = true;
        return 0;
    }
    // Events posted while nothing was dispatched run on the window's next message.
    if (d && !d->posted.empty() && dispatchDepth() == 0 && !inTurn()) {
        userTurn turn;
        runPosted(d);
    }
    // Every other message, the destroy messages included, leaves pbHandled false and returns 0.
    if (msg == WM_DESTROY_MSG || msg == WM_NCDESTROY_MSG) endDocument(hwnd);
    return 0;
}

void HTMLayoutSetCallback(HWND hwnd, HTMLayoutNotifyCallback cb, void* cbParam) {
    // For a window without a document the call does nothing. A new callback replaces the earlier
    // one.
    if (document* d = documentFor(hwnd)) {
        d->callback = cb;
        d->callbackParam = cbParam;
    }
}

bool HTMLayoutLoadHtml(HWND hwnd, const uint8_t* html, UINT htmlSize) {
    document* d = documentFor(hwnd);
    // A null pointer is accepted only with size 0, and it is passed on to loadDocument as it is.
    if (!d || (!html && htmlSize)) return false;
    loadDocument(d, html, htmlSize);
    return true;
}

bool HTMLayoutDataReady(HWND hwnd, const char16_t* uri, const uint8_t* data, UINT dataSize) {
    document* d = findDocument(hwnd);
    if (!d || (!data && dataSize)) return false;
    // A null uri files the bytes under the document's loadingUri. Bytes for the same key replace
    // the earlier ones; null data is accepted only with size 0.
    std::u16string key = uri ? std::u16string(uri) : d->loadingUri;
    d->resources[key].assign(reinterpret_cast<const char*>(data), dataSize);
    return true;
}

bool HTMLayoutSetOption(HWND hwnd, UINT option, UINT value) {
    document* d = documentFor(hwnd);
    if (!d) return false;
    // Any option number is stored; setting it again overwrites the earlier value.
    d->options[option] = value;
    return true;
}

HLDOM_RESULT HTMLayoutWindowAttachEventHandler(HWND hwnd, ElementEventProc pep, void* tag,
                                               UINT subscription) {
    document* d = documentFor(hwnd);
    if (!d) return HLDOM_INVALID_HWND;
    if (!pep) return HLDOM_INVALID_PARAMETER;
    // A window handler is identified by its proc and tag together. Attaching the same pair again
    // only updates its subscription, so a pair is never listed twice.
    for (auto& h : d->handlers)
        if (h.proc == pep && h.tag == tag) {
            h.subscription = subscription;
            return HLDOM_OK;
        }
    d->handlers.push_back({pep, tag, subscription});
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutWindowDetachEventHandler(HWND hwnd, ElementEventProc pep, void* tag) {
    document* d = findDocument(hwnd);
    if (!d) return HLDOM_INVALID_HWND;
    auto& hs = d->handlers;
    // Every entry with this proc and tag is removed. A pair that was never attached is not an
    // error.
    hs.erase(std::remove_if(hs.begin(), hs.end(),
                            [&](const windowHandler& h) { return h.proc == pep && h.tag == tag; }),
             hs.end());
    return HLDOM_OK;
}

// ---- finding elements ----

HLDOM_RESULT HTMLayoutGetRootElement(HWND hwnd, HELEMENT* phe) {
    if (!phe) return HLDOM_INVALID_PARAMETER;
    *phe = nullptr;
    document* d = findDocument(hwnd);
    if (!d) return HLDOM_INVALID_HWND;
    *phe = d->root;
    // A document that has no root gives a null element with HLDOM_OPERATION_FAILED.
    return d->root ? HLDOM_OK : HLDOM_OPERATION_FAILED;
}

HLDOM_RESULT HTMLayoutGetFocusElement(HWND hwnd, HELEMENT* phe) {
    if (!phe) return HLDOM_INVALID_PARAMETER;
    *phe = nullptr;
    document* d = findDocument(hwnd);
    if (!d) return HLDOM_INVALID_HWND;
    // The stored focus is handed out only while it is still live and still in this document.
    // Otherwise the result is null with HLDOM_OK.
    if (d->focus && isLive(d->focus) && docOf(d->focus) == d) *phe = d->focus;
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutGetElementHwnd(HELEMENT he, HWND* p_hwnd) {
    if (!p_hwnd) return HLDOM_INVALID_PARAMETER;
    *p_hwnd = nullptr;
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    document* d = docOf(e);
    // This covers an element outside any document, such as one made by HTMLayoutCreateElement and
    // not yet inserted.
    if (!d) return HLDOM_PASSIVE_HANDLE;
    *p_hwnd = d->hwnd;
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutSelectElements(HELEMENT he, const char* css, HTMLayoutElementCallback cb, void* param) {
    if (!css) return HLDOM_INVALID_PARAMETER;
    // The UTF-8 selector is converted and then takes the same path as the UTF-16 variant.
    return selectIn(he, utf8ToUtf16(css), cb, param);
}

HLDOM_RESULT HTMLayoutSelectElementsW(HELEMENT he, const char16_t* css, HTMLayoutElementCallback cb,
                                      void* param) {
    if (!css) return HLDOM_INVALID_PARAMETER;
    return selectIn(he, css, cb, param);
}

HLDOM_RESULT HTMLayoutSelectParent(HELEMENT he, const char* selector, UINT depth, HELEMENT* heFound) {
    if (!selector) return HLDOM_INVALID_PARAMETER;
    return selectParent(he, utf8ToUtf16(selector), depth, heFound);
}

HLDOM_RESULT HTMLayoutSelectParentW(HELEMENT he, const char16_t* selector, UINT depth, HELEMENT* heFound) {
    if (!selector) return HLDOM_INVALID_PARAMETER;
    return selectParent(he, selector, depth, heFound);
}

HLDOM_RESULT HTMLayoutGetParentElement(HELEMENT he, HELEMENT* p_parent) {
    if (!p_parent) return HLDOM_INVALID_PARAMETER;
    *p_parent = nullptr;
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    *p_parent = e->parent;
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutGetChildrenCount(HELEMENT he, UINT* count) {
    if (!count) return HLDOM_INVALID_PARAMETER;
    *count = 0;
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    *count = UINT(childCount(e));
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutGetNthChild(HELEMENT he, UINT n, HELEMENT* phe) {
    if (!phe) return HLDOM_INVALID_PARAMETER;
    *phe = nullptr;
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    *phe = nthChild(e, n);
    // An n past the last element child gives null with HLDOM_INVALID_PARAMETER.
    return *phe ? HLDOM_OK : HLDOM_INVALID_PARAMETER;
}

HLDOM_RESULT HTMLayoutGetElementIndex(HELEMENT he, UINT* p_index) {
    if (!p_index) return HLDOM_INVALID_PARAMETER;
    *p_index = 0;
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    *p_index = UINT(elementIndex(e));
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutGetElementType(HELEMENT he, const char** p_type) {
    if (!p_type) return HLDOM_INVALID_PARAMETER;
    *p_type = nullptr;
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    *p_type = e->tag.c_str();
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutGetElementUID(HELEMENT he, uint64_t* p_uid) {
    // Unlike most getters here, *p_uid is left untouched on failure.
    if (!p_uid) return HLDOM_INVALID_PARAMETER;
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    *p_uid = e->uid;
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayout_UseElement(HELEMENT he) {
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    useElement(e);
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayout_UnuseElement(HELEMENT he) {
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    // Releasing a handle with no references left trips the invariant and fails, instead of letting
    // the count drop below zero.
    if (e->refs.load() <= 0) {
        FDK_INVARIANT(false, "element handle released more often than it was kept");
        return HLDOM_OPERATION_FAILED;
    }
    unuseElement(e);
    return HLDOM_OK;
}

// ---- content ----

HLDOM_RESULT HTMLayoutSetElementHtml(HELEMENT he, const uint8_t* html, UINT htmlLength, UINT where) {
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    if (!html && htmlLength) return HLDOM_INVALID_PARAMETER;
    return setElementHtml(e, html, htmlLength, where);
}

HLDOM_RESULT HTMLayoutGetElementHtmlCB(HELEMENT he, bool outer, LPCBYTE_RECEIVER rcv, void* rcv_param) {
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    if (!rcv) return HLDOM_INVALID_PARAMETER;
    // The HTML lives in a local string, so the bytes are valid only during the rcv call.
    std::string html = elementHtml(e, outer);
    rcv(reinterpret_cast<const uint8_t*>(html.data()), UINT(html.size()), rcv_param);
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutGetElementInnerText(HELEMENT he, const char** utf8bytes) {
    if (!utf8bytes) return HLDOM_INVALID_PARAMETER;
    *utf8bytes = nullptr;
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    // The text is stored in the element's own scratch buffer. The next call on the same element
    // overwrites it, along with the pointer returned earlier.
    std::string& scratch = e->extra().scratchUtf8;
    scratch = utf16ToUtf8(innerText(e));
    *utf8bytes = scratch.c_str();
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutGetElementInnerTextCB(HELEMENT he, LPCWSTR_RECEIVER rcv, void* rcv_param) {
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    if (!rcv) return HLDOM_INVALID_PARAMETER;
    std::u16string t = innerText(e);
    rcv(t.c_str(), UINT(t.size()), rcv_param);
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutSetElementInnerText(HELEMENT he, const uint8_t* utf8bytes, UINT length) {
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    if (!utf8bytes && length) return HLDOM_INVALID_PARAMETER;
    setElementText(e, utf8ToUtf16(utf8bytes, length));
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutSetElementInnerText16(HELEMENT he, const char16_t* utf16words, UINT length) {
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    if (!utf16words && length) return HLDOM_INVALID_PARAMETER;
    // A null pointer is allowed only with length 0, and it gives empty content.
    setElementText(e, utf16words ? std::u16string(utf16words, length) : std::u16string());
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutUpdateElement(HELEMENT he, bool) {
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    if (document* d = docOf(e)) {
        // Only the count and the document's changed mark are touched. The remeasure flag is
        // ignored, and an element outside a document does nothing.
        ++d->updateCount;
        markDocumentChanged(d);
    }
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutCreateElement(const char* tagname, const char16_t* textOrNull, HELEMENT* phe) {
    // An empty tag name is refused like a null one.
    if (!phe || !tagname || !*tagname) return HLDOM_INVALID_PARAMETER;
    element* e = newElement(tagname);
    if (textOrNull && *textOrNull) {
        // For an input edit box the text becomes its value rather than a child text node. Empty
        // text adds nothing.
        if (isEditBox(e) && e->tag == "input")
            e->value = textOrNull;
        else
            appendNode(e, newText(textOrNull));
    }
    // The new element starts with one reference, which the caller gives back with
    // HTMLayout_UnuseElement.
    useElement(e);
    *phe = e;
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutInsertElement(HELEMENT he, HELEMENT hparent, UINT index) {
    element* e = live(he);
    element* p = live(hparent);
    if (!e || !p) return HLDOM_INVALID_HANDLE;
    return insertElement(e, p, index) ? HLDOM_OK : HLDOM_INVALID_PARAMETER;
}

HLDOM_RESULT HTMLayoutDetachElement(HELEMENT he) {
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    dispatchScope scope;
    // e is kept for the rest of the call. Its parent is read before takeOut so that contentChanged
    // can still be given the element that lost the child.
    keep k(e);
    element* parent = e->parent;
    takeOut(e);
    if (parent) contentChanged(parent);
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutDeleteElement(HELEMENT he) {
    // Deleting is the same as detaching, so a kept handle to a deleted element stays valid.
    return HTMLayoutDetachElement(he);
}

HLDOM_RESULT HTMLayoutSwapElements(HELEMENT he1, HELEMENT he2) {
    element* a = live(he1);
    element* b = live(he2);
    if (!a || !b) return HLDOM_INVALID_HANDLE;
    return swapElements(a, b) ? HLDOM_OK : HLDOM_INVALID_PARAMETER;
}

HLDOM_RESULT HTMLayoutSortElements(HELEMENT he, UINT firstIndex, UINT lastIndex, ELEMENT_COMPARATOR cmpFunc,
                                   void* cmpFuncParam) {
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    if (!cmpFunc) return HLDOM_INVALID_PARAMETER;
    // slots maps each element index to its position in nodes, so text is skipped. Example: nodes
    // [text, a, text, b, c] give slots [1, 3, 4]. The range [1, 3) sorts b and c and writes them
    // back at positions 3 and 4, leaving the text nodes where they were.
    std::vector<size_t> slots;
    for (size_t i = 0; i < e->nodes.size(); ++i)
        if (!e->nodes[i]->isText()) slots.push_back(i);
    // lastIndex is clamped to the element count. An empty or reversed range returns HLDOM_OK
    // without calling the comparator.
    size_t last = std::min<size_t>(lastIndex, slots.size());
    if (firstIndex >= last) return HLDOM_OK;
    std::vector<element*> items;
    for (size_t k = firstIndex; k < last; ++k)
        items.push_back(e->nodes[slots[k]]);
    // Each item is kept during the sort, because the comparator may detach or delete elements.
    for (element* x : items)
        useElement(x);
    {
        dispatchScope scope;
        std::stable_sort(items.begin(), items.end(),
                         [&](element* a, element* b) { return cmpFunc(a, b, cmpFuncParam) < 0; });
    }
    // The comparator may have changed the tree; only a tree as it was is reordered.
    bool same = slots.size() == childCount(e);
    for (size_t k = firstIndex; same && k < last; ++k)
        same = slots[k] < e->nodes.size() && !e->nodes[slots[k]]->isText();
    if (same)
        for (size_t k = firstIndex; k < last; ++k)
            e->nodes[slots[k]] = items[k - firstIndex];
    for (element* x : items)
        unuseElement(x);
    // The element is marked changed even when the write-back was skipped.
    markChanged(e);
    return same ? HLDOM_OK : HLDOM_OPERATION_FAILED;
}

HLDOM_RESULT HTMLayoutScrollToView(HELEMENT he, UINT) {
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    scrollIntoView(e);
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutGetElementLocation(HELEMENT he, rect* p_location, UINT) {
    if (!p_location) return HLDOM_INVALID_PARAMETER;
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    *p_location = elementBox(e);
    return HLDOM_OK;
}

// ---- attributes, styles, states ----

HLDOM_RESULT HTMLayoutGetAttributeCount(HELEMENT he, UINT* p_count) {
    if (!p_count) return HLDOM_INVALID_PARAMETER;
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    *p_count = UINT(e->attrs.size());
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutGetNthAttribute(HELEMENT he, UINT n, const char** p_name, const char16_t** p_value) {
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    // An n past the end gives HLDOM_INVALID_PARAMETER; either output pointer may be null.
    if (n >= e->attrs.size()) return HLDOM_INVALID_PARAMETER;
    if (p_name) *p_name = e->attrs[n].name.c_str();
    if (p_value) *p_value = e->attrs[n].value.c_str();
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutGetAttributeByName(HELEMENT he, const char* name, const char16_t** p_value) {
    if (!name || !p_value) return HLDOM_INVALID_PARAMETER;
    *p_value = nullptr;
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    // A missing attribute leaves *p_value null and still returns HLDOM_OK.
    if (const std::u16string* v = getAttr(e, name)) *p_value = v->c_str();
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutSetAttributeByName(HELEMENT he, const char* name, const char16_t* value) {
    if (!name || !*name) return HLDOM_INVALID_PARAMETER;
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    if (!value)
        removeAttr(e, name);
    else
        setAttr(e, name, value);
    // The markup states follow their attributes.
    auto follow = [&](const char* attr, UINT bit) {
        if (!equalNoCase(name, attr)) return;
        if (value)
            e->state |= bit;
        else
            e->state &= ~bit;
    };
    follow("disabled", STATE_DISABLED);
    follow("checked", STATE_CHECKED);
    follow("readonly", STATE_READONLY);
    // Only an input copies its value attribute into the control text; removing the attribute gives
    // empty text.
    if (equalNoCase(name, "value") && e->tag == "input") setControlText(e, cstr16(value));
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutGetStyleAttribute(HELEMENT he, const char* name, const char16_t** p_value) {
    if (!name || !p_value) return HLDOM_INVALID_PARAMETER;
    *p_value = nullptr;
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    // The text lives in the element's scratch buffer. An empty computed value is reported as null,
    // so a property set to empty text reads like an unset one.
    std::u16string& scratch = e->extra().scratchStyle;
    scratch = computedProperty(e, lowerAscii(name));
    if (!scratch.empty()) *p_value = scratch.c_str();
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutSetStyleAttribute(HELEMENT he, const char* name, const char16_t* value) {
    if (!name || !*name) return HLDOM_INVALID_PARAMETER;
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    // The name is lower-cased, and any earlier entry for it is removed before the new one is
    // appended. So each property appears at most once, and a null value only removes it.
    std::string n = lowerAscii(name);
    auto& st = e->extra().runtimeStyles;
    st.erase(std::remove_if(st.begin(), st.end(), [&](const auto& p) { return p.first == n; }), st.end());
    if (value) st.emplace_back(n, std::u16string(value));
    markChanged(e);
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutGetElementState(HELEMENT he, UINT* pstateBits) {
    if (!pstateBits) return HLDOM_INVALID_PARAMETER;
    *pstateBits = 0;
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    *pstateBits = effectiveState(e);
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutSetElementState(HELEMENT he, UINT stateBitsToSet, UINT stateBitsToClear, bool) {
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    dispatchScope scope;
    keep k(e);
    // The clear mask is applied before the set mask, so a bit in both masks ends up set.
    // STATE_FOCUS is kept out of this direct write, so focus moves only through setFocus below.
    e->state = (e->state & ~stateBitsToClear) | (stateBitsToSet & ~STATE_FOCUS);
    document* d = docOf(e);
    if (stateBitsToSet & STATE_FOCUS) {
        // An element outside a document cannot take a document's focus, so it only gets the bit.
        if (d)
            setFocus(d, e, false, false);
        else
            e->state |= STATE_FOCUS;
    } else if ((stateBitsToClear & STATE_FOCUS) && d && d->focus == e) {
        setFocus(d, nullptr, false, false);
    }
    // STATE_CURRENT acts through the single-choice container that is found. Without one, it is
    // only stored by the write above.
    if (stateBitsToSet & STATE_CURRENT)
        if (element* c = singleChoiceContainer(e)) makeCurrent(c, e);
    markChanged(e);
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutIsElementEnabled(HELEMENT he, bool* pVal) {
    if (!pVal) return HLDOM_INVALID_PARAMETER;
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    *pVal = !isDisabled(e);
    return HLDOM_OK;
}

// ---- events and behaviours ----

HLDOM_RESULT HTMLayoutAttachEventHandler(HELEMENT he, ElementEventProc pep, void* tag) {
    // The plain form subscribes the handler to HANDLE_ALL.
    return HTMLayoutAttachEventHandlerEx(he, pep, tag, HANDLE_ALL);
}

HLDOM_RESULT HTMLayoutAttachEventHandlerEx(HELEMENT he, ElementEventProc pep, void* tag, UINT subscription) {
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    if (!pep) return HLDOM_INVALID_PARAMETER;
    attachHandler(e, pep, tag, subscription);
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutDetachEventHandler(HELEMENT he, ElementEventProc pep, void* tag) {
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    detachHandler(e, pep, tag);
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutSendEvent(HELEMENT he, UINT appEventCode, HELEMENT heSource, UINT reason,
                                bool* handled) {
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    // A null or dead source quietly falls back to the target element itself.
    element* s = heSource ? live(heSource) : nullptr;
    bool h = sendEvent(e, appEventCode, s ? s : e, reason);
    if (handled) *handled = h;
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutPostEvent(HELEMENT he, UINT appEventCode, HELEMENT heSource, UINT reason) {
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    element* s = heSource ? live(heSource) : nullptr;
    // Posting needs either a document or an owner; with neither, HLDOM_PASSIVE_HANDLE is returned
    // and nothing is queued.
    if (!docOf(e) && !e->owner) return HLDOM_PASSIVE_HANDLE;
    postEvent(e, appEventCode, s ? s : e, reason);
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutCallBehaviorMethod(HELEMENT he, METHOD_PARAMS* params) {
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    if (!params) return HLDOM_INVALID_PARAMETER;
    // A method that no behaviour handled is reported as HLDOM_OK_NOT_HANDLED, not as an error.
    return callMethod(e, *params) ? HLDOM_OK : HLDOM_OK_NOT_HANDLED;
}

HLDOM_RESULT HTMLayoutControlGetValue(HELEMENT he, VALUE* pVal) {
    if (!pVal) return HLDOM_INVALID_PARAMETER;
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    std::u16string t = typeAttr(e);
    // Check and radio buttons report a T_BOOL taken from STATE_CHECKED. Scrollbars report their
    // T_INT value, and every other element reports its control text as a string.
    if ((e->tag == "button" || e->tag == "input") && (t == u"checkbox" || t == u"radio"))
        return ValueIntDataSet(pVal, (e->state & STATE_CHECKED) ? 1 : 0, T_BOOL, 0) == HV_OK
                   ? HLDOM_OK
                   : HLDOM_OPERATION_FAILED;
    if (isScrollbar(e)) {
        ValueIntDataSet(pVal, e->peek().scroll.value, T_INT, 0);
        return HLDOM_OK;
    }
    std::u16string text = controlText(e);
    ValueStringDataSet(pVal, text.data(), UINT(text.size()), 0);
    return HLDOM_OK;
}

HLDOM_RESULT HTMLayoutControlSetValue(HELEMENT he, const VALUE* pVal) {
    if (!pVal) return HLDOM_INVALID_PARAMETER;
    element* e = live(he);
    if (!e) return HLDOM_INVALID_HANDLE;
    dispatchScope scope;
    std::u16string t = typeAttr(e);
    // A non-string value sets or clears the checked bit according to d. A string value for a check
    // button falls through and becomes control text instead.
    if ((e->tag == "button" || e->tag == "input") && (t == u"checkbox" || t == u"radio") &&
        pVal->t != T_STRING) {
        if (pVal->d)
            e->state |= STATE_CHECKED;
        else
            e->state &= ~STATE_CHECKED;
        markChanged(e);
        return HLDOM_OK;
    }
    if (isScrollbar(e) && pVal->t == T_INT) {
        scrollbarValue& s = e->extra().scroll;
        // The value is clamped into [min, max], and a max below min collapses the range to min.
        // Example: min 0, max 10 and value 25 gives 10; min 5, max 2 gives 5.
        s.value = std::clamp(int(pVal->d), s.min, std::max(s.min, s.max));
        markChanged(e);
        return HLDOM_OK;
    }
    // The conversion works on a private copy, so the caller's VALUE is left as it was.
    VALUE copy;
    ValueCopy(&copy, pVal);
    ValueToString(&copy, CVT_SIMPLE);
    std::u16string text = fromUtf16(copy.s ? copy.s : u"", copy.n);
    // fromUtf16 reads a length of 0 as "up to the terminator", so an empty value is cleared here
    // to keep its length authoritative.
    if (copy.n == 0) text.clear();
    ValueClear(&copy);
    // Unlike the check-button and scrollbar paths, which only mark the element changed, text
    // changes also report contentChanged.
    setControlText(e, text);
    contentChanged(e);
    return HLDOM_OK;
}
