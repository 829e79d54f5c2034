// The platform clock: a millisecond tick count that wraps like the 32-bit one the program expects,
// sleeps, timed waits and the wall-clock time. Tests install a virtual clock so that long timers and
// waits run at once, in order, and deterministic wrap-around cases can be set up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

namespace platform {

// A wait without a deadline.
constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; wraps after 49.7 days.
    virtual uint32_t tickCount() = 0;
    // Milliseconds since 1970-01-01 UTC.
    virtual int64_t systemTimeMs() = 0;
    // A plain sleep: it watches nothing, not even the program's end (see sleepMs).
    virtual void sleep(uint32_t ms) = 0;
    // Waits on `cv` (with `lock` held on entry and exit) until `ready` returns true or `ms` have passed
    // on this clock. Returns the final value of `ready`.
    virtual bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
                         const std::function<bool()>& ready) = 0;
};

// The machine's own clock.
class RealClock : public Clock {
  public:
    uint32_t tickCount() override;
    int64_t systemTimeMs() override;
    void sleep(uint32_t ms) override;
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
                 const std::function<bool()>& ready) override;
};

// Time moves only when someone sleeps, advances it or waits out a deadline. Once time has stood still
// for a short real-time grace (so other threads could answer), a timed wait moves it to the earliest
// deadline any thread waits for, never past it: waits and timers on several threads end in order.
class VirtualClock : public Clock {
  public:
    explicit VirtualClock(uint32_t startTick = 1000, int64_t startSystemMs = 1700000000000);
    uint32_t tickCount() override;
    int64_t systemTimeMs() override;
    // Moves time forward by `ms` at once.
    void sleep(uint32_t ms) override;
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
                 const std::function<bool()>& ready) override;

    void advance(uint32_t ms);
    // Real time that time must stand still before a timed wait moves it.
    void setWaitGrace(std::chrono::milliseconds grace);

  private:
    std::mutex mutex_;
    uint32_t startTick_;
    int64_t startSystemMs_;
    uint64_t elapsed_ = 0; // milliseconds since the start
    std::chrono::milliseconds grace_{20};
    std::multiset<uint64_t> deadlines_; // of the timed waits in progress
    std::chrono::steady_clock::time_point lastMove_;
};

// The clock in use (the real one unless a test installed another). Never null.
Clock& activeClock();
// Installs `c` (null restores the real clock). The caller keeps `c` alive while it is installed.
void setClock(Clock* c);

// Shorthands for the clock in use (named apart from the C library's clock() and sleep()).
inline uint32_t tickCount() {
    return activeClock().tickCount();
}
inline int64_t systemTimeMs() {
    return activeClock().systemTimeMs();
}
// A plain pause that watches nothing: for waits of the end itself; any other wait pauses through
// pauseUntilEnd (programEnd.h).
inline void sleepMs(uint32_t ms) {
    activeClock().sleep(ms);
}

// Installs a virtual clock for the lifetime of a test scope.
class VirtualClockScope {
  public:
    explicit VirtualClockScope(uint32_t startTick = 1000) : clock_(startTick) { setClock(&clock_); }
    ~VirtualClockScope() { setClock(nullptr); }
    VirtualClockScope(const VirtualClockScope&) = delete;
    VirtualClockScope& operator=(const VirtualClockScope&) = delete;
    VirtualClock& operator*() { return clock_; }
    VirtualClock* operator->() { return &clock_; }

  private:
    VirtualClock clock_;
};

} // namespace platform
