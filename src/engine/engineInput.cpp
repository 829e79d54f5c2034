/*
 * Carries out a user's actions on a window's document. Each public action first checks that the
 * element is reachable: alive, not text, and in a document whose window takes input on this
 * thread, and shown. It then opens a userTurn, runs what was posted, and raises the mouse, key or
 * focus events through the dispatch functions. Any handler may free elements or replace the
 * window's document, so each action holds its elements with keep and rechecks stillIn before every
 * further event. Once events have started, the action returns true even when it stops early. press
 * is the shared click path: it closes popups, sets the focus, then sends the button down and up.
 */
#include "engineInput.h"

#include <algorithm>

#include "engineDocument.h"
#include "engineEvents.h"
#include "engineUtf.h"
#include "focusAndVisibility.h"
#include "invariant.h"
#include "nativeControls.h"
#include "popupsAndMenus.h"
#include "scrollbars.h"
#include "selectsAndLists.h"
#include "textFields.h"
#include "virtualKeys.h"
#include "window.h"

namespace engine {

namespace {

// A document is worked on by its window's thread alone; other threads come in through the queued input
// (queuedInput.h), which runs the action there. Input from anywhere else would race with that thread.
bool onWindowThread(HWND hwnd) {
    // A false result makes the callers refuse the input without dispatching anything.
    bool here = platform::isWindowOnThisThread(hwnd);
    FDK_INVARIANT(here, "input to a window from outside its thread");
    return here;
}

// An element a user can reach: alive, in a document of a window that takes input, shown.
element* reachable(HELEMENT he) {
    // Text nodes are never action targets.
    if (!he || !isLive(he) || he->isText()) return nullptr;
    document* d = docOf(he);
    if (!d || !platform::windowTakesUserInput(d->hwnd) || !onWindowThread(d->hwnd)) return nullptr;
    return isVisible(he) ? he : nullptr;
}

// The window must still show the same document d, since a handler may have replaced or dropped it;
// only then is e checked for being alive and inside d.
bool stillIn(element* e, document* d, HWND hwnd) {
    return findDocument(hwnd) == d && isLive(e) && docOf(e) == d;
}

// A click outside the open popups closes them; a click on the menu button or select that owns one lets
// that control open or close it itself.
void closeForClick(document* d, element* e) {
    // keepOpen is how many popups, counted from the bottom of the stack, stay open; closePopups(d,
    // n) closes those above n, as the Esc branch of keyDown shows.
    size_t keepOpen = popupContaining(d, e);
    // Walks i from the top popup down to keepOpen; the post-decrement makes this terminate at 0
    // for an unsigned index. For example, with two popups open and keepOpen at 0, a click inside
    // the select owning popups[1] sets keepOpen to 2 and nothing closes.
    for (size_t i = d->popups.size(); i-- > keepOpen;) {
        element* owner = d->popups[i].owner;
        bool toggles = owner->tag == "select" || (owner->tag == "button" && typeAttr(owner) == u"menu");
        if (toggles && isAncestorOrSelf(owner, e)) {
            keepOpen = i + 1;
            break;
        }
    }
    closePopups(d, keepOpen);
}

// The dispatch result is dropped; callers only care whether the element survived.
void mouse(element* target, UINT cmd, UINT buttons, element* dragging = nullptr, UINT mode = 0) {
    MOUSE_PARAMS p;
    p.cmd = cmd;
    p.button_state = buttons;
    p.dragging = dragging;
    p.dragging_mode = mode;
    dispatchMouse(target, p);
}

// Focus, then the button goes down and up over the element.
bool press(element* e, UINT buttons) {
    document* d = docOf(e);
    HWND hwnd = d->hwnd;
    // keep stops e from being freed while handlers run, but stillIn is still needed to learn
    // whether it left the document.
    keep k(e);
    // Earlier posts run first, so the click sees the state they leave.
    runPosted(d);
    // The only false return: nothing has been dispatched yet.
    if (!stillIn(e, d, hwnd) || !isVisible(e)) return false;
    closeForClick(d, e);
    if (!stillIn(e, d, hwnd)) return true;
    // The focus moves before MOUSE_DOWN, as with a real click.
    if (element* f = focusableAt(e); f && !isDisabled(f)) setFocus(d, f, true, true);
    if (!stillIn(e, d, hwnd)) return true;
    mouse(e, MOUSE_DOWN, buttons);
    if (!stillIn(e, d, hwnd)) return true;
    mouse(e, MOUSE_UP, buttons);
    return true;
}

bool key(element* target, UINT cmd, UINT code, UINT alt) {
    KEY_PARAMS p;
    p.cmd = cmd;
    p.key_code = code;
    p.alt_state = alt;
    return dispatchKey(target, p);
}

element* keyTarget(document* d) {
    // A stale or hidden focus element falls back to the root, so a key always has a target.
    if (d->focus && isLive(d->focus) && docOf(d->focus) == d && isVisible(d->focus)) return d->focus;
    return d->root;
}

// Only siblings are compared; elements with different parents never precede each other.
bool precedes(const element* a, const element* b) {
    if (a->parent != b->parent) return false;
    for (element* n : a->parent->nodes) {
        if (n == a) return true;
        if (n == b) return false;
    }
    return false;
}

} // namespace

bool click(HELEMENT he) {
    element* e = reachable(he);
    if (!e) return false;
    userTurn turn;
    return press(e, MAIN_MOUSE_BUTTON);
}

bool doubleClick(HELEMENT he) {
    element* e = reachable(he);
    if (!e) return false;
    userTurn turn;
    keep k(e);
    document* d = docOf(e);
    HWND hwnd = d->hwnd;
    if (!press(e, MAIN_MOUSE_BUTTON)) return false;
    if (!stillIn(e, d, hwnd)) return true;
    // After press's down and up, this gives the down, up, double-click, up sequence a real double
    // click produces.
    mouse(e, MOUSE_DCLICK, MAIN_MOUSE_BUTTON);
    if (stillIn(e, d, hwnd)) mouse(e, MOUSE_UP, MAIN_MOUSE_BUTTON);
    return true;
}

bool rightClick(HELEMENT he) {
    element* e = reachable(he);
    if (!e) return false;
    userTurn turn;
    keep k(e);
    document* d = docOf(e);
    HWND hwnd = d->hwnd;
    if (!press(e, PROP_MOUSE_BUTTON)) return false;
    if (!stillIn(e, d, hwnd)) return true;
    element* anchor = nullptr;
    element* menu = contextMenuFor(e, &anchor);
    if (!menu) return true;
    keep km(menu), ka(anchor);
    // All popups close before the context menu opens, including the one the click was in.
    closePopups(d, 0);
    if (findDocument(hwnd) != d) return true;
    // A handler returning true for CONTEXT_MENU_REQUEST stops the engine from opening the menu
    // itself.
    if (sendEvent(menu, CONTEXT_MENU_REQUEST, anchor, 0)) return true; // the program took it
    if (findDocument(hwnd) == d && isLive(menu) && docOf(menu) == d) openPopup(d, menu, anchor);
    return true;
}

bool keyDown(HWND hwnd, UINT keyCode, UINT altState) {
    if (!platform::windowTakesUserInput(hwnd) || !onWindowThread(hwnd)) return false;
    document* d = findDocument(hwnd);
    if (!d || !d->root) {
        // A window without a document (a resource dialog) takes the key as any window does.
        platform::sendMessage(hwnd, platform::WM_KEYDOWN, keyCode, 0);
        platform::sendMessage(hwnd, platform::WM_KEYUP, keyCode, 0);
        return true;
    }
    userTurn turn;
    runPosted(d);
    if (findDocument(hwnd) != d) return true;
    // Esc closes only the innermost popup and sends no key events.
    if (keyCode == VK_ESCAPE && !d->popups.empty()) {
        closePopups(d, d->popups.size() - 1);
        return true;
    }
    element* target = keyTarget(d);
    keep k(target);
    bool handled = key(target, KEY_DOWN, keyCode, altState);
    // Tab moves the focus only when no handler took KEY_DOWN; Shift reverses the direction.
    if (!handled && keyCode == VK_TAB && findDocument(hwnd) == d)
        if (element* next = nextFocusable(d, d->focus, (altState & SHIFT_KEY_PRESSED) != 0))
            setFocus(d, next, false, true);
    // KEY_UP goes to the original target even if Tab moved the focus.
    if (findDocument(hwnd) == d && isLive(target)) key(target, KEY_UP, keyCode, altState);
    return true;
}

bool typeText(HELEMENT he, std::u16string_view text) {
    element* e = reachable(he);
    if (!e) return false;
    userTurn turn;
    keep k(e);
    document* d = docOf(e);
    HWND hwnd = d->hwnd;
    // press runs only when e lacks the focus; an element that press cannot focus makes the action
    // fail.
    if (d->focus != e && !press(e, MAIN_MOUSE_BUTTON)) return false;
    if (!stillIn(e, d, hwnd) || d->focus != e) return false;
    for (char16_t c : text) {
        if (!stillIn(e, d, hwnd)) break;
        // A line break becomes Enter's KEY_DOWN with no KEY_CHAR. Every other UTF-16 unit is sent
        // alone, so a surrogate pair arrives as two KEY_CHARs.
        if (c == u'\n')
            key(e, KEY_DOWN, VK_RETURN, 0);
        else
            key(e, KEY_CHAR, c, 0);
    }
    return true;
}

bool typeText(HELEMENT he, std::string_view utf8) {
    // The converted temporary lives until the full expression ends, so the view stays valid
    // through the call.
    return typeText(he, std::u16string_view(utf8ToUtf16(utf8)));
}

bool replaceText(HELEMENT he, std::string_view utf8) {
    element* e = reachable(he);
    if (!e) return false;
    userTurn turn;
    keep k(e);
    document* d = docOf(e);
    HWND hwnd = d->hwnd;
    if (d->focus != e && !press(e, MAIN_MOUSE_BUTTON)) return false;
    if (!stillIn(e, d, hwnd) || d->focus != e) return false;
    // Other controls are emptied with Ctrl+A and Backspace, but only when they hold text.
    if (!isEditBox(e)) {
        if (!controlText(e).empty()) {
            key(e, KEY_DOWN, 'A', CONTROL_KEY_PRESSED);
            if (stillIn(e, d, hwnd)) key(e, KEY_DOWN, VK_BACK, 0);
        }
        // This calls the UTF-8 overload, which checks reachable again and opens a nested turn.
        return typeText(e, utf8);
    }
    // Only the part that differs is deleted and typed: the characters the field holds stay as they
    // are, since its filter guards what is typed, not what was there before.
    std::u16string held = editValue(e), wanted = utf8ToUtf16(utf8);
    // head is the length of the common prefix.
    size_t head = 0, tail = 0;
    while (head < held.size() && head < wanted.size() && held[head] == wanted[head])
        ++head;
    // tail is the common suffix, bounded so that head + tail never exceeds either length. For held
    // "aa" and wanted "aaa", head is 2 and tail is 0, so one "a" is typed at position 2.
    while (tail < held.size() - head && tail < wanted.size() - head &&
           held[held.size() - 1 - tail] == wanted[wanted.size() - 1 - tail])
        ++tail;
    // Never between the two halves of a surrogate pair.
    if (head && (held[head - 1] & 0xFC00) == 0xD800) --head;
    if (tail && (held[held.size() - tail] & 0xFC00) == 0xDC00) --tail;
    // What differs is selected and typed over, as a person does: text the filter refuses whole leaves
    // the field as it was. Where nothing is typed in its place, it is deleted.
    e->extra().selStart = head;
    e->extra().selEnd = held.size() - tail;
    std::u16string_view typed = std::u16string_view(wanted).substr(head, wanted.size() - head - tail);
    if (!typed.empty()) return typeText(e, typed);
    // Nothing is typed when the selection is only a deletion. For held "abc" and wanted "ac", the
    // selection is [1,2) and Backspace removes "b"; equal texts send no key.
    if (head + tail < held.size()) key(e, KEY_DOWN, VK_BACK, 0);
    return true;
}

bool chooseOption(HELEMENT option) {
    if (!option || !isLive(option) || option->tag != "option" || !option->parent || !docOf(option))
        return false;
    element* list = option->parent;
    userTurn turn;
    keep k(option), kl(list);
    if (list->tag == "select") {
        // A closed drop-down is clicked open first, because reachable refuses options that are not
        // shown.
        if (!(list->state & STATE_POPUP) && !click(list)) return false;
        return click(option);
    }
    if (list->tag == "widget" && typeAttr(list) == u"select") return click(option);
    return false;
}

bool toggle(HELEMENT he) {
    element* e = reachable(he);
    // Only check and radio buttons are accepted; anything else returns false without clicking.
    if (!e || (e->tag != "button" && e->tag != "input")) return false;
    std::u16string t = typeAttr(e);
    if (t != u"checkbox" && t != u"radio") return false;
    return click(e);
}

bool drag(HELEMENT source, HELEMENT target) {
    element* s = reachable(source);
    element* t = reachable(target);
    if (!s || !t || docOf(s) != docOf(t)) return false;
    element* dragged = nullptr;
    std::u16string mode;
    // The first ancestor-or-self with drag set to copy or move is the element dragged, and mode
    // keeps its value.
    for (element* a = s; a; a = a->parent) {
        mode = computedProperty(a, "drag");
        if (mode == u"copy" || mode == u"move") {
            dragged = a;
            break;
        }
    }
    if (!dragged || isDisabled(dragged)) return false;
    element* container = nullptr;
    std::u16string kind;
    // Looks up from t for a list or trash container that is neither the dragged element nor inside
    // it. An empty drop-accept takes anything; an unparsable one skips the container.
    for (element* a = t; a; a = a->parent) {
        kind = computedProperty(a, "drop");
        if (kind != u"list" && kind != u"trash") continue;
        if (isAncestorOrSelf(dragged, a)) continue;
        std::u16string accept = computedProperty(a, "drop-accept");
        selectorList sel;
        if (!accept.empty() && (!parseSelectors(selectorArgument(accept), sel) || !matchesAny(dragged, sel)))
            continue;
        container = a;
        break;
    }
    // Every refusal happens before the turn opens, so nothing is dispatched or changed.
    if (!container) return false;

    userTurn turn;
    document* d = docOf(t);
    HWND hwnd = d->hwnd;
    keep ks(s), kt(t), kd0(dragged), kc(container);
    runPosted(d);
    if (findDocument(hwnd) != d) return true;
    closePopups(d, 0);
    bool copy = mode == u"copy";
    UINT dragMode = copy ? DRAGGING_COPY : DRAGGING_MOVE;
    mouse(s, MOUSE_DOWN, MAIN_MOUSE_BUTTON);
    if (!stillIn(t, d, hwnd) || !stillIn(container, d, hwnd)) return true;
    mouse(t, DRAG_ENTER, MAIN_MOUSE_BUTTON, dragged, dragMode);
    if (!stillIn(t, d, hwnd) || !stillIn(container, d, hwnd) || !isLive(dragged)) return true;

    // A copy drops a fresh clone; a move relocates the dragged element itself.
    element* moving = copy ? cloneTree(dragged) : dragged;
    keep km(moving);
    if (kind == u"list") {
        // Dropping on the container itself, rather than on one of its children, appends at the
        // end.
        element* at = t == container ? nullptr : childHolding(container, t);
        if (at != moving) {
            // When moving sits before at in the same list, taking it out shifts at down one place,
            // so ++index lands after at. For example, moving M onto B in [A,M,B] gives [A,B,M],
            // while moving M onto A in [A,B,M] gives [M,A,B].
            bool downward = !copy && at && precedes(moving, at);
            element* oldParent = moving->parent;
            if (oldParent) {
                takeOut(moving);
                contentChanged(oldParent);
            }
            size_t index = container->nodes.size();
            if (at && at->parent == container) {
                index = size_t(std::find(container->nodes.begin(), container->nodes.end(), at) -
                               container->nodes.begin());
                if (downward) ++index;
            }
            putIn(container, index, moving);
            contentChanged(container);
        }
    } else if (!copy && moving->parent) {
        element* oldParent = moving->parent;
        takeOut(moving); // the trash takes a moved element out of its list; a copy never enters one
        contentChanged(oldParent);
    }
    // The drop carries moving, which is the clone for a copy.
    if (stillIn(t, d, hwnd)) mouse(t, MOUSE_UP | DRAGGING, MAIN_MOUSE_BUTTON, moving, dragMode);
    // The cursor leaves the target after the drop, so a handler that takes drops only while its
    // target is entered still sees it.
    if (stillIn(t, d, hwnd)) mouse(t, DRAG_LEAVE, MAIN_MOUSE_BUTTON, moving, dragMode);
    return true;
}

bool scroll(HELEMENT scrollbar, UINT cmd, int pos) {
    element* e = reachable(scrollbar);
    if (!e) return false;
    userTurn turn;
    keep k(e);
    runPosted(docOf(e));
    // scrollbarCommand runs only if the bar survived the posted events.
    if (isLive(e)) scrollbarCommand(e, cmd, pos);
    return true;
}

bool wheel(HELEMENT he, int direction) {
    element* e = reachable(he);
    if (!e) return false;
    userTurn turn;
    keep k(e);
    runPosted(docOf(e));
    // button_state 1 means one step up and 0 means down; only the sign of direction counts.
    mouse(e, MOUSE_WHEEL, direction > 0 ? 1 : 0);
    return true;
}

bool focus(HELEMENT he) {
    element* e = reachable(he);
    element* f = e ? focusableAt(e) : nullptr;
    if (!f || isDisabled(f) || !isVisible(f)) return false;
    userTurn turn;
    keep k(f);
    document* d = docOf(f);
    runPosted(d);
    // The document is checked again because the posted events may have moved f elsewhere.
    if (docOf(f) == d) setFocus(d, f, false, true);
    return true;
}

void runPostedEvents(HWND hwnd) {
    document* d = findDocument(hwnd);
    if (!d) return;
    // The turn also frees elements nobody keeps once the posted events finish.
    userTurn turn;
    runPosted(d);
}

} // namespace engine
