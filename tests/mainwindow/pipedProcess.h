// A program run by a test whose standard input and output the test holds: the console itself (`fdk`
// with the standard-input desktop, in a network namespace of its own), or a peer of tools/ that must
// not see its input end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "consoleTest.h"
#include "waitUntil.h"

extern char** environ;

namespace consoletest {

// Starts `argv` with only `env` and the descriptors `actions` sets, the end signals as a terminal would
// leave them whatever the test runner ignores; -1 when it could not be started.
inline pid_t spawnProgram(std::vector<std::string> argv, std::vector<std::string> env,
                          const posix_spawn_file_actions_t* actions) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t ending;
    sigemptyset(&ending);
    for (int s : {SIGHUP, SIGINT, SIGTERM})
        sigaddset(&ending, s);
    posix_spawnattr_setsigdefault(&attributes, &ending);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args, envp;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], actions, &attributes, args.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Its standard input: a pipe the test writes, or /dev/null (as a job of a script has).
enum class inputFrom { pipe, null };

class pipedProcess {
  public:
    // With `errorsToo` its standard error goes to the same pipe as its output.
    pipedProcess(std::vector<std::string> argv, std::vector<std::string> env, bool errorsToo = false,
                 inputFrom from = inputFrom::pipe) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (from == inputFrom::null)
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        else
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (errorsToo) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        pid = spawnProgram(std::move(argv), std::move(env), &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        input = in[1];
        output = out[0];
    }
    ~pipedProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(input);
        close(output);
    }
    pipedProcess(const pipedProcess&) = delete;
    pipedProcess& operator=(const pipedProcess&) = delete;

    // The next line it writes, or "" once it has closed its output or after `limit`.
    std::string line(std::chrono::milliseconds limit = fdktest::programStart) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            size_t end = buffered.find('\n');
            if (end != std::string::npos) {
                std::string l = buffered.substr(0, end);
                buffered.erase(0, end + 1);
                return l;
            }
            if (!readMore(deadline)) return "";
        }
    }
    // All it writes until it closes its output, or what came within `limit`.
    std::string rest(std::chrono::milliseconds limit = fdktest::programStart) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (readMore(deadline)) {
        }
        return std::exchange(buffered, std::string());
    }
    // Its standard input ends: what it reads there finds the end.
    void endInput() {
        close(input);
        input = -1;
    }
    void answer(int id) { type(std::to_string(id)); }
    // A line on its standard input, as a person types it and Enter.
    void type(const std::string& line) {
        std::string text = line + "\n";
        EXPECT_EQ(ssize_t(text.size()), write(input, text.data(), text.size()));
    }
    // Its exit code (128 plus the signal that ended it), or -1 when it has not ended within `limit`.
    int exitCode(std::chrono::milliseconds limit = fdktest::arrival) {
        int status = 0;
        if (!fdktest::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit)) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pid_t pid = -1;

  private:
    // Reads what it wrote next into `buffered`; false once it closed its output or at the deadline.
    bool readMore(std::chrono::steady_clock::time_point deadline) {
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        pollfd p{output, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) return false;
        char chunk[512];
        ssize_t n = read(output, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffered.append(chunk, size_t(n));
        return true;
    }

    int input = -1, output = -1;
    std::string buffered;
};

// The console `fdk` on the installation under `root` (its FDK_PLATFORM_ROOT) with the standard-input
// desktop, in a network namespace of its own: whatever it sends stays there. Its standard input and
// output are the test's; `options` are the console's own (its view's port, for which the namespace's
// loopback is brought up: the view holds 127.0.0.1 and ::1).
class consoleProcess : public pipedProcess {
  public:
    // `more` adds to the environment (a test build's FDK_TEST_* settings).
    explicit consoleProcess(const std::string& root, const std::vector<std::string>& options = {},
                            const std::vector<std::string>& more = {}, inputFrom from = inputFrom::pipe)
        : pipedProcess(command(options), environment(root, more), false, from) {}

  private:
    static std::vector<std::string> environment(const std::string& root, const std::vector<std::string>& more) {
        std::vector<std::string> env = {"FDK_PLATFORM_ROOT=" + root, "FDK_DESKTOP=stdio",
                                        "ASAN_OPTIONS=detect_leaks=0", "PATH=/usr/bin:/bin"};
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }
    static std::vector<std::string> command(const std::vector<std::string>& options) {
        std::vector<std::string> argv = {"/usr/bin/unshare", "--net"};
        if (!options.empty())
            argv.insert(argv.end(), {"/bin/sh", "-c", "/usr/sbin/ip link set lo up && exec \"$0\" \"$@\""});
        argv.push_back(FDK_PROGRAM);
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
    }
};

// A test that runs the console as its own process beside this one's desktop: one terminal in its
// installation, `root()` its FDK_PLATFORM_ROOT.
class consoleProcessTest : public consoleTest {
  protected:
    void SetUp() override {
        consoleTest::SetUp();
        if (IsSkipped()) return;
        if (access("/usr/bin/unshare", X_OK) != 0 || geteuid() != 0)
            GTEST_SKIP() << "needs unshare as root for the console's network namespace";
        addTerminal("00:1A:2B:3C:4D:01", {{"ip", "10.0.0.1"}});
        ASSERT_TRUE(platform::joinDesktop());
    }
    std::string root() { return dir.path() + "platform/"; }
};

} // namespace consoletest
