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
sigset_t takenSet; // the same, held back in every thread but the handling one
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
        raise(sig); // taken once this handler has returned, where the signals are let through
    }
    inFlight.fetch_sub(1);
    errno = savedErrno;
}

std::mutex guard;
workerThreads& handlers() {
    static auto* threads = new workerThreads; // the program may end while a signal is being handed on
    return *threads;
}

// The thread waits, with the signals let through, until the handling stops: the first signal's number
// is handed on; a later one needs only the wait, where its handler runs (and where the signal it raises
// again to end the program at once is taken, once the handler has returned).
void handOn(int fd, const std::function<void(int)>& onEnd, const sigset_t& waiting) {
    bool handed = false;
    while (handlers().waitReadable(fd, &waiting)) {
        unsigned char byte = 0;
        ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n != 1) return;
        if (!handed) onEnd(byte);
        handed = true;
    }
}

// Gives the signals their earlier actions back; a handler that began before may still read them: they
// stay until the ones that have counted themselves are done.
void restoreActions() {
    for (int i = 0; i < kCount; ++i)
        if (taken[i]) sigaction(kSignals[i], &before[i], nullptr);
    armed.store(false, std::memory_order_release);
    while (inFlight.load() > 0)
        sched_yield();
}

// Each of the three signals the program does not ignore.
sigset_t notIgnored() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) {
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&set, s);
    }
    return set;
}

} // namespace

void holdEndSignals() {
    sigset_t held = notIgnored();
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

sigset_t endSignalsLetThrough() {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    for (int s : kSignals)
        sigdelset(&mask, s);
    return mask;
}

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
    // A signal the program was started with ignored (nohup, a script's background job) stays so.
    sigemptyset(&takenSet);
    for (int i = 0; i < kCount; ++i) {
        taken[i] = sigaction(kSignals[i], nullptr, &before[i]) == 0 && before[i].sa_handler != SIG_IGN;
        if (taken[i]) sigaddset(&takenSet, kSignals[i]);
    }
    // This thread and those it starts from now on hold them back; the handling thread, which starts with
    // them held too, lets them through while it waits, however the program was started.
    pthread_sigmask(SIG_BLOCK, &takenSet, nullptr);
    sigset_t waiting = endSignalsLetThrough();
    armed.store(true, std::memory_order_release);
    struct sigaction handler {};
    handler.sa_handler = onSignal;
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    for (int s : kSignals)
        sigaddset(&handler.sa_mask, s);
    for (int i = 0; i < kCount; ++i)
        if (taken[i]) sigaction(kSignals[i], &handler, nullptr);
    // Started once the handler is there, so that a signal held since the program's start is an end too.
    if (!handlers().start(
            [fd = pipeOut, onEnd = std::move(onEnd), waiting] { handOn(fd, onEnd, waiting); })) {
        restoreActions();
        pthread_sigmask(SIG_UNBLOCK, &takenSet, nullptr);
        return false;
    }
    return true;
}

int stopHandlingEndSignals() {
    std::lock_guard<std::mutex> g(guard);
    if (!armed.load()) return 0;
    restoreActions();
    handlers().requestStop();
    handlers().joinAll();
    // One that came meanwhile now takes its earlier action, here.
    pthread_sigmask(SIG_UNBLOCK, &takenSet, nullptr);
    return first.load();
}

} // namespace platform
