#include "monitor.h"

#include <gtest/gtest.h>

using namespace platform;

class MonitorTest : public ::testing::Test {
  protected:
    void TearDown() override { setMonitors({}); }
};

TEST_F(MonitorTest, DefaultIsOneFullHdMonitor) {
    setMonitors({});
    ASSERT_EQ(monitors().size(), 1u);
    rect r;
    ASSERT_TRUE(getMonitorRect(1, r));
    EXPECT_EQ(r, (rect{0, 0, 1920, 1080}));
    EXPECT_FALSE(getMonitorRect(2, r));
    EXPECT_FALSE(getMonitorRect(0, r));
}

// Two monitors side by side: the primary at the origin and a second one to its left.
TEST_F(MonitorTest, NearestMonitorUsesSignedCoordinates) {
    setMonitors({rect{0, 0, 1920, 1080}, rect{-1280, 0, 0, 1024}});
    // The centre of a first-start window: posX 0x80000000 widened to 1200, so x = INT32_MIN + 600.
    point firstStart = windowCentre(INT32_MIN, 0, 1200, 950);
    EXPECT_EQ(firstStart, (point{INT32_MIN + 600, 475}));

    struct {
        point p;
        uint32_t flags;
        int expected;
    } cases[] = {
        {{10, 10}, MONITOR_DEFAULTTONULL, 1},
        {{-10, 10}, MONITOR_DEFAULTTONULL, 2},
        {{1920, 10}, MONITOR_DEFAULTTONULL, 0}, // right edge is outside
        {{-1281, 10}, MONITOR_DEFAULTTONULL, 0},
        {{-1281, 10}, MONITOR_DEFAULTTOPRIMARY, 1},
        {firstStart, MONITOR_DEFAULTTONULL, 0},
        {firstStart, MONITOR_DEFAULTTONEAREST, 2}, // far left, not wrapped to the right
        {{INT32_MAX, 500}, MONITOR_DEFAULTTONEAREST, 1},
        {{-100, 1050}, MONITOR_DEFAULTTONEAREST, 2}, // below the shorter left monitor
        {{100, INT32_MIN}, MONITOR_DEFAULTTONEAREST, 1},
        {{0, 2000}, MONITOR_DEFAULTTONEAREST, 1}, // equally far from both: the earlier one
    };
    for (auto& t : cases)
        EXPECT_EQ(monitorFromPoint(t.p, t.flags), t.expected)
            << t.p.x << "," << t.p.y << " flags " << t.flags;
}

TEST_F(MonitorTest, WindowCentreHalvesTowardZeroAndWraps) {
    struct {
        int32_t left, top, width, height;
        point expected;
    } cases[] = {
        {100, 200, 1201, 951, {700, 675}},
        {-5, -5, -3, -3, {-6, -6}},
        {INT32_MAX, 0, 4, 0, {INT32_MIN + 1, 0}},
    };
    for (auto& t : cases)
        EXPECT_EQ(windowCentre(t.left, t.top, t.width, t.height), t.expected);
}
