/*
 * Supplies the clock that the rest of the program reads. A process-wide atomic pointer selects an
 * installed clock, and the machine's own clock answers when none is installed. The virtual clock
 * keeps a single elapsed count under its own mutex: sleeps and advances add to it, and each timed
 * wait records its deadline in a shared multiset. A wait that sees time stand still for the grace
 * period jumps time to the earliest recorded deadline, so waits on several threads end in deadline
 * order.
 */
#include "clock.h"

#include <atomic>
#include <thread>
#include <time.h>

namespace platform {

namespace {

RealClock realClock;
std::atomic<Clock*> current{nullptr};

} // namespace

Clock& activeClock() {
    // The acquire load pairs with the release store in setClock, so a clock built before it was
    // installed is seen complete; null means nothing is installed.
    Clock* c = current.load(std::memory_order_acquire);
    return c ? *c : realClock;
}

void setClock(Clock* c) {
    current.store(c, std::memory_order_release);
}

uint32_t RealClock::tickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The sum is formed in 64 bits and then cut to 32, which gives the wrap: 4294968296 ms reads
    // as 1000.
    uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return uint32_t(ms);
}

int64_t RealClock::systemTimeMs() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void RealClock::sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool RealClock::waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
                        const std::function<bool()>& ready) {
    // INFINITE_WAIT is a marker, not a length; as a duration it would end after about 49.7 days
    // instead of never.
    if (ms == INFINITE_WAIT) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(ms), ready);
}

VirtualClock::VirtualClock(uint32_t startTick, int64_t startSystemMs)
    : startTick_(startTick), startSystemMs_(startSystemMs) {}

uint32_t VirtualClock::tickCount() {
    std::lock_guard<std::mutex> g(mutex_);
    // The same 32-bit cut applies here: with startTick 1000 and elapsed_ 4294967296, the tick
    // reads 1000 again.
    return uint32_t(startTick_ + elapsed_);
}

int64_t VirtualClock::systemTimeMs() {
    std::lock_guard<std::mutex> g(mutex_);
    return startSystemMs_ + int64_t(elapsed_);
}

void VirtualClock::advance(uint32_t ms) {
    std::lock_guard<std::mutex> g(mutex_);
    elapsed_ += ms;
    // Timed waits measure their grace from this moment, so each manual move restarts their
    // stand-still count.
    lastMove_ = std::chrono::steady_clock::now();
}

void VirtualClock::sleep(uint32_t ms) {
    advance(ms);
    // Lets threads that poll between sleeps make progress.
    std::this_thread::yield();
}

void VirtualClock::setWaitGrace(std::chrono::milliseconds grace) {
    std::lock_guard<std::mutex> g(mutex_);
    grace_ = grace;
}

bool VirtualClock::waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
                           const std::function<bool()>& ready) {
    // A wait that is already satisfied returns without recording a deadline that could pull time
    // forward.
    if (ready()) return true;
    if (ms == INFINITE_WAIT) {
        cv.wait(lock, ready);
        return true;
    }
    uint64_t deadline;
    std::multiset<uint64_t>::iterator mine;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // The multiset holds one entry per wait, and equal deadlines are allowed; the kept
        // iterator erases exactly this wait's entry.
        deadline = elapsed_ + ms;
        mine = deadlines_.insert(deadline);
    }
    auto since = std::chrono::steady_clock::now();
    bool result = true;
    while (!ready()) {
        bool moved = false;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (elapsed_ >= deadline) {
                result = false;
                break;
            }
            auto now = std::chrono::steady_clock::now();
            // Time jumps to the earliest deadline, not to this wait's own. With deadlines 50 and
            // 80 at elapsed 0, time first moves to 50, and only a later pass moves it to 80.
            if (now - std::max(since, lastMove_) >= grace_ && *deadlines_.begin() > elapsed_) {
                elapsed_ = *deadlines_.begin();
                lastMove_ = now;
                moved = true;
            }
        }
        // Short real slices so that time moved by another thread is noticed as well as a notify.
        if (!moved) cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    std::lock_guard<std::mutex> g(mutex_);
    deadlines_.erase(mine);
    // A condition that turned true just as the deadline passed still counts as success.
    return result || ready();
}

} // namespace platform
