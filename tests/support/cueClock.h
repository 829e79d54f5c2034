// A virtual clock that makes something happen at a set moment of the waits of the code under test:
// `cue` runs on the waiting thread the first time a sleep or a timed wait (a pause that watches the
// program's end) brings the clock `at` milliseconds or more past its start, before that thread looks
// again. What another program does while the code retries (a writer letting go of a file) thus falls
// between two of its looks, however loaded the machine is. Installed for its lifetime.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "clock.h"

namespace fdktest {

class cueClock : public platform::VirtualClock {
  public:
    static constexpr uint32_t startTick = 1000;

    cueClock(uint32_t at, std::function<void()> cue)
        : VirtualClock(startTick), at_(at), cue_(std::move(cue)) {
        platform::setClock(this);
    }
    ~cueClock() override { platform::setClock(nullptr); }
    cueClock(const cueClock&) = delete;
    cueClock& operator=(const cueClock&) = delete;

    void sleep(uint32_t ms) override {
        VirtualClock::sleep(ms);
        runCueWhenDue();
    }
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
                 const std::function<bool()>& ready) override {
        bool result = VirtualClock::waitFor(lock, cv, ms, ready);
        // The cue may wait for another program: the waiter's lock is not held meanwhile.
        lock.unlock();
        runCueWhenDue();
        lock.lock();
        return result;
    }
    // Milliseconds since the start.
    uint32_t elapsed() { return tickCount() - startTick; }

  private:
    void runCueWhenDue() {
        std::function<void()> due;
        {
            std::lock_guard<std::mutex> g(cueLock_);
            if (cue_ && elapsed() >= at_) due = std::exchange(cue_, nullptr);
        }
        if (due) due();
    }

    uint32_t at_;
    std::mutex cueLock_;
    std::function<void()> cue_;
};

} // namespace fdktest
