// Helpers of the log tests: a program started afresh with an installation of the test's own, a main
// window whose page holds the log panel's scrollbar and start button, the log window, and short
// pictures of log buffers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "../terminals/recordTestSupport.h"
#include "appMessage.h"
#include "htmlayout.h"
#include "logBuffer.h"
#include "logStore.h"
#include "logWindow.h"
#include "loggingRecord.h"
#include "mainWindowHooks.h"
#include "nativePath.h"
#include "paint.h"
#include "waitUntil.h"
#include "window.h"

// The boot services' log sources, as their lines arrive from the log pipe, and the selectors of their
// logs, by name.
enum : uint8_t { logSourceTFTP = 2, logSourceDHCP = 3, logSourceHTTP = 4, logSourceHTTPS = 5 };
enum : int32_t { logSelectorTFTP = 1, logSelectorDHCP = 2, logSelectorHTTP = 3, logSelectorHTTPS = 4 };

namespace logtest {

inline std::string narrow(const char16_t* units, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += units[i] < 0x80 ? char(units[i]) : '?';
    return out;
}

inline std::u16string u16(const std::string& text) {
    return fromNativePath(text);
}

// The texts of a buffer's lines (without their prefixes), as UTF-16.
inline std::vector<std::u16string> lines(const logBuffer& buffer) {
    std::vector<std::u16string> out;
    for (uint32_t i = 0; i < buffer.count; ++i)
        out.emplace_back(buffer.lines[i]->text, buffer.lines[i]->length);
    return out;
}

// The same as 8-bit text (units above 127 as '?').
inline std::vector<std::string> texts(const logBuffer& buffer) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < buffer.count; ++i)
        out.push_back(narrow(buffer.lines[i]->text, buffer.lines[i]->length));
    return out;
}

// WM_APP+11 notices the main window got, by MAC text.
struct mainWindowLog {
    std::vector<std::string> notices;
    int listenerDeaths = 0;
};

inline LRESULT mainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* seen = static_cast<mainWindowLog*>(platform::windowData(hwnd));
    if (message == platform::WM_CREATE) {
        platform::setWindowData(hwnd, reinterpret_cast<platform::createStruct*>(lParam)->createParams);
        return 0;
    }
    if (message == terminalNotice) {
        auto* mac = reinterpret_cast<MAC*>(lParam);
        char text[macTextSize];
        seen->notices.push_back(mac->macToTextInto(text, false));
        fdkheap::release(mac);
        return 0;
    }
    if (message == listenerDied) {
        ++seen->listenerDeaths;
        return 0;
    }
    bool handled = false;
    LRESULT result = HTMLayoutProcND(hwnd, message, wParam, lParam, &handled);
    return handled ? result : platform::defWindowProc(hwnd, message, wParam, lParam);
}

// A fresh program with its installation, a main window showing the terminal log panel and the log
// window inside it (40 lines of 8 x 16 cells, 80 columns).
class logWindowTest : public rectest::recordTest {
  protected:
    void SetUp() override {
        rectest::recordTest::SetUp();
        platform::resetWindowing();
        platform::setCharacterCell(platform::size{8, 16});
        platform::registerClass(platform::windowClass{u"FleetdeskMain", 0, mainWindowProc});
        main = platform::createWindow(0, u"FleetdeskMain", u"Norvex Center", platform::WS_POPUP, 0, 0, 1200,
                                      950, nullptr, &seen);
        mainWindowHandle = main;
        std::string page = "<html><body><button id=terminals_logStart disabled>get</button>"
                           "<widget id=log_scrollbar type=vscrollbar></widget></body></html>";
        HTMLayoutLoadHtml(main, reinterpret_cast<const uint8_t*>(page.data()), UINT(page.size()));
        ASSERT_TRUE(logging_registerClass());
        log = platform::createWindow(0, u"loggingCtrl", u"", platform::WS_CHILD | platform::WS_VISIBLE, 0, 0,
                                     640, 640, main, nullptr);
        ASSERT_NE(log, nullptr);
        logWindowHandle = log;
        logging_setLogSelector(logSelectorTFTP); // no terminal is current yet
        logview_visible = 0;
        windowHooks = mainWindowHooks();
    }
    void TearDown() override {
        logWindowHandle = nullptr;
        mainWindowHandle = nullptr;
        logging_clearServiceLogs();
        currentTerminal = nullptr;
        platform::resetWindowing();
        windowHooks = mainWindowHooks();
        rectest::recordTest::TearDown();
    }

    // Runs what is queued for the test's windows (records, paints).
    void pump() {
        platform::msg m;
        while (platform::peekMessage(m))
            platform::dispatchMessage(m);
    }
    // Runs what is queued until `done` holds or `limit` has passed.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = fdktest::arrival) {
        return fdktest::waitUntil(done, limit, [this] { pump(); });
    }

    // Posts a kind-1 record as a boot service's pipe client does, and handles it.
    void serviceLine(uint8_t source, const std::string& text) {
        ASSERT_TRUE(postLoggingRecord(newAddressRecord(source, 0, text.data(), text.size())));
        pump();
    }

    HELEMENT find(const char* selector) { return mainWindowElement(selector); }

    mainWindowLog seen;
    HWND main = nullptr;
    HWND log = nullptr;
};

} // namespace logtest
