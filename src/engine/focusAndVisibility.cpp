/*
 * Decides what the user can see and where the keyboard focus goes. hidesItself looks only at an
 * element's own tag, state and computed display, and isVisible applies it to each ancestor up to
 * the root. setFocus moves STATE_FOCUS from the old focus to the new one before it raises
 * FOCUS_LOST and then FOCUS_GOT. focusableAt and nextFocusable decide which elements take the
 * focus and the order Tab visits them in.
 */
#include "focusAndVisibility.h"

#include <algorithm>
#include <vector>

#include "engineEvents.h"
#include "nativeControls.h"
#include "selectsAndLists.h"
#include "textFields.h"

namespace engine {

bool hidesItself(const element* a) {
    if (a->tag == "head" || a->tag == "style" || a->tag == "script") return true;
    // Menus and popups count as hidden unless their own STATE_POPUP is set.
    if ((a->tag == "menu" || a->tag == "popup") && !(a->state & STATE_POPUP)) return true;
    // A select's options are hidden while the select itself is not popped up.
    if (a->tag == "option" && a->parent && a->parent->tag == "select" && !(a->parent->state & STATE_POPUP))
        return true;
    // A collapsed tab panel hides whole; a collapsed list item keeps its caption (first child).
    if ((a->state & STATE_COLLAPSED) && a->tag != "li") return true;
    // In a collapsed list item every child except the first (its caption) is hidden.
    if (a->parent && a->parent->tag == "li" && (a->parent->state & STATE_COLLAPSED) &&
        nthChild(a->parent, 0) != a)
        return true;
    return computedProperty(a, "display") == u"none";
}

bool isVisible(const element* e) {
    if (!e || e->isText()) return false;
    for (const element* a = e; a; a = a->parent)
        if (hidesItself(a)) return false;
    return true;
}

void setFocus(document* d, element* e, bool byMouse, bool raiseEvents) {
    if (!d) return;
    // A list that has the focus without a current option takes its checked one.
    if (e && (isListWidget(e) || e->tag == "select") && !currentOption(e))
        for (element* o : optionsOf(e))
            if (o->state & STATE_CHECKED) {
                makeCurrent(e, o);
                break;
            }
    element* old = d->focus;
    // A focus element that is no longer live is treated as none, so no state is cleared on it and
    // no event is sent to it.
    if (old && !isLive(old)) old = nullptr;
    // Setting the same focus again changes nothing and raises no events.
    if (old == e) return;
    HWND hwnd = d->hwnd;
    keep ko(old), kn(e);
    if (old) setState(old, 0, STATE_FOCUS);
    d->focus = e;
    if (e) {
        setState(e, STATE_FOCUS, 0);
        // An edit box gets its caret at the end: a value "abc" gives selStart = selEnd = 3.
        if (isEditBox(e)) e->extra().selStart = e->extra().selEnd = editValue(e).size();
    }
    // The states change even when no events are raised.
    if (!raiseEvents) return;
    if (old) {
        FOCUS_PARAMS p;
        p.cmd = FOCUS_LOST;
        p.by_mouse_click = byMouse;
        dispatchFocus(old, p);
    }
    // A FOCUS_LOST handler may end the document or move the focus, so FOCUS_GOT is sent only if
    // the window still has this document and e still holds the focus.
    if (e && findDocument(hwnd) == d && d->focus == e) {
        FOCUS_PARAMS p;
        p.cmd = FOCUS_GOT;
        p.by_mouse_click = byMouse;
        dispatchFocus(e, p);
    }
}

element* focusableAt(element* e) {
    for (element* a = e; a; a = a->parent) {
        if (a->isText()) continue;
        // Any tabindex decides at once: one starting with '-' returns null even when an ancestor
        // would take the focus, and any other value makes this element focusable.
        if (const std::u16string* ti = getAttr(a, "tabindex")) {
            if (!ti->empty() && (*ti)[0] == u'-') return nullptr; // never takes the focus
            return a;
        }
        const std::string& t = a->tag;
        if (t == "input" || t == "textarea" || t == "plaintext" || t == "select" || isListWidget(a) ||
            t == "button" || (t == "a" && hasAttr(a, "href")) || (t == "table" && hasGridBehavior(a)))
            return a;
    }
    return nullptr;
}

element* nextFocusable(document* d, element* from, bool back) {
    std::vector<std::pair<long, element*>> order; // (tabindex, element), 0 for none
    forEachElement(d->root, [&](element* e) {
        // Only elements that are their own focus target count, so a span inside a button is left
        // out and the button is listed once.
        if (focusableAt(e) != e || isDisabled(e) || !isVisible(e)) return;
        long index = 0;
        // Leading digits only: "3" gives 3, "2a" gives 2, and no digits give 0, which sorts with
        // the elements that have no tabindex.
        if (const std::u16string* ti = getAttr(e, "tabindex"))
            for (char16_t c : *ti) {
                if (c < u'0' || c > u'9') break;
                index = std::min(index * 10 + (c - u'0'), 1000000L);
            }
        order.emplace_back(index, e);
    });
    if (order.empty()) return nullptr;
    // Positive indexes first, ascending; the rest keep document order (a stable sort).
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        // Positives go before zeros and sort ascending among themselves. For tabindexes A=0, B=2,
        // C=1, D=0 the order is C, B, A, D.
        return a.first > 0 && (b.first == 0 || a.first < b.first);
    });
    size_t at = order.size();
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i].second == from) at = i;
    size_t n = order.size();
    // When from is not in the list (null, hidden or not focusable), forward gives the first entry
    // and back gives the last.
    if (at == n) return back ? order.back().second : order.front().second;
    // Wraps round: going back from index 0 gives n-1, and going forward from n-1 gives 0.
    return order[back ? (at + n - 1) % n : (at + 1) % n].second;
}

} // namespace engine
