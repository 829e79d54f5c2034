// Buttons (plain, check and radio) and hyperlinks: what a click, the space or Enter key and the
// DO_CLICK method do to them. A check or radio button changes its state before the click event.
#pragma once

#include "nativeControls.h"

namespace engine {

bool isButtonLike(const element* e);
htmlayout::behavior& buttonBehavior();
htmlayout::behavior& hyperlinkBehavior();

} // namespace engine
