#include "runningTools.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sched.h>

#include "programEnd.h"

namespace platform {

namespace {

static_assert(std::atomic<pid_t>::is_always_lock_free, "a signal handler reads the table");

// Tools run one at a time on the window's thread; the table leaves room for threads of their own.
constexpr int kSlots = 32;
std::atomic<pid_t> slots[kSlots];

// Wakes stopRunningTools as tools go; a tool is forgotten before its leader is collected, so a
// recorded group id is nobody else's. stopRunningTools signals under the lock that removal takes; the
// signal handler cannot take it, so a removal waits until no handler is between reading an id and
// signalling it.
std::mutex guard;
std::condition_variable removed;
std::atomic<int> signalling{0};

bool anyRecorded() {
    for (auto& s : slots)
        if (s.load() > 0) return true;
    return false;
}

void signalAll(int sig) {
    signalling.fetch_add(1);
    for (auto& s : slots)
        if (pid_t group = s.load(); group > 0) {
            kill(-group, sig);
            kill(group, sig); // the tool itself, should it have left its group
        }
    signalling.fetch_sub(1);
}

} // namespace

bool addRunningTool(pid_t group) {
    if (group <= 0) return false;
    for (auto& s : slots) {
        pid_t none = 0;
        if (s.compare_exchange_strong(none, group)) break;
    }
    // Both sides store before they look (sequentially consistent): either stopRunningTools, which comes
    // after the end, sees this tool, or this sees the end.
    return !programEnding();
}

void removeRunningTool(pid_t group) {
    {
        std::lock_guard<std::mutex> g(guard);
        for (auto& s : slots) {
            pid_t mine = group;
            if (s.compare_exchange_strong(mine, 0)) break;
        }
        removed.notify_all();
    }
    // Both sides are sequentially consistent: a handler that counts itself after this look reads the
    // table without the group; one that counted itself before is waited for, and it never blocks.
    while (signalling.load() > 0)
        sched_yield();
}

void stopRunningTools(int graceMs) {
    endProgram();
    std::unique_lock<std::mutex> g(guard);
    signalAll(SIGTERM);
    if (!removed.wait_for(g, std::chrono::milliseconds(graceMs), [] { return !anyRecorded(); }))
        signalAll(SIGKILL);
}

void killRunningTools() {
    signalAll(SIGKILL);
}

} // namespace platform
