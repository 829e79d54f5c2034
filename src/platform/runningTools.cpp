#include "runningTools.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>

namespace platform {

namespace {

static_assert(std::atomic<pid_t>::is_always_lock_free, "a signal handler reads the table");

// Tools run one at a time on the window's thread; the table leaves room for threads of their own.
constexpr int kSlots = 32;
std::atomic<pid_t> slots[kSlots];
std::atomic<bool> stopped{false};

// Wakes stopRunningTools as tools go. A tool is forgotten right after its leader is collected; the
// kernel hands process ids out in turn, so a group id signalled in between is not yet another's.
std::mutex guard;
std::condition_variable removed;

bool anyRecorded() {
    for (auto& s : slots)
        if (s.load() > 0) return true;
    return false;
}

void signalAll(int sig) {
    for (auto& s : slots)
        if (pid_t group = s.load(); group > 0) kill(-group, sig);
}

} // namespace

bool addRunningTool(pid_t group) {
    if (group <= 0) return false;
    for (auto& s : slots) {
        pid_t none = 0;
        if (s.compare_exchange_strong(none, group)) break;
    }
    // Both sides store before they look (sequentially consistent): either stopRunningTools sees this
    // tool, or this sees the end it asked.
    return !stopped.load();
}

void removeRunningTool(pid_t group) {
    std::lock_guard<std::mutex> g(guard);
    for (auto& s : slots) {
        pid_t mine = group;
        if (s.compare_exchange_strong(mine, 0)) break;
    }
    removed.notify_all();
}

bool runningToolsStopped() {
    return stopped.load();
}

void stopRunningTools(int graceMs) {
    std::unique_lock<std::mutex> g(guard);
    stopped.store(true);
    signalAll(SIGTERM);
    if (!removed.wait_for(g, std::chrono::milliseconds(graceMs), [] { return !anyRecorded(); }))
        signalAll(SIGKILL);
}

void killRunningTools() {
    stopped.store(true);
    signalAll(SIGKILL);
}

} // namespace platform
