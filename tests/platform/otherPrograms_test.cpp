// Windows of another program, as the console meets the remote-control viewer's windows: found by class
// and title, brought to the foreground, and closed at shutdown by posting WM_CLOSE until none is left;
// what a program leaves in the desktop folder when it ends on a signal, and what the next program that
// joins removes. The other program is this test program started again as a viewer.
#include "windowTestSupport.h"

#include "endSignals.h"
#include "fileSystem.h"
#include "platformRoot.h"
#include "programEnd.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "helperProcess.h"
#include "testsupport.h"
#include "waitUntil.h"

using namespace wintest;

namespace {

const char* const kViewerLog = "FDK_TEST_VIEWER_LOG";
const char16_t* const kTitle = u"Dexlink 10.0.0.5 Display 1";

std::string readAll(const std::string& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The viewer: one window of its own class that notes what reaches it and closes on WM_CLOSE.
LRESULT viewerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_ACTIVATE || m == WM_CLOSE) {
        std::ofstream(getenv(kViewerLog), std::ios::app)
            << (m == WM_CLOSE ? "close" : "activate " + std::to_string(w)) << "\n";
    }
    if (m == WM_TIMER) destroyWindow(h); // nobody closed it: do not outlive the test
    if (m == WM_DESTROY) postQuitMessage(0);
    return defWindowProc(h, m, w, l);
}

// The viewer, as a program of its own: the desktop's listener takes the end signals, as the console's
// threads leave them to the threads that wait for them.
FDK_TEST_HELPER(viewer) {
    // The end signals' default actions, whatever the runner of the tests ignores.
    for (int s : {SIGHUP, SIGINT, SIGTERM})
        std::signal(s, SIG_DFL);
    holdEndSignals();
    if (!joinDesktop()) return 2;
    registerClass(windowClass{u"FleetdeskDexlink", 0, viewerProc, 0, 0});
    HWND h = createWindow(0, u"FleetdeskDexlink", kTitle, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 800, 600,
                          nullptr, nullptr);
    if (!h) return 3;
    setTimer(h, 1, 30000);
    std::ofstream(getenv(kViewerLog), std::ios::app) << "ready\n";
    return runMessageLoop();
}

class OtherProgramsTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        char name[] = "/tmp/fdk-programs-XXXXXX";
        root_ = mkdtemp(name);
        setPlatformRoot(root_);
    }
    void TearDown() override {
        setPlatformRoot("");
        std::system(("rm -rf '" + root_ + "'").c_str());
        WindowTest::TearDown();
    }

    pid_t startViewer(const std::string& log) {
        return fdktest::startHelper("viewer", {{"FDK_PLATFORM_ROOT", root_}, {kViewerLog, log}});
    }
    // A viewer whose window is up; -1 when it did not come.
    pid_t readyViewer(const std::string& name) {
        std::string log = root_ + "/" + name + ".log";
        pid_t viewer = startViewer(log);
        if (viewer <= 0 ||
            !fdktest::waitUntil([&] { return readAll(log).rfind("ready\n", 0) == 0; }, fdktest::programStart))
            return -1;
        return viewer;
    }
    // The names in the desktop folder, whatever they are (links too), that belong to process `pid`.
    std::string desktopFilesOf(pid_t pid) {
        std::string out;
        for (const char* kind : {".windows", ".sock", ".windows.tmp"}) {
            struct stat st;
            if (lstat((runtimeFolder() + "desktop/" + std::to_string(pid) + kind).c_str(), &st) == 0)
                out += std::string(out.empty() ? "" : " ") + kind;
        }
        return out;
    }

    std::string root_;
};

TEST_F(OtherProgramsTest, FoundBroughtUpAndClosed) {
    std::string log = root_ + "/viewer.log";
    pid_t viewer = startViewer(log);
    ASSERT_GT(viewer, 0);
    HWND h = nullptr;
    ASSERT_TRUE(fdktest::waitUntil([&] { return (h = findWindow(u"FleetdeskDexlink", kTitle)) != nullptr; },
                                   fdktest::programStart))
        << readAll(log);

    recorder mine;
    HWND own = makeWindow(mine, kTitle, nullptr, WS_POPUP, u"FleetdeskDexlink");
    EXPECT_EQ(findWindow(u"FleetdeskDexlink", kTitle), own); // the program's own windows come first
    destroyWindow(own);

    EXPECT_TRUE(isWindow(h));
    EXPECT_EQ(windowText(h), kTitle);
    EXPECT_EQ(windowClassName(h), u"FleetdeskDexlink");
    EXPECT_EQ(findWindow(nullptr, u"Dexlink 10.0.0.6 Display 1"), nullptr);
    EXPECT_FALSE(postMessage(h, WM_APP + 1, 0, 1234)); // might carry memory: refused
    EXPECT_TRUE(setForegroundWindow(h));
    EXPECT_EQ(foregroundWindow(), h);

    // The shutdown loop of the console.
    int posts = 0;
    ASSERT_TRUE(fdktest::waitUntil([&] {
        HWND v = findWindow(u"FleetdeskDexlink", nullptr);
        if (v && postMessage(v, WM_CLOSE, 0, 0)) ++posts;
        return v == nullptr;
    }));
    EXPECT_GE(posts, 1);
    int status = -1;
    ASSERT_EQ(waitpid(viewer, &status, 0), viewer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readAll(log);
    std::string seen = readAll(log);
    EXPECT_EQ(seen.rfind("ready\nactivate 1\nclose\n", 0), 0u) << seen;

    // Gone with its program: the handle names nothing, and nothing is left behind.
    EXPECT_FALSE(isWindow(h));
    EXPECT_FALSE(postMessage(h, WM_CLOSE, 0, 0));
    EXPECT_FALSE(pathExists(runtimeFolder() + "desktop/" + std::to_string(viewer) + ".windows"));
}

// A program ended by TERM, INT or HUP (Ctrl+C, the terminal closed) takes its list and socket with it
// and still ends by that signal. One killed outright cannot: the next program that joins removes what
// programs that no longer run left (a link among it removed, never followed) and what a list of an
// earlier program under a process id now reused names, and leaves a running program's files alone.
TEST_F(OtherProgramsTest, NothingLeftOfProgramsThatEnded) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        pid_t viewer = readyViewer("signal-" + std::to_string(signal));
        ASSERT_GT(viewer, 0) << signal;
        EXPECT_EQ(".windows .sock", desktopFilesOf(viewer)) << signal;
        ASSERT_EQ(0, kill(viewer, signal));
        int status = 0;
        ASSERT_EQ(viewer, waitpid(viewer, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << " " << status;
        EXPECT_EQ("", desktopFilesOf(viewer)) << signal;
    }

    pid_t killed = readyViewer("killed");
    ASSERT_GT(killed, 0);
    ASSERT_EQ(0, kill(killed, SIGKILL));
    ASSERT_EQ(killed, waitpid(killed, nullptr, 0));
    EXPECT_EQ(".windows .sock", desktopFilesOf(killed));
    std::string desktop = runtimeFolder() + "desktop/";
    std::string outside = root_ + "/outside";
    fdktest::writeFile(outside, "not the desktop's");
    ASSERT_EQ(0, symlink(outside.c_str(), (desktop + std::to_string(killed) + ".windows.tmp").c_str()));
    // The parent of this test runs, but it is not the program that wrote this list.
    fdktest::writeFile(desktop + std::to_string(getppid()) + ".windows", "start 1\n");
    fdktest::writeFile(desktop + std::to_string(getppid()) + ".sock", "");
    pid_t running = readyViewer("running");
    ASSERT_GT(running, 0);

    leaveDesktop();
    ASSERT_TRUE(joinDesktop());
    EXPECT_EQ("", desktopFilesOf(killed));
    EXPECT_EQ("not the desktop's", readAll(outside));
    EXPECT_EQ("", desktopFilesOf(getppid()));
    EXPECT_EQ(".windows .sock", desktopFilesOf(running));
    EXPECT_EQ(".windows .sock", desktopFilesOf(getpid()));
    HWND h = findWindow(u"FleetdeskDexlink", kTitle);
    EXPECT_NE(nullptr, h);
    EXPECT_TRUE(postMessage(h, WM_CLOSE, 0, 0));
    ASSERT_EQ(running, waitpid(running, nullptr, 0));
    leaveDesktop();
    EXPECT_EQ("", desktopFilesOf(getpid()));
}

// A viewer that takes nothing (stopped, its queue full) holds a post to its window no longer than the
// post's bound, nor past the program's end: the post fails then. Once it reads again, the post waiting
// for room reaches it. Were the post to wait on regardless, the watchdog lets the viewer read, and the
// post goes through when it should have failed.
TEST_F(OtherProgramsTest, AStoppedViewerHoldsAPostNeitherPastItsBoundNorPastTheEnd) {
    std::string log = root_ + "/stopped.log";
    pid_t viewer = readyViewer("stopped");
    ASSERT_GT(viewer, 0);
    HWND h = findWindow(u"FleetdeskDexlink", kTitle);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(0, kill(viewer, SIGSTOP));
    ASSERT_TRUE(fdktest::waitUntil([&] {
        std::string stat = readAll("/proc/" + std::to_string(viewer) + "/stat");
        size_t end = stat.rfind(')');
        return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
    }));
    // Its queue full of what it drops unread (datagrams of another size than a message's).
    int filler = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = runtimeFolder() + "desktop/" + std::to_string(viewer) + ".sock";
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(0, connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address));
    while (send(filler, "x", 1, MSG_DONTWAIT) == 1) {
    }
    ASSERT_EQ(EAGAIN, errno);

    const struct {
        const char* name;
        const char* waitMs;
        bool ending, readsAgain;
    } cases[] = {
        {"its bound passes", "200", false, false},
        {"the end comes", "3600000", true, false},
        {"it reads again", "3600000", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fdktest::variableScope wait("FDK_TEST_OTHER_PROGRAM_SEND_WAIT_MS", c.waitMs);
        fdktest::watchdog dog(fdktest::arrival, [&] { kill(viewer, SIGCONT); });
        fdktest::blockingCall posting;
        std::atomic<int> posted{-1};
        std::thread poster([&] {
            posting.enter();
            posted = postMessage(h, WM_CLOSE, 0, 0) ? 1 : 0;
            posting.leave(); // a short bound may pass before the test looks
        });
        EXPECT_TRUE(posting.waitUntilBlocked());
        if (c.ending) endProgram();
        if (c.readsAgain) kill(viewer, SIGCONT);
        poster.join();
        dog.finish();
        resetProgramEnd();
        EXPECT_FALSE(dog.fired()) << "the post waited on for room";
        EXPECT_EQ(posted.load(), c.readsAgain ? 1 : 0);
    }
    close(filler);
    int status = -1;
    ASSERT_EQ(waitpid(viewer, &status, 0), viewer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readAll(log);
    EXPECT_EQ(readAll(log), "ready\nclose\n") << "the one post that went through";
}

} // namespace
