// The one input interface of the engine: what a user does to a window's document. Tests drive pages
// through it, and so does the browser front-end. Every action goes through the elements' behaviours,
// so the events a handler sees are exactly those a user causes: a click on a check button flips its
// state and then raises BUTTON_STATE_CHANGED and BUTTON_CLICK, a click on a list option selects it,
// a right click opens the element's context menu, and so on.
//
// An action returns false, doing nothing, when the user could not do it: the element is gone, in no
// document, or not shown (display:none, a closed menu or drop-down, a hidden tab panel), or its window
// takes no input (disabled, as the owner of a modal dialog is, or hidden). A disabled element receives
// the mouse events but its behaviour does nothing. Events posted by the handlers run before the action
// returns. These run on the window's thread; other threads use the queued form (queuedInput.h).
#pragma once

#include <string_view>

#include "engineTypes.h"

namespace engine {

bool click(HELEMENT he);
bool doubleClick(HELEMENT he);
// Mouse events with the right button, then the element's context menu (if one is bound) opens with the
// binding element as its anchor.
bool rightClick(HELEMENT he);
// A key pressed while the window has the focus where it has (or on the root): KEY_DOWN, then KEY_UP.
// Esc closes the innermost open menu or drop-down instead. A window without a document gets the key
// as WM_KEYDOWN and WM_KEYUP (a resource dialog ends on Esc).
bool keyDown(HWND hwnd, UINT keyCode, UINT altState = 0);
// Focuses the element (clicking it when it has not the focus) and types the text, one KEY_CHAR per unit;
// a line break is the Enter key.
bool typeText(HELEMENT he, std::u16string_view text);
bool typeText(HELEMENT he, std::string_view utf8);
// Makes the field hold the text as a person editing it would: in a text field only the part that
// differs from what it holds is selected, deleted and typed (through the field's filter and maxLength),
// so the characters already there stay; other controls are emptied and typed into.
bool replaceText(HELEMENT he, std::string_view utf8);
// An option of a drop-down select (opened first when closed) or of a list widget.
bool chooseOption(HELEMENT option);
// A check or radio button.
bool toggle(HELEMENT he);
// Drags the element (or the draggable element holding it) onto target. False when nothing there takes
// it (nothing changes then).
bool drag(HELEMENT source, HELEMENT target);
// A scrollbar command (SCROLL_HOME ... SCROLL_POS); a command nobody handles moves the scrollbar.
bool scroll(HELEMENT scrollbar, UINT cmd, int pos = 0);
// One wheel step over the element: up (> 0) or down. Over a scrollbar it pages what the bar scrolls.
bool wheel(HELEMENT he, int direction);
// The element (or the nearest one holding it that takes the focus) gets the focus, FOCUS_LOST and
// FOCUS_GOT raised, as when the user tabs to it. False when nothing there takes the focus.
bool focus(HELEMENT he);
// Runs what the window's handlers posted while nothing was dispatched.
void runPostedEvents(HWND hwnd);

// A post that gives a window its first waiting event calls a hook; the default one posts
// kPostedEventsMessage to the window (platform::postMessage), so that HTMLayoutProcND runs the events
// in whichever loop pumps the window's thread next: the main loop, or a modal loop that a handler
// runs. A null hook restores the default.
using postedEventsHook = void (*)(HWND hwnd);
void setPostedEventsHook(postedEventsHook hook);
constexpr UINT kPostedEventsMessage = 0x7FF7;

} // namespace engine
