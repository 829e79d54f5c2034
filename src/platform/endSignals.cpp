#include "endSignals.h"

#include "runningTools.h"
#include "workerThreads.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGTERM};
constexpr int kCount = 3;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long long>::is_always_lock_free &&
                  std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler may only touch lock-free atomics");

// What the handler reads. The pipe is made once and stays open for the program's life, so a handler
// that runs while the handling is stopped on another thread never writes to a closed (or reused)
// descriptor. The rest is written only while no handler is installed, published to the handler by
// `armed` (release store, acquire load). Stopping waits for the handlers counted in `inFlight`, not for
// one still in its first instructions: that one reads `armed` false once it counts itself, and then
// reads only `before`, which a handling started again at that moment could be writing.
std::atomic<int> pipeIn{-1};
int pipeOut = -1;
std::atomic<pid_t> owner{0}; // a child between fork and exec has the handler too, but not the program's end
struct sigaction before[kCount];
bool taken[kCount] = {};
std::atomic<int> sameEndMs{kSameEndMs};
std::atomic<bool> armed{false};
std::atomic<int> inFlight{0};       // handlers running now
std::atomic<int> first{0};          // the signal that asked the end
std::atomic<long long> firstAt{-1}; // when it came, in milliseconds of the monotonic clock

int indexOf(int sig) {
    for (int i = 0; i < kCount; ++i)
        if (kSignals[i] == sig) return i;
    return 0;
}

long long nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Only what is safe in a handler. The first signal is written to the pipe; one soon after it is the same
// end; a later one (or any in a forked child) goes back to the earlier action, which takes it once this
// handler has returned, and the outside tools are killed first, since nothing else will stop them.
void onSignal(int sig) {
    int savedErrno = errno;
    inFlight.fetch_add(1);
    bool ours = armed.load(std::memory_order_acquire) && getpid() == owner.load(std::memory_order_acquire);
    int none = 0;
    if (ours && first.compare_exchange_strong(none, sig)) {
        firstAt.store(nowMs());
        unsigned char byte = static_cast<unsigned char>(sig);
        if (::write(pipeIn.load(std::memory_order_acquire), &byte, 1) < 0) {}
    } else if (long long at = firstAt.load(); ours && (at < 0 || nowMs() - at < sameEndMs.load())) {
        // The same end again: the program is ending its own way already.
    } else {
        if (ours) killRunningTools();
        sigaction(sig, &before[indexOf(sig)], nullptr);
        raise(sig); // blocked while this handler runs
    }
    inFlight.fetch_sub(1);
    errno = savedErrno;
}

std::mutex guard;
workerThreads& handlers() {
    static auto* threads = new workerThreads; // the program may end while a signal is being handed on
    return *threads;
}

void handOn(int fd, const std::function<void(int)>& onEnd) {
    for (;;) {
        if (!handlers().waitReadable(fd)) return;
        unsigned char byte = 0;
        ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n != 1) return;
        onEnd(byte);
        return; // later signals are the same end, or end the program at once
    }
}

} // namespace

bool handleEndSignals(std::function<void(int signal)> onEnd, int sameEnd) {
    std::lock_guard<std::mutex> g(guard);
    if (armed.load()) return false;
    if (pipeIn.load() < 0) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        pipeOut = fds[0];
        pipeIn.store(fds[1], std::memory_order_release);
    }
    // A signal of an earlier handling that was never handed on is not this one's.
    unsigned char stale;
    while (::read(pipeOut, &stale, 1) == 1) {}
    owner.store(getpid(), std::memory_order_release);
    first = 0;
    firstAt = -1;
    sameEndMs = sameEnd;
    if (!handlers().start([fd = pipeOut, onEnd = std::move(onEnd)] { handOn(fd, onEnd); })) return false;
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int i = 0; i < kCount; ++i) {
        taken[i] = false;
        // A signal the program was started with ignored (nohup, a script's background job) stays so.
        if (sigaction(kSignals[i], nullptr, &before[i]) != 0 || before[i].sa_handler == SIG_IGN) continue;
        taken[i] = true;
        sigaddset(&blocked, kSignals[i]);
    }
    armed.store(true, std::memory_order_release);
    struct sigaction handler {};
    handler.sa_handler = onSignal;
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    for (int s : kSignals)
        sigaddset(&handler.sa_mask, s);
    for (int i = 0; i < kCount; ++i)
        if (taken[i]) taken[i] = sigaction(kSignals[i], &handler, nullptr) == 0;
    // Started with them blocked, the program would never see them: this thread takes them, and so do the
    // threads it starts from now on.
    pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
    return true;
}

int stopHandlingEndSignals() {
    std::lock_guard<std::mutex> g(guard);
    if (!armed.load()) return 0;
    for (int i = 0; i < kCount; ++i)
        if (taken[i]) sigaction(kSignals[i], &before[i], nullptr);
    armed.store(false, std::memory_order_release);
    // A handler that began before the actions went back may still read them: they stay until the ones
    // that have counted themselves are done.
    while (inFlight.load() > 0)
        sched_yield();
    handlers().requestStop();
    handlers().joinAll();
    return first.load();
}

} // namespace platform
