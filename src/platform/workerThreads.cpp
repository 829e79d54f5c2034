#include "workerThreads.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <list>
#include <system_error>
#include <thread>
#include <vector>

#include "programEnd.h"
#include "windowState.h"

namespace platform {

using detail::S;

// The threads and their count are kept under the windowing lock, on which a joining thread waits while
// it serves the messages sent to it.
struct workerThreads::state {
    struct entry {
        std::thread thread;
        bool ended = false;
    };
    std::list<entry> threads;
    int running = 0;
    std::vector<std::shared_ptr<detail::threadQueue>> waiters;
    std::atomic<bool> stop{false};
    bool endsWithProgram = false;
    int stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    ~state() {
        // Only when the process ends with threads still running: they are let go, not joined.
        for (entry& e : threads)
            if (e.thread.joinable()) e.thread.detach();
        if (stopFd >= 0) ::close(stopFd);
    }
};

workerThreads::workerThreads(ending e) : s_(std::make_shared<state>()) {
    s_->endsWithProgram = e == withProgram;
}

workerThreads::~workerThreads() = default;

bool workerThreads::start(std::function<void()> body) {
    std::list<state::entry> ended;
    std::unique_lock<std::mutex> lk(S().m);
    for (auto it = s_->threads.begin(); it != s_->threads.end();) {
        auto next = std::next(it);
        if (it->ended) ended.splice(ended.end(), s_->threads, it);
        it = next;
    }
    auto entry = s_->threads.emplace(s_->threads.end());
    ++s_->running;
    int error = 0;
    try {
        entry->thread = std::thread([st = s_, entry, body = std::move(body)]() mutable {
            // What the body holds is let go before its end is told.
            std::function<void()> run = std::move(body);
            run();
            run = nullptr;
            std::lock_guard<std::mutex> g(S().m);
            entry->ended = true;
            --st->running;
            for (auto& waiter : st->waiters)
                waiter->wake();
        });
    } catch (const std::system_error& e) {
        s_->threads.erase(entry);
        --s_->running;
        error = e.code().value();
    }
    lk.unlock();
    // Those that ended earlier are joined here, so that a group of short-lived threads keeps no list.
    for (state::entry& e : ended)
        e.thread.join();
    errno = error;
    return error == 0;
}

void workerThreads::requestStop() {
    s_->stop = true;
    const uint64_t one = 1;
    if (s_->stopFd >= 0 && ::write(s_->stopFd, &one, sizeof one) < 0) {
        // The counter cannot overflow from single steps; nothing else can fail here.
    }
    wakeProgramPauses();
}

bool workerThreads::stopping() const {
    return s_->stop || (s_->endsWithProgram && programEnding());
}

bool workerThreads::waitReadable(int fd, const sigset_t* mask) const {
    pollfd p[3] = {{fd, POLLIN, 0}, {s_->stopFd, POLLIN, 0}, {-1, POLLIN, 0}};
    if (s_->endsWithProgram) p[2].fd = programEndDescriptor();
    for (;;) {
        if (stopping()) return false;
        int r = ::ppoll(p, 3, nullptr, mask);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || stopping()) return false;
        if (p[0].revents) return true;
    }
}

bool workerThreads::pause(uint32_t ms) const {
    auto s = s_;
    auto stop = [s] { return s->stop.load(); };
    return s_->endsWithProgram ? pauseUntilEnd(ms, stop) : pauseWhile(ms, stop);
}

int workerThreads::stopDescriptor() const {
    return s_->stopFd;
}

void workerThreads::joinAll() {
    std::unique_lock<std::mutex> lk(S().m);
    std::shared_ptr<detail::threadQueue> self = detail::currentQueueLocked();
    s_->waiters.push_back(self);
    for (;;) {
        detail::waitServingSent(lk, [this] { return s_->running == 0; });
        if (s_->threads.empty()) break;
        std::list<state::entry> all;
        all.splice(all.end(), s_->threads);
        lk.unlock();
        for (state::entry& e : all)
            e.thread.join();
        lk.lock();
    }
    std::erase(s_->waiters, self);
    lk.unlock();
    uint64_t count;
    if (s_->stopFd >= 0 && ::read(s_->stopFd, &count, sizeof count) < 0) {
        // Nothing was asked: the counter is empty already.
    }
    s_->stop = false;
}

int workerThreads::running() const {
    std::lock_guard<std::mutex> g(S().m);
    return s_->running;
}

} // namespace platform
