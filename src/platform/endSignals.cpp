#include "endSignals.h"

#include "workerThreads.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGTERM};
constexpr int kCount = 3;

static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");

// What the handler reads: set before it is installed, cleared after it is gone.
int pipeIn = -1, pipeOut = -1;
pid_t owner = 0; // a child between fork and exec has the handler too, but not the program's end
struct sigaction before[kCount];
bool taken[kCount] = {};
std::atomic<int> first{0}; // the signal that asked the end

int indexOf(int sig) {
    for (int i = 0; i < kCount; ++i)
        if (kSignals[i] == sig) return i;
    return 0;
}

// Only what is safe in a handler: the first signal is written to the pipe; a later one (or any in a
// forked child) goes back to the earlier action, which takes it once this handler has returned.
void onSignal(int sig) {
    int savedErrno = errno;
    int none = 0;
    if (getpid() == owner && first.compare_exchange_strong(none, sig)) {
        unsigned char byte = static_cast<unsigned char>(sig);
        if (::write(pipeIn, &byte, 1) < 0) {}
    } else {
        sigaction(sig, &before[indexOf(sig)], nullptr);
        raise(sig); // blocked while this handler runs
    }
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
        return; // later signals end the program at once
    }
}

} // namespace

bool handleEndSignals(std::function<void(int signal)> onEnd) {
    std::lock_guard<std::mutex> g(guard);
    if (pipeIn >= 0) return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    pipeOut = fds[0];
    pipeIn = fds[1];
    owner = getpid();
    first = 0;
    if (!handlers().start([fd = pipeOut, onEnd = std::move(onEnd)] { handOn(fd, onEnd); })) {
        ::close(fds[0]);
        ::close(fds[1]);
        pipeIn = pipeOut = -1;
        return false;
    }
    for (int i = 0; i < kCount; ++i) {
        taken[i] = false;
        // A signal the program was started with ignored (nohup, a script's background job) stays so.
        if (sigaction(kSignals[i], nullptr, &before[i]) != 0 || before[i].sa_handler == SIG_IGN) continue;
        struct sigaction handler {};
        handler.sa_handler = onSignal;
        handler.sa_flags = SA_RESTART;
        sigemptyset(&handler.sa_mask);
        for (int s : kSignals)
            sigaddset(&handler.sa_mask, s);
        taken[i] = sigaction(kSignals[i], &handler, nullptr) == 0;
    }
    return true;
}

int stopHandlingEndSignals() {
    std::lock_guard<std::mutex> g(guard);
    if (pipeIn < 0) return 0;
    for (int i = 0; i < kCount; ++i)
        if (taken[i]) sigaction(kSignals[i], &before[i], nullptr);
    handlers().requestStop();
    handlers().joinAll();
    ::close(pipeIn);
    ::close(pipeOut);
    pipeIn = pipeOut = -1;
    return first.load();
}

} // namespace platform
