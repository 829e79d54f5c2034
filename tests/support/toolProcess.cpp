/*
 * Runs a program as a child with posix_spawn, with its standard output on a pipe that a reader
 * thread splits into lines under a mutex; a condition variable wakes waitForLine when lines
 * arrive. wait() collects the child with waitpid, then writes an eventfd that tells the reader to
 * take what is left in the pipe and stop, and joins the reader, so lines() is complete afterwards.
 * stop() sends SIGTERM first. The destructor sends SIGKILL to a child not yet collected, then
 * joins the reader and closes both descriptors.
 */
#include "toolProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fdktest {

std::string toolPath(const std::string& name) {
#ifdef FDK_TOOLS_DIR
    // A name without '/' is looked for in the tools folder; anything containing '/' is used as
    // given.
    return name.find('/') == std::string::npos ? std::string(FDK_TOOLS_DIR) + name : name;
#else
    return name;
#endif
}

toolProcess::toolProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env) {
    std::string path = toolPath(program);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const auto& [name, value] : env)
            if (strncmp(*e, (name + "=").c_str(), name.size() + 1) == 0) replaced = true;
        if (!replaced) envText.push_back(*e);
    }
    for (const auto& [name, value] : env)
        envText.push_back(name + "=" + value);
    // These pointers point into path, args and envText, all of which live until posix_spawn
    // returns.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    // Without a pipe nothing starts: pid_ and out_ stay -1, and no reader thread runs.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is redirected; standard input and standard error stay the test's.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    pid_t pid = -1;
    // When the spawn fails, pid_ stays -1, but the reader still starts and sees end of file,
    // because the write end is closed just below.
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed, or the reader would never see end of file
    // when the child exits.
    close(pipeFds[1]);
    out_ = pipeFds[0];
    collected_ = eventfd(0, EFD_CLOEXEC);
    reader_ = std::thread([this] { readOutput(); });
}

// Reads until the output's end, or until the program was collected: all it wrote is in the pipe then,
// and is taken, while whatever it started may hold the pipe open for ever.
void toolProcess::readOutput() {
    std::string pending;
    char buffer[4096];
    auto take = [&](size_t n) {
        pending.append(buffer, n);
        // Only whole lines reach lines_; a tail without '\n' stays in pending and is dropped when
        // the reader ends.
        for (size_t at; (at = pending.find('\n')) != std::string::npos;) {
            std::lock_guard<std::mutex> guard(mutex_);
            lines_.push_back(pending.substr(0, at));
            pending.erase(0, at + 1);
            changed_.notify_all();
        }
    };
    pollfd fds[2] = {{out_, POLLIN, 0}, {collected_, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // After collection the pipe may still hold bytes; they are taken below by count rather
        // than by waiting for end of file.
        if (fds[1].revents) break;
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) return;
        take(size_t(n));
    }
    int left = 0;
    // FIONREAD gives how many bytes the pipe holds now; only those are read, so a process the
    // child started cannot keep the reader waiting.
    if (ioctl(out_, FIONREAD, &left) != 0) return;
    while (left > 0) {
        ssize_t n = read(out_, buffer, std::min(sizeof buffer, size_t(left)));
        if (n <= 0) return;
        take(size_t(n));
        left -= int(n);
    }
}

toolProcess::~toolProcess() {
    if (pid_ > 0 && !reaped_) {
        // SIGKILL cannot be caught, so the wait below returns, and its write to the eventfd also
        // ends the reader.
        kill(pid_, SIGKILL);
        wait();
    }
    if (reader_.joinable()) reader_.join();
    if (out_ >= 0) close(out_);
    if (collected_ >= 0) close(collected_);
}

bool toolProcess::waitForLine(const std::string& line, std::chrono::milliseconds timeout, bool prefix) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, timeout, [&] {
        for (const std::string& l : lines_)
            if (prefix ? l.compare(0, line.size(), line) == 0 : l == line) return true;
        return false;
    });
}

std::vector<std::string> toolProcess::lines() {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
}

int toolProcess::wait() {
    if (pid_ <= 0) return -1;
    if (!reaped_) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        reaped_ = true;
        // A child ended by a signal, as after stop() or SIGKILL, gives -1.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const uint64_t one = 1;
        // The reader is joined here only if the eventfd was written; otherwise the destructor
        // joins it later.
        if (write(collected_, &one, sizeof one) == sizeof one && reader_.joinable()) reader_.join();
    }
    return exitCode_;
}

int toolProcess::stop() {
    if (pid_ > 0 && !reaped_) kill(pid_, SIGTERM);
    return wait();
}

} // namespace fdktest
