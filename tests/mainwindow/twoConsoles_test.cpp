// Two real console processes on one installation: the second asks the first to give way through the
// instance mailslot, and the first's user lets it or refuses. Both run the program `fdk` itself, each
// in a network namespace of its own, answering their boxes on standard input (FDK_DESKTOP=stdio).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "consoleTest.h"

extern char** environ;

namespace {

using consoletest::consoleTest;

// A console process whose standard input and output the test holds.
class console {
  public:
    explicit console(const std::string& root) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<std::string> env = {"FDK_PLATFORM_ROOT=" + root, "FDK_DESKTOP=stdio",
                                        "ASAN_OPTIONS=detect_leaks=0", "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // Its own network namespace: whatever it sends stays there.
        const char* argv[] = {"/usr/bin/unshare", "--net", FDK_PROGRAM, nullptr};
        if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        input = in[1];
        output = out[0];
    }
    ~console() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(input);
        close(output);
    }
    // The next line it writes, or "" after `seconds`.
    std::string line(int seconds = 20) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            size_t end = buffered.find('\n');
            if (end != std::string::npos) {
                std::string l = buffered.substr(0, end);
                buffered.erase(0, end + 1);
                return l;
            }
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now())
                               .count());
            pollfd p{output, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0) return "";
            char chunk[512];
            ssize_t n = read(output, chunk, sizeof chunk);
            if (n <= 0) return "";
            buffered.append(chunk, size_t(n));
        }
    }
    void answer(int id) {
        std::string text = std::to_string(id) + "\n";
        EXPECT_EQ(ssize_t(text.size()), write(input, text.data(), text.size()));
    }
    // Its exit code, or -1 when it has not ended within `limit`.
    int exitCode(std::chrono::milliseconds limit = fdktest::arrival) {
        int status = 0;
        if (!fdktest::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit)) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pid_t pid = -1;

  private:
    int input = -1, output = -1;
    std::string buffered;
};

const char kAsk[] = "box 4 Norvex\tКонфигуратор уже запущен на этом сервере. \\nЕсли вы продолжите, другой "
                    "пользователь должен будет закрыть приложение. \\nПродолжить?";
const char kRequest[] =
    "box 1 Norvex\tПолучен запрос закрыть конфигуратор.\\n Нажмите OK, чтобы закрыть "
    "конфигуратор, или Отмена, чтобы продолжить работу.\\n Иначе через 30 секунд приложение "
    "будет закрыто.";
const char kRefused[] =
    "box 0 Norvex\tДругой пользователь отказался закрыть конфигуратор. Невозможно запустить приложение.";

class TwoConsoles : public consoleTest {
  protected:
    void SetUp() override {
        consoleTest::SetUp();
        if (IsSkipped()) return;
        if (access("/usr/bin/unshare", X_OK) != 0 || geteuid() != 0)
            GTEST_SKIP() << "needs unshare as root for the consoles' network namespaces";
        addTerminal("00:1A:2B:3C:4D:01", {{"ip", "10.0.0.1"}});
        ASSERT_TRUE(platform::joinDesktop());
    }
    // The main window of a console process other than `besides`, once it shows (null if none comes).
    HWND mainWindowOfOther(HWND besides = nullptr) {
        HWND h = nullptr;
        fdktest::waitUntil([&] {
            h = platform::findWindow(u"FleetdeskMain", u"Norvex Center");
            return h && h != besides;
        });
        return h != besides ? h : nullptr;
    }
    std::string root() { return dir.path() + "platform/"; }
};

TEST_F(TwoConsoles, TheRunningConsoleGivesWay) {
    console first(root());
    HWND firstWindow = mainWindowOfOther();
    ASSERT_NE(nullptr, firstWindow);
    console second(root());
    ASSERT_EQ(kAsk, second.line());
    second.answer(6);
    ASSERT_EQ(kRequest, first.line());
    first.answer(1);
    EXPECT_EQ("exit 0", first.line());
    EXPECT_EQ(0, first.exitCode());
    // The second takes the mailslot over and starts normally.
    HWND secondWindow = mainWindowOfOther(firstWindow);
    ASSERT_NE(nullptr, secondWindow);
    ASSERT_TRUE(platform::postMessage(secondWindow, platform::WM_CLOSE, 0, 0));
    EXPECT_EQ(0, second.exitCode());
}

TEST_F(TwoConsoles, TheRunningConsolesUserRefuses) {
    console first(root());
    HWND firstWindow = mainWindowOfOther();
    ASSERT_NE(nullptr, firstWindow);
    console second(root());
    ASSERT_EQ(kAsk, second.line());
    second.answer(6);
    ASSERT_EQ(kRequest, first.line());
    first.answer(2);
    ASSERT_EQ(kRefused, second.line());
    second.answer(1);
    EXPECT_EQ(0, second.exitCode());
    // The first goes on as before.
    EXPECT_EQ(-1, first.exitCode(std::chrono::seconds(1)));
    ASSERT_TRUE(platform::postMessage(firstWindow, platform::WM_CLOSE, 0, 0));
    EXPECT_EQ(0, first.exitCode());
}

TEST_F(TwoConsoles, TheSecondUserDeclines) {
    console first(root());
    ASSERT_NE(nullptr, mainWindowOfOther());
    console second(root());
    ASSERT_EQ(kAsk, second.line());
    second.answer(7);
    EXPECT_EQ(0, second.exitCode());
    EXPECT_EQ(-1, first.exitCode(std::chrono::seconds(1)));
}

} // namespace
