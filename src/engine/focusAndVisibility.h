// What the user can see and where the keyboard goes: whether an element is shown, the window's focus
// and the elements that take it.
#pragma once

#include "engineDom.h"

namespace engine {

// Shown to the user: not in the head, no display:none on the way up, not inside a closed popup,
// menu or drop-down list, not in a collapsed tab panel or list item.
bool isVisible(const element* e);
// The part of that test that is the element's own (its ancestors not looked at).
bool hidesItself(const element* e);

// The window's focus; events FOCUS_LOST/FOCUS_GOT when raiseEvents.
void setFocus(document* d, element* e, bool byMouse, bool raiseEvents);
// The nearest element at or above e that takes the focus on a click, or null.
element* focusableAt(element* e);
// Where Tab (or Shift+Tab, back) moves the focus from `from`: the shown, enabled elements that take it,
// those with a positive tabindex first in its order, then the others in document order; round the
// end to the start. Null when none takes it.
element* nextFocusable(document* d, element* from, bool back);

} // namespace engine
