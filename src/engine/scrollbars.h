// Scrollbars (widget type=vscrollbar or hscrollbar): value, range, page and step, their get and set
// methods, and what a scroll command nobody handled does.
#pragma once

#include "nativeControls.h"

namespace engine {

htmlayout::behavior& scrollbarBehavior();
bool isScrollbar(const element* e);
void scrollbarApply(element* scrollbar, UINT cmd, int pos);

} // namespace engine
