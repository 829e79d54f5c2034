// Windows of another program, as the console meets the remote-control viewer's windows: found by class
// and title, brought to the foreground, and closed at shutdown by posting WM_CLOSE until none is left.
// The other program is this test program started again as a viewer.
#include "windowTestSupport.h"

#include "fileSystem.h"
#include "platformRoot.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "helperProcess.h"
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

// The viewer, as a program of its own.
FDK_TEST_HELPER(viewer) {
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

    std::string root_;
};

TEST_F(OtherProgramsTest, FoundBroughtUpAndClosed) {
    std::string log = root_ + "/viewer.log";
    pid_t viewer = startViewer(log);
    ASSERT_GT(viewer, 0);
    HWND h = nullptr;
    ASSERT_TRUE(fdktest::waitUntil([&] { return (h = findWindow(u"FleetdeskDexlink", kTitle)) != nullptr; }))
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

} // namespace
