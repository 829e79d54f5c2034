// Remote control from the running console: the terminal row's "dexlink:" link and the terminal menu's
// item start the viewer (the simulator) with the main window's handle, a second request replaces the
// running viewer, the password typed into the password window reaches the viewer, the window's storage
// link opens the storage utility, and the console's shutdown closes the viewers.
#include "consoleTest.h"
#include "dexlinkSessions.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "storedSecrets.h"

namespace {

const char kMac[] = "00:1A:2B:3C:4D:01";

class ConsoleSessions : public consoletest::consoleTest {
  protected:
    void SetUp() override {
        consoleTest::SetUp();
        platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
        platform::regSetDwordValue(key, "PasswordHashSeparator", 0x3A);
        platform::regCloseKey(key);
        std::filesystem::create_symlink(FDK_TOOLS_DIR "fdk_viewer_sim", dir.path() + "prog/bin/dexlink");
        scripts = dir.path() + "viewer/";
        std::filesystem::create_directories(scripts);
        setenv("FDK_VIEWER_SCRIPT", scripts.c_str(), 1);
        setenv("FDK_PLATFORM_ROOT", platform::platformRoot().c_str(), 1);
        addTerminal(kMac, {{"ip", "10.0.0.5"}, {"host", "office-1"}});
    }
    void TearDown() override {
        EXPECT_TRUE(pumpUntil([] { return runningDexlinkReaders() == 0; }));
        unsetenv("FDK_VIEWER_SCRIPT");
        unsetenv("FDK_PLATFORM_ROOT");
        consoleTest::TearDown();
    }
    std::string transcript(int invocation) {
        return fdktest::readFile(scripts + "10.0.0.5." + std::to_string(invocation) + ".transcript");
    }
    bool saw(int invocation, const std::string& line) {
        return transcript(invocation).find(line + "\n") != std::string::npos;
    }
    // Types into the password window when it comes, then presses the button.
    void answerPasswordWindow(std::string typed, const char* button) {
        later([this, typed, button] {
            HWND window = platform::findWindow(u"DexlinkPasswordName", nullptr);
            if (!window) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                answerPasswordWindow(typed, button);
                return;
            }
            HELEMENT root = rootOf(window);
            if (!typed.empty()) {
                EXPECT_TRUE(engine::typeText(findElement("input#DexlinkPassword", root), typed));
            }
            EXPECT_TRUE(
                engine::click(findElementW((u"button#" + platform::utf8ToUtf16(button)).c_str(), root)));
        });
    }
    std::string scripts;
};

std::string answerOf(const std::string& typed) {
    char hash[33];
    passwordHashText(reinterpret_cast<const uint8_t*>(typed.data()), uint32_t(typed.size()), hash);
    std::string line = "answer 2a";
    for (char c : std::string(hash) + '\0') {
        char pair[3];
        snprintf(pair, sizeof pair, "%02x", uint8_t(c));
        line += pair;
    }
    return line;
}

TEST_F(ConsoleSessions, TheLinkAndTheMenuStartAndReplaceTheViewerAndShutdownClosesIt) {
    fdktest::writeFile(scripts + "10.0.0.5.1.script", "request\n");
    fdktest::writeFile(scripts + "10.0.0.5.2.script", "window\nrequest\naccept\n");
    fdktest::writeFile(scripts + "10.0.0.5.3.script", "window\nrequest\naccept\n");
    start();
    ASSERT_EQ(kMac, currentMac());

    // The row's link: the viewer asks, is detached for the window, and the typed password goes to a
    // new viewer.
    answerPasswordWindow("typed secret", "password_ok");
    ASSERT_TRUE(engine::click(find("a[href='dexlink:10.0.0.5']")));
    ASSERT_TRUE(pumpUntil([&] { return saw(2, answerOf("typed secret")); }));
    char handle[32];
    snprintf(handle, sizeof handle, "%lld", (long long)reinterpret_cast<intptr_t>(mainWindowHandle.load()));
    EXPECT_NE(std::string::npos, transcript(1).find(std::string("dexlink -w ") + handle + " 10.0.0.5\n"));
    EXPECT_TRUE(saw(1, "detach"));

    // The terminal menu's item while that viewer runs: it gets the detach byte, a new viewer starts and
    // is answered from memory.
    ASSERT_TRUE(engine::rightClick(find("option[tlgID='00:1A:2B:3C:4D:01'] div[name='MAC_item']")));
    ASSERT_TRUE(engine::click(find("li#terminal_dexlink")));
    ASSERT_TRUE(pumpUntil([&] { return saw(3, answerOf("typed secret")) && saw(2, "exit 0"); }));
    EXPECT_TRUE(saw(2, "detach"));

    // The console's end closes the viewer's window.
    EXPECT_EQ(0, closeAndRun());
    ASSERT_TRUE(pumpUntil([&] { return saw(3, "exit 0"); }));
    EXPECT_TRUE(saw(3, "closed"));
}

TEST_F(ConsoleSessions, ThePasswordWindowsStorageLinkOpensTheStorageUtility) {
    fdktest::writeFile(scripts + "10.0.0.5.1.script", "request\n");
    start();
    answerPasswordWindow("", "storage_utility");
    ASSERT_TRUE(engine::click(find("a[href='dexlink:10.0.0.5']")));
    ASSERT_TRUE(pumpUntil([&] { return saw(1, "exit 0") && runningDexlinkReaders() == 0; }));
    // No password and no new viewer; the main window shows the tools mode at the storage utility.
    EXPECT_FALSE(fdktest::fileExists(scripts + "10.0.0.5.2.transcript"));
    EXPECT_FALSE(currentTerminal && currentTerminal->session.hasPassword());
    EXPECT_EQ(uiModeTools, mainState.uiMode);
    EXPECT_EQ(1, mainState.utilityID);
    EXPECT_TRUE(platform::isWindowEnabled(mainWindowHandle));
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
