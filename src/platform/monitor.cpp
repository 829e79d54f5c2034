/*
 * Keeps one process-wide list of monitor rectangles, guarded by a mutex, and answers point and
 * index lookups against it. Monitors are named by 1-based index, so 0 can mean "none". A lookup
 * that misses can fall back to the primary (index 1) or to the nearest monitor by squared
 * distance.
 */
#include "monitor.h"

#include <mutex>

namespace platform {

namespace {

std::mutex monitorMutex;
// Never empty: it starts as the default monitor, and setMonitors puts that back for an empty list.
std::vector<rect> monitorList{rect{0, 0, 1920, 1080}};

// Distance from v to the half-open span [lo, hi) along one axis.
int64_t axisDistance(int32_t v, int32_t lo, int32_t hi) {
    if (v < lo) return int64_t(lo) - v;
    // hi lies outside the span, so v == hi is 1 away from the last inside coordinate, hi - 1.
    if (v >= hi) return int64_t(v) - hi + 1;
    return 0;
}

} // namespace

void setMonitors(const std::vector<rect>& list) {
    std::lock_guard<std::mutex> g(monitorMutex);
    monitorList = list.empty() ? std::vector<rect>{rect{0, 0, 1920, 1080}} : list;
}

std::vector<rect> monitors() {
    std::lock_guard<std::mutex> g(monitorMutex);
    return monitorList;
}

int monitorFromPoint(point p, uint32_t flags) {
    std::lock_guard<std::mutex> g(monitorMutex);
    for (size_t i = 0; i < monitorList.size(); ++i)
        if (monitorList[i].contains(p)) return int(i) + 1;
    if (flags == MONITOR_DEFAULTTOPRIMARY) return 1;
    if (flags != MONITOR_DEFAULTTONEAREST) return 0;
    int best = 0;
    // Each axis distance is at most about 2^32, so its square stays below 2^64, and the sum of two
    // fits in 128 bits.
    unsigned __int128 bestDistance = 0;
    for (size_t i = 0; i < monitorList.size(); ++i) {
        const rect& m = monitorList[i];
        unsigned __int128 dx = uint64_t(axisDistance(p.x, m.left, m.right));
        unsigned __int128 dy = uint64_t(axisDistance(p.y, m.top, m.bottom));
        unsigned __int128 d = dx * dx + dy * dy;
        // best == 0 takes the first monitor. The strict < keeps the earlier monitor on a tie.
        if (best == 0 || d < bestDistance) {
            best = int(i) + 1;
            bestDistance = d;
        }
    }
    return best;
}

bool getMonitorRect(int monitor, rect& out) {
    std::lock_guard<std::mutex> g(monitorMutex);
    if (monitor < 1 || size_t(monitor) > monitorList.size()) return false;
    out = monitorList[size_t(monitor) - 1];
    return true;
}

point windowCentre(int32_t left, int32_t top, int32_t width, int32_t height) {
    // Adding as uint32_t wraps modulo 2^32 where signed overflow would not be defined. width / 2
    // is divided signed first, so -3 / 2 gives -1.
    return point{int32_t(uint32_t(left) + uint32_t(width / 2)),
                 int32_t(uint32_t(top) + uint32_t(height / 2))};
}

} // namespace platform
