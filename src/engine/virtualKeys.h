// The virtual key codes that the engine's controls and input act on.
#pragma once

#include "engineTypes.h"

namespace engine {

constexpr UINT VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_ESCAPE = 27, VK_SPACE = 32, VK_PRIOR = 33,
               VK_NEXT = 34, VK_END = 35, VK_HOME = 36, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40,
               VK_DELETE = 46;

} // namespace engine
