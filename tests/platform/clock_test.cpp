#include "clock.h"

#include <gtest/gtest.h>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "waitUntil.h"

using namespace platform;

TEST(Clock, VirtualTimeMovesOnlyOnSleepAndWraps) {
    VirtualClockScope vc(0xFFFFFF00u);
    uint32_t start = tickCount();
    int64_t wall = systemTimeMs();
    EXPECT_EQ(tickCount(), start);
    sleepMs(60000);
    EXPECT_EQ(uint32_t(tickCount() - start), 60000u);
    EXPECT_LT(tickCount(), start); // wrapped past 2^32
    EXPECT_EQ(systemTimeMs() - wall, 60000);
}

// An hour of virtual time passes in as long as anything takes to come, however loaded the machine.
TEST(Clock, VirtualWaitTimesOutAtItsDeadlineAtOnce) {
    VirtualClockScope vc;
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(m);
    uint32_t start = tickCount();
    auto realStart = std::chrono::steady_clock::now();
    EXPECT_FALSE(activeClock().waitFor(lock, cv, 3600000, [] { return false; }));
    EXPECT_EQ(tickCount() - start, 3600000u);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, fdktest::arrival);
}

TEST(Clock, VirtualWaitSeesAnAnswerWithinTheGrace) {
    VirtualClockScope vc;
    vc->setWaitGrace(std::chrono::seconds(10));
    std::mutex m;
    std::condition_variable cv;
    bool answered = false;
    std::thread peer([&] {
        std::lock_guard<std::mutex> g(m);
        answered = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    uint32_t start = tickCount();
    EXPECT_TRUE(activeClock().waitFor(lock, cv, 30000, [&] { return answered; }));
    EXPECT_EQ(tickCount(), start);
    lock.unlock();
    peer.join();
}

// A thread ticking every second and another waiting five seconds: time never jumps past the ticker's
// next deadline, so the long wait ends after the fifth tick, at exactly five seconds.
TEST(Clock, WaitsOnSeveralThreadsEndInOrder) {
    VirtualClockScope vc;
    // Time moves once a lone wait has stood this long: longer than a loaded machine keeps a thread that
    // could run from running, so that neither thread's deadline is passed over while it is between waits.
    vc->setWaitGrace(std::chrono::milliseconds(500));
    uint32_t start = tickCount();
    std::mutex m;
    std::condition_variable cv, waiting;
    bool waiterIn = false;
    std::vector<std::string> events;
    std::thread waiter([&] {
        std::unique_lock<std::mutex> lock(m);
        waiterIn = true;
        waiting.notify_all();
        EXPECT_FALSE(activeClock().waitFor(lock, cv, 5500, [] { return false; }));
        events.push_back("wait " + std::to_string(tickCount() - start));
    });
    {
        // The ticks begin once the long wait is in: its thread lets the lock go only inside the wait.
        std::unique_lock<std::mutex> lock(m);
        waiting.wait(lock, [&] { return waiterIn; });
        for (int i = 0; i < 7; ++i) {
            activeClock().waitFor(lock, cv, 1000, [] { return false; });
            events.push_back("tick " + std::to_string(tickCount() - start));
        }
    }
    waiter.join();
    EXPECT_EQ(events, (std::vector<std::string>{"tick 1000", "tick 2000", "tick 3000", "tick 4000",
                                                "tick 5000", "wait 5500", "tick 6000", "tick 7000"}));
}

TEST(Clock, RealClockIsInstalledAgainAfterTheScope) {
    { VirtualClockScope vc(5); }
    uint32_t a = tickCount();
    sleepMs(20);
    uint32_t b = tickCount();
    EXPECT_GE(b - a, 15u);
    EXPECT_LT(b - a, 5000u);
}
