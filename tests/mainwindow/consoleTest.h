// Helpers of the console's tests: an installation of the test's own with our skin and fonts, terminal
// folders, the scripted desktop, and the program started on the test's thread, which then pumps its
// messages and drives the page through the engine's input interface.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "appMessage.h"
#include "engineInput.h"
#include "engineView.h"
#include "instanceMailslot.h"
#include "takeOverRequest.h"
#include "logPipe.h"
#include "loggingRecord.h"
#include "mainWindow.h"
#include "mainWindowState.h"
#include "netGuard.h"
#include "pageElements.h"
#include "programStart.h"
#include "recordTestSupport.h"
#include "registry.h"
#include "scriptedDesktop.h"
#include "utf.h"
#include "waitUntil.h"
#include "window.h"

namespace consoletest {

inline std::string utf8(const std::u16string& text) {
    return platform::utf16ToUtf8(text);
}

class consoleTest : public rectest::recordTest {
  protected:
    void SetUp() override {
        // The console broadcasts its discovery probe and listens on UDP 779: only inside a network
        // namespace of this test process.
        static const bool isolated = platform::enterTestNetworkNamespace();
        if (!isolated) GTEST_SKIP() << "no network namespace for the console";
        rectest::recordTest::SetUp();
        platform::resetWindowing();
        resetMainWindowState();
        std::filesystem::create_directories(dir.path() + "prog/bin");
        std::filesystem::create_directories(dir.path() + "prog/docs/fonts");
        std::filesystem::create_directory_symlink(FDK_SKIN_DIR, dir.path() + "prog/bin/skin");
        const char* fonts[][2] = {{"DejaVuSansMono.ttf", "SourceCodePro-Regular.ttf"},
                                  {"DejaVuSansMono-Bold.ttf", "SourceCodePro-Bold.ttf"},
                                  {"DejaVuSans.ttf", "fontello.ttf"}};
        for (auto& f : fonts)
            std::filesystem::create_symlink(std::string(FDK_FONT_DIR) + f[0],
                                            dir.path() + "prog/docs/fonts/" + f[1]);
    }
    void TearDown() override {
        if (HWND main = mainWindowHandle.load()) platform::destroyWindow(main);
        drain();
        endProgram();
        // The log window went with the main window; the next program makes its own.
        logWindowHandle = nullptr;
        loggingRecordsReset();
        platform::resetWindowing();
        resetMainWindowState();
        rectest::recordTest::TearDown();
    }

    // A terminal folder with identity files ("ip", "host", ...) in 8-bit text.
    void addTerminal(const char* mac, std::initializer_list<std::pair<const char*, std::string>> files = {}) {
        std::filesystem::create_directories(folderOf(mac));
        for (auto& [name, bytes] : files)
            writeTerminalFile(mac, name, bytes);
    }
    // The folder's last-write time, in seconds since 1970.
    void setFolderTime(const char* mac, int64_t seconds) {
        timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
        utimensat(AT_FDCWD, folderOf(mac).c_str(), times, 0);
    }

    // Every thread the program started has ended, as at the program's end: none is left to the next
    // test.
    void endProgram() { endProgramThreads(); }
    // Start-up up to the running main window, then what it posted.
    void start() {
        ASSERT_EQ(-1, startProgram(platform::SW_SHOWNORMAL));
        ASSERT_NE(nullptr, mainWindowHandle.load());
        drain();
    }
    // Runs what is queued for this thread (posted messages, engine events) without waiting.
    void drain() {
        platform::msg m;
        while (platform::peekMessage(m)) {
            if (m.message == platform::WM_QUIT) {
                quitCode = int(m.wParam);
                continue;
            }
            platform::translateMessage(m);
            platform::dispatchMessage(m);
        }
    }
    // Runs what is queued for this thread until `done` holds or `limit` has passed.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = fdktest::arrival) {
        return fdktest::waitUntil(done, limit, [this] { drain(); });
    }
    // Runs `act` on the window's thread (a click whose wait on a peer a test setting made an hour long)
    // while another thread, once `waiting` has seen that wait run (it waits itself, within a deadline),
    // asks the program's end as an end signal does. True when the end cut the wait short: `act` returned
    // within the test's bound. Else `rescue` ends the wait (the test fails, and does not hang).
    bool endWhileWaiting(const std::function<void()>& act, const std::function<bool()>& waiting,
                         const std::function<void()>& rescue) {
        std::atomic<bool> seen{false}, returned{false}, rescued{false};
        std::thread asker([&] {
            seen = waiting();
            if (!seen) return;
            requestProgramEnd();
            if (fdktest::waitUntil([&] { return returned.load(); })) return;
            rescued = true;
            rescue();
        });
        act();
        returned = true;
        asker.join();
        EXPECT_TRUE(seen) << "the wait was never seen";
        EXPECT_FALSE(rescued) << "the program's end did not cut the wait short";
        return seen && !rescued;
    }
    // The program has ended as an end signal ends it: its window went and its loop quit with 0 (what is
    // queued for this thread runs until then).
    bool endedByTheEnd() {
        return pumpUntil([&] { return quitCode >= 0; }) && quitCode == 0 && !mainWindowHandle.load();
    }
    // The user closes the main window; the loop runs until the program ends.
    int closeAndRun() {
        if (!mainWindowHandle.load()) return -1;
        platform::userCloseWindow(mainWindowHandle);
        return runProgram();
    }

    HELEMENT find(const char* css) { return findElement(css); }
    std::vector<HELEMENT> findAll(const char* css) {
        std::vector<HELEMENT> out;
        HTMLayoutSelectElements(
            mainRoot(), css,
            [](HELEMENT he, void* p) {
                static_cast<std::vector<HELEMENT>*>(p)->push_back(he);
                return false;
            },
            &out);
        return out;
    }
    std::string attr(HELEMENT he, const char* name) { return utf8(elementAttribute(he, name)); }
    std::string text(HELEMENT he) { return utf8(elementText(he)); }
    std::string html(HELEMENT he) { return engine::elementHtml(he, true); }
    // The tlgID of every entry of the terminals list, joined by blanks.
    std::string listed() {
        std::string out;
        for (HELEMENT e : findAll("widget#terminals_widget > option"))
            out += (out.empty() ? "" : " ") + attr(e, "tlgID");
        return out;
    }
    std::string currentMac() {
        if (!currentTerminal) return "none";
        char text[18];
        return currentTerminal->mac.macToTextInto(text, false);
    }
    HELEMENT entry(const char* mac) {
        std::string css = std::string("widget#terminals_widget > option[tlgID='") + mac + "']";
        return find(css.c_str());
    }
    std::vector<std::string> boxTexts() {
        std::vector<std::string> out;
        for (auto& b : desk.boxes())
            out.push_back(utf8(b.caption) + ": " + utf8(b.text));
        return out;
    }
    uint32_t userDword(const char* name, uint32_t missing = 0xDEAD) {
        platform::regKey* key =
            platform::regOpenKey(platform::regRoot::currentUser, "Software\\Norvex\\Fleetdesk");
        uint32_t value = missing, size = 4;
        if (key) platform::regQueryValue(key, name, nullptr, &value, &size);
        platform::regCloseKey(key);
        return value;
    }
    void storeUserDword(const char* name, uint32_t value) {
        platform::regKey* key =
            platform::regCreateKey(platform::regRoot::currentUser, "Software\\Norvex\\Fleetdesk");
        platform::regSetDwordValue(key, name, value);
        platform::regCloseKey(key);
    }

    // Runs the task from this thread's message loop, whichever loop pumps next (a modal dialog's).
    void later(std::function<void()> task) {
        static std::deque<std::function<void()>>* tasks = new std::deque<std::function<void()>>;
        static platform::WNDPROC proc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m != platform::WM_APP + 77) return platform::defWindowProc(h, m, w, l);
            auto t = std::move(tasks->front());
            tasks->pop_front();
            t();
            return 0;
        };
        if (!taskWindow || !platform::isWindow(taskWindow)) {
            platform::registerClass(platform::windowClass{u"FleetdeskTestTasks", 0, proc, 0, 0});
            taskWindow = platform::createWindow(0, u"FleetdeskTestTasks", u"", platform::WS_POPUP, 0, 0, 1, 1,
                                                nullptr, nullptr);
        }
        tasks->push_back(std::move(task));
        platform::postMessage(taskWindow, platform::WM_APP + 77, 0, 0);
    }
    // The root of a window's document.
    HELEMENT rootOf(HWND hwnd) {
        HELEMENT root = nullptr;
        HTMLayoutGetRootElement(hwnd, &root);
        return root;
    }

    platform::scriptedDesktop desk;
    int quitCode = -1;
    HWND taskWindow = nullptr;
};

} // namespace consoletest
