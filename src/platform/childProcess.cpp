#include "childProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "descriptorLimit.h"
#include "programEnd.h"
#include "runningTools.h"
#include "workerThreads.h"

namespace platform {

namespace {

using clockType = std::chrono::steady_clock;

// The threads that wait for released children.
workerThreads& reapers = *new workerThreads;

// A descriptor below 3 would be overwritten by the child's own standard descriptors before it is
// copied; such a one is moved up first.
int movedAbove2(int fd, int& owned) {
    if (fd < 0 || fd > 2) return fd;
    owned = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    return owned;
}

int remainingMs(clockType::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clockType::now()).count();
    return left < 0 ? 0 : int(left);
}

// A child that is no longer ours to wait for (the kernel collected it, SIGCHLD being ignored) has
// ended, and its exit status is lost.
bool endedUnknown(int& exitCode) {
    exitCode = -1;
    return true;
}

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Both ends of a close-on-exec connected socket pair above 2, where the child's standard descriptors
// cannot land on them (a program started with some of 0-2 closed gets those numbers for its next
// descriptors).
bool makeChannelAbove2(int fds[2]) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        if (fds[i] > 2) continue;
        int moved = fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
        int e = errno;
        close(fds[i]);
        fds[i] = moved;
        if (moved < 0) {
            close(fds[1 - i]);
            errno = e;
            return false;
        }
    }
    return true;
}

// Closes every open descriptor above 2 but `keep` (itself above 2) by listing /proc/self/fd, for where
// close_range is refused. Safe in the child of a process with threads: a system call into a buffer on
// the stack, nothing allocated. False (errno) when the list cannot be read.
bool closeListedDescriptors(int keep) {
    int folder = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    alignas(8) char entries[1024];
    for (;;) {
        long got = syscall(SYS_getdents64, folder, entries, sizeof entries);
        if (got < 0) break;
        if (got == 0) {
            close(folder);
            return true;
        }
        bool closed = false;
        for (long at = 0; at < got;) {
            unsigned short size;
            memcpy(&size, entries + at + offsetof(dirent64, d_reclen), sizeof size);
            const char* name = entries + at + offsetof(dirent64, d_name);
            at += size;
            if (*name < '0' || *name > '9') continue; // "." and ".."
            int fd = 0;
            for (const char* c = name; *c >= '0' && *c <= '9'; ++c)
                fd = fd * 10 + (*c - '0');
            if (fd > 2 && fd != keep && fd != folder) {
                close(fd);
                closed = true;
            }
        }
        // The listing changes as descriptors close: read it again from its start until nothing is left.
        if (closed && lseek(folder, 0, SEEK_SET) < 0) break;
    }
    int e = errno;
    close(folder);
    errno = e;
    return false;
}

// Closes every descriptor above 2 but `keep` (itself above 2); false (errno) when that cannot be done.
bool closeDescriptorsAbove2(int keep) {
    bool below = keep == 3 || close_range(3, unsigned(keep) - 1, 0) == 0;
    if (below && close_range(unsigned(keep) + 1, ~0u, 0) == 0) return true;
    return closeListedDescriptors(keep);
}

enum class childState { running, ended, gone };

// Whether the child has ended, without collecting it (waiting for its end when `wait`): while it is not
// collected, its process id and its group's are not handed to another process. `gone` when it is no
// longer there to collect (with SIGCHLD ignored the kernel collects children itself).
childState lookAtChild(pid_t pid, bool wait = false) {
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | (wait ? 0 : WNOHANG)) == 0)
            return info.si_pid == pid ? childState::ended : childState::running;
        if (errno != EINTR) return childState::gone;
    }
}

bool isExecutableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

bool makePipe(int fds[2]) {
    return pipe2(fds, O_CLOEXEC) == 0;
}

std::vector<std::string> toolEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                                    "LC_ALL=C"};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::string findProgram(const std::string& name, const std::vector<std::string>& folders) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos)
        return name[0] == '/' && isExecutableFile(name) ? name : std::string();
    for (const std::string& folder : folders) {
        if (folder.empty() || folder[0] != '/') continue;
        std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
        if (isExecutableFile(path)) return path;
    }
    return {};
}

std::vector<std::string> searchPathFolders() {
    std::vector<std::string> out;
    const char* path = getenv("PATH");
    if (!path) return out;
    std::string all = path;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string folder = all.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/') out.push_back(folder);
        start = end + 1;
    }
    return out;
}

std::vector<std::string> inheritedEnvironment() {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e)
        entries.emplace_back(*e);
    return entries;
}

namespace {

// Starts the child; with `recorded` its number is in the running tools' record before the program can
// run, so that no end of the program misses it.
pid_t startChild(const childSpec& spec, bool recorded) {
    if (spec.program.empty() || spec.program[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    int owned[3] = {-1, -1, -1};
    int fds[3] = {movedAbove2(spec.stdinFd, owned[0]), movedAbove2(spec.stdoutFd, owned[1]),
                  movedAbove2(spec.stderrFd, owned[2])};
    if (spec.stdoutFd >= 0 && spec.stdoutFd == spec.stderrFd) fds[2] = fds[1];
    auto closeOwned = [&] {
        for (int fd : owned)
            if (fd >= 0) close(fd);
    };

    // Everything the child uses is made before the fork: after it, the child of a process with threads
    // may only make calls that are safe in a signal handler.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(spec.program.c_str()));
    for (const std::string& a : spec.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : spec.environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // The console's raised descriptor limit is not the program's.
    rlimit limit{};
    bool ownLimit = descriptorLimitForChildren(&limit);
    // The child waits here for the word to go on (one byte; the channel's end means "do not run"), then
    // writes why it could not start the program; its end closes with the exec.
    int report[2];
    if (!makeChannelAbove2(report)) {
        int e = errno;
        closeOwned();
        errno = e;
        return -1;
    }
    sigset_t all, none, before;
    sigfillset(&all);
    sigemptyset(&none);
    // No handler of the console's may run in the child before its exec.
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pid_t pid = fork();
    if (pid == 0) {
        // Default handling of every signal (an ignored SIGPIPE, which the console ignores, would
        // otherwise be inherited), then an empty mask.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig)
            sigaction(sig, &standard, nullptr);
        bool ok = spec.ownSession ? setsid() >= 0 : setpgid(0, 0) == 0;
        for (int target = 0; ok && target < 3; ++target) {
            int from = fds[target];
            if (from < 0) {
                from = open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
                ok = from >= 0;
            }
            if (ok && from != target) {
                ok = dup2(from, target) == target;
                if (fds[target] < 0) close(from);
            }
        }
        // Only 0-2 go to the program: every other descriptor the console holds, close-on-exec or not, is
        // closed here, but the report pipe, which closes with the exec. A start that cannot close them fails.
        if (ok) ok = closeDescriptorsAbove2(report[1]);
        char go = 0;
        if (ok) {
            ssize_t got;
            do
                got = read(report[1], &go, 1);
            while (got < 0 && errno == EINTR);
            if (got != 1) {
                ok = false;
                errno = ECANCELED;
            }
        }
        if (ok) {
            sigprocmask(SIG_SETMASK, &none, nullptr);
            // The lower limit last: until the exec the child still holds what the console held.
            if (!ownLimit || setrlimit(RLIMIT_NOFILE, &limit) == 0)
                execve(spec.program.c_str(), argv.data(), envp.data());
        }
        int e = errno;
        ssize_t ignored = write(report[1], &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    int e = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(report[1]);
    closeOwned();
    if (pid < 0) {
        close(report[0]);
        errno = e;
        return -1;
    }
    // Recorded before it runs: the end at once, which kills what is recorded, comes before this or finds it.
    bool run = !recorded || addRunningTool(pid);
    if (run) {
        char go = 1;
        run = send(report[0], &go, 1, MSG_NOSIGNAL) == 1;
    }
    if (!run) shutdown(report[0], SHUT_WR); // the child ends without running the program
    ssize_t got;
    do
        got = read(report[0], &e, sizeof e);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == ssize_t(sizeof e) || !run) {
        if (got != ssize_t(sizeof e)) e = ECANCELED;
        // Forgotten before it is collected, so that no end signals a number handed out again.
        if (recorded) removeRunningTool(pid);
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        errno = e;
        return -1;
    }
    return pid;
}

} // namespace

pid_t startChild(const childSpec& spec) {
    return startChild(spec, false);
}

bool waitChild(pid_t pid, int timeoutMs, int& exitCode) {
    if (pid <= 0) return false;
    int status = 0;
    if (timeoutMs < 0) {
        pid_t r;
        do
            r = waitpid(pid, &status, 0);
        while (r < 0 && errno == EINTR);
        if (r < 0 && errno == ECHILD) return endedUnknown(exitCode);
        if (r != pid) return false;
        exitCode = exitCodeOf(status);
        return true;
    }
    auto deadline = clockType::now() + std::chrono::milliseconds(timeoutMs);
    int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (pidfd >= 0) close(pidfd);
            exitCode = exitCodeOf(status);
            return true;
        }
        if (r < 0 && errno == ECHILD) {
            if (pidfd >= 0) close(pidfd);
            return endedUnknown(exitCode);
        }
        if (r < 0 && errno != EINTR) break;
        int left = remainingMs(deadline);
        if (left == 0) break;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            poll(&p, 1, left);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(left < 5 ? left : 5));
        }
    }
    if (pidfd >= 0) close(pidfd);
    return false;
}

bool signalChild(pid_t pid, int signal) {
    if (pid <= 0) return false;
    // The child itself too: it may have moved to another group, which the group's signal misses.
    bool group = kill(-pid, signal) == 0;
    bool own = kill(pid, signal) == 0;
    return group || own;
}

void releaseChild(pid_t pid) {
    // Without a thread the ended child stays a zombie until the program ends; nothing worse.
    reapers.start([pid] {
        int exitCode;
        int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
        if (pidfd >= 0) {
            bool ended = reapers.waitReadable(pidfd);
            close(pidfd);
            waitChild(pid, ended ? -1 : 0, exitCode); // one that has ended meanwhile is still reaped
            return;
        }
        // Without a process descriptor the child is looked at now and then, so that the program's end
        // need not wait for it.
        while (!waitChild(pid, 0, exitCode) && !reapers.stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
}

void endChildReapers() {
    reapers.requestStop();
    reapers.joinAll();
}

childResult runChild(const childSpec& spec, int timeoutMs, size_t maxOutput) {
    childResult result;
    // The program is ending: nobody waits for a tool's result any more (runningTools.h).
    if (programEnding()) return result;
    int out[2];
    if (!makePipe(out)) return result;
    childSpec s = spec;
    s.stdinFd = -1;
    s.stdoutFd = out[1];
    s.stderrFd = out[1];
    // Recorded from before it runs until it is collected below; until then its process id, and so its
    // group's, belongs to nobody else. Once the end has come it is not started.
    pid_t pid = startChild(s, true);
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return result;
    }
    result.started = true;
    auto deadline = clockType::now() + std::chrono::milliseconds(timeoutMs);
    // Reads never block: a process the tool started may hold the pipe long after the tool has ended.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    bool pipeOpen = true; // until every holder has closed it
    char buffer[4096];
    // One read of at most `most` bytes, kept up to the asked size; what read gave.
    auto readSome = [&](size_t most) {
        ssize_t got;
        do
            got = read(out[0], buffer, most < sizeof buffer ? most : sizeof buffer);
        while (got < 0 && errno == EINTR);
        size_t room = result.output.size() < maxOutput ? maxOutput - result.output.size() : 0;
        if (got > 0) result.output.append(buffer, size_t(got) < room ? size_t(got) : room);
        return got;
    };
    childState state;
    // The result is the tool's own end; its output is read meanwhile.
    while ((state = lookAtChild(pid)) == childState::running) {
        int left = remainingMs(deadline);
        if (left == 0) break;
        // Without a process descriptor the tool's end is looked for now and then.
        pollfd p[2] = {{pipeOpen ? out[0] : -1, POLLIN, 0}, {pidfd, POLLIN, 0}};
        if (poll(p, 2, pidfd < 0 && left > 20 ? 20 : left) < 0 && errno != EINTR)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (p[0].revents) {
            ssize_t got = readSome(sizeof buffer);
            pipeOpen = got > 0 || (got < 0 && errno == EAGAIN);
        }
    }
    if (pidfd >= 0) close(pidfd);
    // At a time-out the tool is killed with its group, and that is a failure; at its own end, whatever it
    // left running in its group ends with it. A tool the kernel collected itself leaves no group known to
    // be its own, and its exit status is lost.
    result.finished = state != childState::running;
    if (state != childState::gone) {
        signalChild(pid, SIGKILL);
        lookAtChild(pid, true);
    }
    // What the pipe holds now, not what a process that outlives the tool may still write.
    int waiting = 0;
    if (pipeOpen && ioctl(out[0], FIONREAD, &waiting) == 0)
        for (ssize_t got; waiting > 0 && (got = readSome(size_t(waiting))) > 0;)
            waiting -= int(got);
    close(out[0]);
    // Forgotten before it is collected, so that the program's end never signals a number handed out again.
    removeRunningTool(pid);
    waitChild(pid, -1, result.exitCode);
    return result;
}

} // namespace platform
