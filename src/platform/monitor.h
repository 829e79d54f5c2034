// Monitors: a list of screen rectangles, one 1920 x 1080 monitor at (0, 0) unless a test or the
// front-end sets others. The first one is the primary monitor.
#pragma once

#include "geometry.h"

#include <cstdint>
#include <vector>

namespace platform {

constexpr uint32_t MONITOR_DEFAULTTONULL = 0;
constexpr uint32_t MONITOR_DEFAULTTOPRIMARY = 1;
constexpr uint32_t MONITOR_DEFAULTTONEAREST = 2;

// An empty list restores the single default monitor.
void setMonitors(const std::vector<rect>& monitors);
std::vector<rect> monitors();

// The monitor (1-based) that contains p; without one, 0, the primary or the nearest one as `flags`
// says. Distances are taken in 64-bit signed arithmetic, so a coordinate near INT32_MIN lies far to
// the left or top, never wrapped around to the right. Ties go to the earlier monitor.
int monitorFromPoint(point p, uint32_t flags);
// The full monitor rectangle (not a work area).
bool getMonitorRect(int monitor, rect& out);

// The centre of a window as the program computes it in 32-bit signed arithmetic: left + width / 2,
// top + height / 2, halves rounded toward zero, sums wrapping like the 32-bit machine's.
point windowCentre(int32_t left, int32_t top, int32_t width, int32_t height);

} // namespace platform
