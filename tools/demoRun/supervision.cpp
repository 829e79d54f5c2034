#include "supervision.h"

// The C library's header leaves out the C linkage of its two functions.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace demorun {

namespace {

// How long after the end's start another signal is that same end.
constexpr int64_t kSameEndMs = 2000;
// How long a hurried step or helper has after its TERM before it is killed.
constexpr int64_t kHurriedStepMs = 2000;
// How long a line waits for the error output's reader, and how often its write is woken meanwhile.
constexpr int64_t kLineWaitMs = 500;
constexpr suseconds_t kLineTickUs = 20000;
// The last line was dropped: the next one is written only where the reader has room at once.
bool stalled = false;

void woken(int) {}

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
    if (line.empty()) return;
    if (stalled) {
        pollfd room{STDERR_FILENO, POLLOUT, 0};
        if (poll(&room, 1, 0) != 1 || !(room.revents & POLLOUT)) return;
    }
    // The error output's open file is shared with the console and whoever started the run, so it stays
    // blocking as they have it: a timer ticking until the line's time is up cuts a write that waits short
    // (a handler without SA_RESTART), whatever the output is (a pipe, a terminal held by Ctrl+S).
    struct sigaction tick {};
    tick.sa_handler = woken;
    struct sigaction before {};
    sigaction(SIGALRM, &tick, &before);
    itimerval every{{0, kLineTickUs}, {0, kLineTickUs}}, off{};
    setitimer(ITIMER_REAL, &every, nullptr);
    int64_t deadline = nowMs() + kLineWaitMs;
    size_t at = 0;
    while (at < line.size()) {
        ssize_t n = write(STDERR_FILENO, line.data() + at, line.size() - at);
        if (n > 0)
            at += size_t(n);
        else if (n == 0 || errno != EINTR || nowMs() >= deadline)
            break;
    }
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before, nullptr);
    stalled = at < line.size();
}

std::string plainFileText(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    std::string text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, size_t(n));
    }
    close(fd);
    return text;
}

std::string commandOf(pid_t pid) {
    std::string name = plainFileText("/proc/" + std::to_string(pid) + "/comm");
    return name.substr(0, name.find('\n'));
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
        bool signalled = step && (stepKind == childKind::step || stepKind == childKind::helper);
        if (!ending()) {
            firstSignal = sig;
            endStartMs = nowMs();
            if (signalled && stepKind == childKind::step) signal(*step, sig);
        } else if (nowMs() - endStartMs >= kSameEndMs) {
            hurry = true;
            if (signalled) {
                signal(*step, SIGTERM);
                if (killStepAtMs < 0) killStepAtMs = nowMs() + kHurriedStepMs;
            }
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

    // Forked rather than spawned: a helper must drop, between its new session and its program, what was
    // sent to the run's group before (the C library's spawn empties the mask in one step).
    int captured[2] = {-1, -1}, told[2] = {-1, -1};
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    bool ready = null >= 0 && pipe2(told, O_CLOEXEC) == 0 &&
                 ((out != output::captured && errors != output::captured) || pipe2(captured, O_CLOEXEC) == 0);
    int failed = ready ? 0 : errno;
    pid_t pid = ready ? fork() : -1;
    if (ready && pid < 0) failed = errno;
    if (pid == 0) {
        // A helper leaves the run's process group for a session of its own. A signal sent to that group
        // before then waits in it, held back as the run holds it: ignored, it is dropped, so that none
        // ends the helper as its mask is emptied, before it has run.
        if (kind == childKind::helper) {
            setsid();
            for (int sig = 1; sig < NSIG; ++sig)
                if (sigismember(&taken, sig) == 1) ::signal(sig, SIG_IGN);
        }
        for (int sig = 1; sig < NSIG; ++sig)
            if (sigismember(&defaults, sig) == 1) ::signal(sig, SIG_DFL);
        if (kind == childKind::background) dup2(null, STDIN_FILENO);
        int target = STDOUT_FILENO;
        for (output o : {out, errors}) {
            if (o == output::captured) dup2(captured[1], target);
            if (o == output::discarded) dup2(null, target);
            ++target;
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvpe(args[0], args.data(), envp.data());
        int error = errno;
        if (write(told[1], &error, sizeof error) < 0) _exit(126);
        _exit(127);
    }
    for (int fd : {null, told[1], captured[1]})
        if (fd >= 0) close(fd);
    if (pid > 0) {
        // The child's word that its program could not be run, or the pipe's end as it runs it.
        ssize_t n;
        do
            n = read(told[0], &failed, sizeof failed);
        while (n < 0 && errno == EINTR);
        if (n == ssize_t(sizeof failed)) {
            waitpid(pid, nullptr, 0);
        } else {
            failed = 0;
            c.pid = pid;
            // Our child, not yet collected: its number is its own until then.
            c.pidfd = pidfd_open(c.pid, 0);
            if (c.pidfd < 0) {
                failed = errno;
                kill(c.pid, SIGKILL);
                waitpid(c.pid, nullptr, 0);
            }
        }
    }
    if (told[0] >= 0) close(told[0]);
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
    killStepAtMs = -1;
    bool ended = false, killed = false;
    while (!ended) {
        int timeout = -1;
        if (killStepAtMs >= 0 && !killed)
            timeout = int(std::clamp<int64_t>(killStepAtMs - nowMs(), 0, INT_MAX));
        pollfd fds[3] = {{signals, POLLIN, 0}, {c.pidfd, POLLIN, 0}, {c.said, POLLIN, 0}};
        if (poll(fds, c.said >= 0 ? 3 : 2, timeout) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) readSignals();
        ended = fds[1].revents != 0;
        // Hurried and still running after its TERM: killed, before the line that says so.
        if (!ended && !killed && killStepAtMs >= 0 && nowMs() >= killStepAtMs) {
            std::string name = commandOf(c.pid);
            signal(c, SIGKILL);
            killed = true;
            say(name + " (" + std::to_string(c.pid) + ") did not end on a later signal's TERM: killed");
        }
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
