// Opaque handles shared by the platform stand-ins and the engine stand-in.
#pragma once

#include <cstdint>

namespace platform {
struct window; // a window of the windowing layer
}

using HWND = platform::window*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT = uint32_t;
