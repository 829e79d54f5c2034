// Waiting in tests for what another thread or process does: a condition looked at until it holds or a
// deadline passes. A passing test waits only as long as the thing takes; the deadlines leave room for a
// sanitizer build on a loaded machine, and only a failing test waits them out. Nothing here orders
// threads by time: a test that must act while another thread waits first waits until that thread
// sleeps in the kernel.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sys/types.h>
#include <thread>

namespace fdktest {

// How long a test waits for what must come.
constexpr std::chrono::milliseconds arrival{30000};
// How long a test waits for a program it started to come up (its window, its first line, its end): a
// loaded machine takes many times longer to start a sanitized build of a big program (the console, a
// suite run as a helper) than to do anything else. Only a hang waits it out.
constexpr std::chrono::milliseconds programStart{10 * arrival};

// Looks at `done` until it holds or `limit` has passed, running `between` before each look (a pump of
// the thread's messages, say); the final value of done().
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = arrival,
               const std::function<void()>& between = {});

// Dispatches the messages waiting for the calling thread.
void pumpMessages();

// Dispatches the calling thread's messages one at a time until `done` holds after one of them (or while
// none waits) or `limit` has passed.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = arrival);

// The way out of a step that would hang the test were it broken: unless finish() comes within `limit`,
// `cut` runs on a thread of the watchdog's own (it ends the wait: kills a peer, ends the program) and
// fired() holds from then on. finish() and the destructor wait for that thread.
class watchdog {
  public:
    watchdog(std::chrono::milliseconds limit, std::function<void()> cut);
    ~watchdog();
    watchdog(const watchdog&) = delete;
    watchdog& operator=(const watchdog&) = delete;
    void finish();
    bool fired() const { return fired_; }

  private:
    std::mutex lock_;
    std::condition_variable finished_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// A call that blocks, made on another thread while the test acts on what it waits for (closes the
// handle it reads, cancels it, frees what it waits on). The thread calls enter() just before the call;
// waitUntilBlocked() returns once that thread sleeps in the kernel, so inside the call. A call whose own
// short bound may pass before the test looks calls leave() after it: a call that has returned counts too.
class blockingCall {
  public:
    void enter();
    void leave();
    bool waitUntilBlocked(std::chrono::milliseconds limit = arrival);

  private:
    std::atomic<pid_t> thread_{0};
    std::atomic<bool> left_{false};
};

} // namespace fdktest
