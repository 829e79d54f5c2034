/*
 * Keeps the process's end as one atomic flag that waits can see in three ways: an eventfd that
 * endProgram makes readable, wakes registered by onProgramEnd, and a condition variable that
 * pauses wait on through the platform clock. endProgram and onProgramEnd both hold the wakes lock,
 * so a wake registered just as the end comes runs once for that end. resetProgramEnd drains the
 * descriptor and clears the flag.
 */
#include "programEnd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

#include "clock.h"

namespace platform {

namespace {

std::atomic<bool> ended{false};

int endDescriptor() {
    // Non-blocking, so the draining read in resetProgramEnd returns at once when no end was
    // signalled.
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

// The wakes of onProgramEnd. A wake runs under this lock, so it never races its own registration.
std::mutex& wakesLock() {
    // Never freed, so it stays usable by calls made during static destruction.
    static auto* lock = new std::mutex;
    return *lock;
}
std::vector<std::function<void()>>& wakes() {
    static auto* all = new std::vector<std::function<void()>>;
    return *all;
}

// The pauses wait on this, on the platform clock (virtual in tests).
std::mutex pauseLock;
std::condition_variable pauseChanged;

} // namespace

void endProgram() {
    std::lock_guard<std::mutex> g(wakesLock());
    // A second call returns here, so the wakes run once per end.
    if (ended.exchange(true)) return;
    uint64_t one = 1;
    // The counter stays nonzero until resetProgramEnd reads it, so every later poll finds the
    // descriptor ready.
    ssize_t ignored = write(endDescriptor(), &one, sizeof one);
    (void)ignored;
    for (const auto& wake : wakes())
        wake();
    wakeProgramPauses();
}

bool programEnding() {
    return ended.load();
}

int programEndDescriptor() {
    return endDescriptor();
}

void resetProgramEnd() {
    std::lock_guard<std::mutex> g(wakesLock());
    uint64_t count;
    ssize_t ignored = read(endDescriptor(), &count, sizeof count);
    (void)ignored;
    ended.store(false);
}

void onProgramEnd(std::function<void()> wake) {
    std::lock_guard<std::mutex> g(wakesLock());
    if (ended.load()) wake();
    wakes().push_back(std::move(wake));
}

int pollUntilEnd(pollfd* fds, size_t count, uint32_t timeoutMs, const sigset_t* mask) {
    std::vector<pollfd> all(fds, fds + count);
    all.push_back({endDescriptor(), POLLIN, 0});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        timespec wait{}, *limit = nullptr;
        if (timeoutMs != INFINITE_WAIT) {
            // Rounded up, so that a wait that starts again never ends before its time.
            int64_t left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            left = std::max<int64_t>(left, 0);
            // Example: 1234.2 ms left rounds up to 1235, giving 1 s and 235000000 ns.
            wait = {time_t(left / 1000), long(left % 1000) * 1000000};
            limit = &wait;
        }
        int ready = ppoll(all.data(), all.size(), limit, mask);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        // The end wins over ready descriptors: the caller gets ECANCELED, not its revents.
        if (all.back().revents || ended.load()) {
            errno = ECANCELED;
            return -1;
        }
        for (size_t i = 0; i < count; ++i)
            fds[i].revents = all[i].revents;
        return ready;
    }
}

bool pauseUntilEnd(uint32_t ms, const std::function<bool()>& stop) {
    std::unique_lock<std::mutex> lock(pauseLock);
    return !activeClock().waitFor(lock, pauseChanged, ms, [&] { return ended.load() || (stop && stop()); });
}

bool pauseWhile(uint32_t ms, const std::function<bool()>& stop) {
    std::unique_lock<std::mutex> lock(pauseLock);
    return !activeClock().waitFor(lock, pauseChanged, ms, [&] { return stop(); });
}

void wakeProgramPauses() {
    { std::lock_guard<std::mutex> g(pauseLock); }
    pauseChanged.notify_all();
}

} // namespace platform
