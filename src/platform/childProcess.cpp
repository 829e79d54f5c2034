#include "childProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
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

pid_t startChild(const childSpec& spec) {
    if (spec.program.empty() || spec.program[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    int owned[3] = {-1, -1, -1};
    int fds[3] = {movedAbove2(spec.stdinFd, owned[0]), movedAbove2(spec.stdoutFd, owned[1]),
                  movedAbove2(spec.stderrFd, owned[2])};
    if (spec.stdoutFd >= 0 && spec.stdoutFd == spec.stderrFd) fds[2] = fds[1];

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    for (int target = 0; target < 3; ++target) {
        if (fds[target] >= 0)
            posix_spawn_file_actions_adddup2(&actions, fds[target], target);
        else
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY,
                                             0);
    }
    // Whatever the program holds open without close-on-exec stays with the program.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    // An ignored SIGPIPE (the console ignores it) would otherwise be inherited.
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (spec.ownSession) {
        flags |= POSIX_SPAWN_SETSID;
    } else {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(spec.program.c_str()));
    for (const std::string& a : spec.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : spec.environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, spec.program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    for (int fd : owned)
        if (fd >= 0) close(fd);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

bool waitChild(pid_t pid, int timeoutMs, int& exitCode) {
    if (pid <= 0) return false;
    int status = 0;
    if (timeoutMs < 0) {
        pid_t r;
        do
            r = waitpid(pid, &status, 0);
        while (r < 0 && errno == EINTR);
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
    return pid > 0 && kill(-pid, signal) == 0;
}

void releaseChild(pid_t pid) {
    // Without a thread the ended child stays a zombie until the program ends; nothing worse.
    reapers.start([pid] {
        int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
        // Without a process descriptor the wait cannot be ended early; the child is waited for.
        bool ended = pidfd < 0 || reapers.waitReadable(pidfd);
        if (pidfd >= 0) close(pidfd);
        int exitCode;
        waitChild(pid, ended ? -1 : 0, exitCode); // one that has ended meanwhile is still reaped
    });
}

void endChildReapers() {
    reapers.requestStop();
    reapers.joinAll();
}

childResult runChild(const childSpec& spec, int timeoutMs, size_t maxOutput) {
    childResult result;
    int out[2];
    if (!makePipe(out)) return result;
    childSpec s = spec;
    s.stdinFd = -1;
    s.stdoutFd = out[1];
    s.stderrFd = out[1];
    pid_t pid = startChild(s);
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return result;
    }
    result.started = true;
    auto deadline = clockType::now() + std::chrono::milliseconds(timeoutMs);
    // Read until every holder of the pipe is gone or the time is up.
    char buffer[4096];
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        int left = remainingMs(deadline);
        int n = poll(&p, 1, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        size_t keep = result.output.size() < maxOutput ? maxOutput - result.output.size() : 0;
        result.output.append(buffer, size_t(got) < keep ? size_t(got) : keep);
    }
    close(out[0]);
    result.finished = waitChild(pid, remainingMs(deadline), result.exitCode);
    if (!result.finished) {
        signalChild(pid, SIGKILL);
        waitChild(pid, -1, result.exitCode);
    }
    return result;
}

} // namespace platform
