#include "supervision.h"

// The C library's header leaves out the C linkage of its two functions.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace demorun {

namespace {

// How long after the end's start another signal is that same end.
constexpr int64_t kSameEndMs = 2000;

std::string nameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

} // namespace

int64_t nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void say(const std::string& text) {
    tell("demo-console: " + text + "\n");
}

void tell(const std::string& line) {
    for (size_t at = 0; at < line.size();) {
        ssize_t n = write(STDERR_FILENO, line.data() + at, line.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += size_t(n);
    }
}

bool supervision::takeSignals() {
    sigemptyset(&taken);
    sigemptyset(&defaults);
    // A signal ignored as the run started stays ignored, for the run and what it starts (as under
    // nohup); a blocked one reaches the signalfd.
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) {
        struct sigaction before {};
        sigaction(sig, nullptr, &before);
        if (before.sa_handler == SIG_IGN) continue;
        sigaddset(&defaults, sig);
        if (sig != SIGPIPE) sigaddset(&taken, sig);
    }
    // A closed error output is no reason to stop the end half way.
    ::signal(SIGPIPE, SIG_IGN);
    if (sigprocmask(SIG_BLOCK, &taken, nullptr) != 0) return false;
    signals = signalfd(-1, &taken, SFD_NONBLOCK | SFD_CLOEXEC);
    return signals >= 0;
}

void supervision::beginEnd() {
    if (!ending()) endStartMs = nowMs();
}

void supervision::readSignals() {
    signalfd_siginfo info{};
    while (read(signals, &info, sizeof info) == ssize_t(sizeof info)) {
        int sig = int(info.ssi_signo);
        if (!ending()) {
            firstSignal = sig;
            endStartMs = nowMs();
            if (step && step->pidfd >= 0 && stepKind == childKind::step) signal(*step, sig);
        } else if (nowMs() - endStartMs >= kSameEndMs) {
            hurry = true;
            if (step && stepKind == childKind::helper) signal(*step, SIGTERM);
        }
    }
}

bool supervision::start(child& c, childKind kind, const std::vector<std::string>& argv, output out,
                        output errors, const std::vector<std::string>& environment) {
    c = child{};
    std::vector<std::string> entries = environment;
    for (char** e = environ; e && *e; ++e) {
        bool replaced = false;
        for (const std::string& given : environment)
            replaced = replaced || nameOf(given) == nameOf(*e);
        if (!replaced) entries.emplace_back(*e);
    }
    std::vector<char*> envp, args;
    for (std::string& e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int captured[2] = {-1, -1};
    if ((out == output::captured || errors == output::captured) && pipe2(captured, O_CLOEXEC) != 0) {
        say("cannot run " + argv[0] + ": " + strerror(errno));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (kind == childKind::background)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int target = 1;
    for (output o : {out, errors}) {
        if (o == output::captured) posix_spawn_file_actions_adddup2(&actions, captured[1], target);
        if (o == output::discarded)
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
        ++target;
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (kind == childKind::helper || kind == childKind::whole) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes, flags);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    int failed = posix_spawnp(&c.pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (captured[1] >= 0) close(captured[1]);
    if (!failed) {
        // Our child, not yet collected: its number is its own until then.
        c.pidfd = pidfd_open(c.pid, 0);
        if (c.pidfd < 0) {
            failed = errno;
            kill(c.pid, SIGKILL);
            waitpid(c.pid, nullptr, 0);
        }
    }
    if (failed) {
        if (captured[0] >= 0) close(captured[0]);
        say("cannot run " + argv[0] + ": " + strerror(failed));
        c = child{};
        return false;
    }
    if (captured[0] >= 0) fcntl(captured[0], F_SETFL, O_NONBLOCK);
    c.said = captured[0];
    c.kind = kind;
    return true;
}

int supervision::run(child& c, childKind kind, const std::vector<std::string>& argv, output out,
                     output errors) {
    if (!start(c, kind, argv, out, errors)) return 127;
    return waitFor(c);
}

int supervision::waitFor(child& c) {
    step = &c;
    stepKind = c.kind;
    bool ended = false;
    while (!ended) {
        pollfd fds[3] = {{signals, POLLIN, 0}, {c.pidfd, POLLIN, 0}, {c.said, POLLIN, 0}};
        if (poll(fds, c.said >= 0 ? 3 : 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) readSignals();
        ended = fds[1].revents != 0;
        // Its output while it runs; once it has ended, what the pipe holds (another process that kept
        // the pipe is not waited for).
        if (c.said >= 0 && (fds[2].revents || ended)) readOutput(c, ended);
    }
    step = nullptr;
    collect(c);
    return c.status;
}

void supervision::readOutput(child& c, bool last) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(c.said, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) c.output.append(buffer, size_t(n));
    if (n == 0 || last) {
        close(c.said);
        c.said = -1;
    }
}

bool supervision::running(const child& c) const {
    if (c.collected || c.pidfd < 0) return false;
    pollfd fd{c.pidfd, POLLIN, 0};
    return poll(&fd, 1, 0) == 0;
}

void supervision::signal(const child& c, int sig) const {
    if (!c.collected && c.pidfd >= 0) pidfd_send_signal(c.pidfd, sig, nullptr, 0);
}

void supervision::collect(child& c) {
    if (c.collected || c.pid <= 0) return;
    int status = 0;
    pid_t got;
    do
        got = waitpid(c.pid, &status, 0);
    while (got < 0 && errno == EINTR);
    c.status = got != c.pid          ? -1
               : WIFEXITED(status)   ? WEXITSTATUS(status)
               : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                     : -1;
    c.collected = true;
    close(c.pidfd);
    c.pidfd = -1;
    if (c.said >= 0) close(c.said);
    c.said = -1;
}

bool supervision::watch(std::vector<int> pidfds, int64_t deadlineMs) {
    bool inEnd = ending();
    size_t waiting = 0;
    for (int fd : pidfds)
        waiting += fd >= 0;
    bool any = waiting > 0;
    for (;;) {
        if (any && waiting == 0) return true;
        if (hurry || (!inEnd && ending())) return false;
        int64_t left = deadlineMs - nowMs();
        if (left <= 0) return false;
        std::vector<pollfd> fds = {{signals, POLLIN, 0}};
        for (int fd : pidfds)
            if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        int got = poll(fds.data(), fds.size(), int(left < INT_MAX ? left : INT_MAX));
        if (got < 0 && errno != EINTR) return false;
        if (got <= 0) continue;
        if (fds[0].revents) readSignals();
        for (size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents)
                for (int& fd : pidfds)
                    if (fd == fds[i].fd) {
                        fd = -1;
                        --waiting;
                    }
    }
}

bool supervision::waitEnded(const std::vector<int>& pidfds, int64_t deadlineMs) {
    // None left to wait for (every one collected already): nothing to wait out.
    for (int fd : pidfds)
        if (fd >= 0) return watch(pidfds, deadlineMs);
    return true;
}

bool supervision::pause(int ms) {
    bool inEnd = ending();
    watch({}, nowMs() + ms);
    return !hurry && (inEnd || !ending());
}

} // namespace demorun
