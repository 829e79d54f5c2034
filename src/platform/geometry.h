// Screen geometry shared by the windowing layer, the monitors and the paint canvas.
#pragma once

#include <cstdint>

namespace platform {

struct point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const point&) const = default;
};

struct size {
    int32_t cx = 0;
    int32_t cy = 0;
    bool operator==(const size&) const = default;
};

// Right and bottom are exclusive.
struct rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const rect&) const = default;
    int32_t width() const { return int32_t(uint32_t(right) - uint32_t(left)); }
    int32_t height() const { return int32_t(uint32_t(bottom) - uint32_t(top)); }
    bool contains(point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
};

} // namespace platform
