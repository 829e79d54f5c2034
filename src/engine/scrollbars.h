// Scrollbars (widget type=vscrollbar or hscrollbar): value, range, page and step, their get and set
// methods, the wheel over them, and what a scroll command nobody handled does.
#pragma once

#include "nativeControls.h"

namespace engine {

htmlayout::behavior& scrollbarBehavior();
bool isScrollbar(const element* e);
// A scroll command raised from the scrollbar; one nobody handles moves the scrollbar itself.
void scrollbarCommand(element* scrollbar, UINT cmd, int pos = 0);

} // namespace engine
