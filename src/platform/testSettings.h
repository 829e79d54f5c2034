// Waits that a test build lets a test set: far longer than anything else it times (an hour, say), so
// that only the program's end can have cut them short, or short, so that a test need not wait out a
// long one. Outside a test build each is its usual length.
#pragma once

#include <cstdint>

namespace platform {

// `usual`, or in a test build the milliseconds in the environment variable `name` when it is set.
uint32_t waitSettingMs(const char* name, uint32_t usual);

} // namespace platform
