#include "waitUntil.h"

#include <string>
#include <thread>
#include <unistd.h>

#include "testsupport.h"
#include "window.h"

namespace fdktest {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               const std::function<void()>& between) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (between) between();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

watchdog::watchdog(std::chrono::milliseconds limit, std::function<void()> cut)
    : thread_([this, limit, cut = std::move(cut)] {
          std::unique_lock<std::mutex> g(lock_);
          if (finished_.wait_for(g, limit, [this] { return done_; })) return;
          fired_ = true;
          cut();
      }) {}

watchdog::~watchdog() {
    finish();
}

void watchdog::finish() {
    {
        std::lock_guard<std::mutex> g(lock_);
        done_ = true;
    }
    finished_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void pumpMessages() {
    platform::msg m;
    while (platform::peekMessage(m)) {
        platform::translateMessage(m);
        platform::dispatchMessage(m);
    }
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // A look after each message: a task that posts itself again keeps the queue from ever running dry.
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        platform::msg m;
        bool took = platform::peekMessage(m);
        if (took) {
            platform::translateMessage(m);
            platform::dispatchMessage(m);
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        if (!took) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

namespace {

// Whether thread `tid` of this process sleeps in the kernel (in a read, a poll, a wait on a lock or a
// condition). Its state follows its command name, which ends at the last ')'.
bool asleep(pid_t tid) {
    std::string stat = readFile("/proc/self/task/" + std::to_string(tid) + "/stat");
    size_t end = stat.rfind(')');
    if (end == std::string::npos || end + 2 >= stat.size()) return false;
    char state = stat[end + 2];
    return state == 'S' || state == 'D';
}

} // namespace

void blockingCall::enter() {
    thread_ = gettid();
}

void blockingCall::leave() {
    left_ = true;
}

bool blockingCall::waitUntilBlocked(std::chrono::milliseconds limit) {
    return waitUntil(
        [this] {
            pid_t tid = thread_;
            return left_ || (tid != 0 && asleep(tid));
        },
        limit);
}

} // namespace fdktest
