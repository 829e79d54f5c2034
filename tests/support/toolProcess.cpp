#include "toolProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fdktest {

std::string toolPath(const std::string& name) {
#ifdef FDK_TOOLS_DIR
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
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    out_ = pipeFds[0];
    reader_ = std::thread([this] {
        std::string pending;
        char buffer[4096];
        for (;;) {
            ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) break;
            pending.append(buffer, size_t(n));
            for (size_t at; (at = pending.find('\n')) != std::string::npos;) {
                std::lock_guard<std::mutex> guard(mutex_);
                lines_.push_back(pending.substr(0, at));
                pending.erase(0, at + 1);
                changed_.notify_all();
            }
        }
    });
}

toolProcess::~toolProcess() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        wait();
    }
    if (reader_.joinable()) reader_.join();
    if (out_ >= 0) close(out_);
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
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return exitCode_;
}

int toolProcess::stop() {
    if (pid_ > 0 && !reaped_) kill(pid_, SIGTERM);
    int code = wait();
    if (reader_.joinable()) reader_.join();
    return code;
}

} // namespace fdktest
