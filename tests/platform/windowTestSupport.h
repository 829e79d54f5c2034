// Shared pieces of the windowing tests: a window procedure that records what it gets and lets a test
// add behaviour, a fixture that starts each test from a clean windowing state, and a thread that runs
// a message loop.
#pragma once

#include "clock.h"
#include "paint.h"
#include "scriptedDesktop.h"
#include "window.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace wintest {

using namespace platform;

struct seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const seen&) const = default;
};

// Window data of every test window: what the procedure saw, and an optional handler that returns
// true when it handled the message.
struct recorder {
    std::mutex m;
    std::vector<seen> log;
    std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)> on;

    std::vector<seen> messages(UINT only = WM_NULL) {
        std::lock_guard<std::mutex> g(m);
        std::vector<seen> out;
        for (auto& s : log)
            if (only == WM_NULL || s.message == only) out.push_back(s);
        return out;
    }
};

inline LRESULT recordingProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) setWindowData(h, reinterpret_cast<createStruct*>(lParam)->createParams);
    auto* r = static_cast<recorder*>(windowData(h));
    if (r) {
        {
            std::lock_guard<std::mutex> g(r->m);
            r->log.push_back(seen{message, wParam, message == WM_CREATE ? 0 : lParam});
        }
        LRESULT result = 0;
        if (r->on && r->on(h, message, wParam, lParam, result)) return result;
    }
    return defWindowProc(h, message, wParam, lParam);
}

inline void registerTestClass(const char16_t* name = u"TestWindow") {
    registerClass(windowClass{name, CS_HREDRAW | CS_VREDRAW, recordingProc, 107, 6});
}

inline HWND makeWindow(recorder& r, const char16_t* title = u"test", HWND parent = nullptr,
                       UINT style = WS_POPUP, const char16_t* className = u"TestWindow") {
    registerTestClass(className);
    return createWindow(0, className, title, style, 100, 100, 300, 200, parent, &r);
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override { resetWindowing(); }
    void TearDown() override { resetWindowing(); }
    scriptedDesktop desk;
};

// A thread with a window of its own and a message loop; ends when its loop gets a quit.
class uiThread {
  public:
    explicit uiThread(recorder& r, const char16_t* title = u"ui") {
        std::promise<HWND> made;
        auto ready = made.get_future();
        thread_ = std::thread([&, title] {
            HWND h = makeWindow(r, title);
            threadId_ = currentThreadId();
            made.set_value(h);
            exitCode_ = runMessageLoop();
        });
        hwnd = ready.get();
    }
    ~uiThread() { stop(); }
    int stop() {
        if (thread_.joinable()) {
            postThreadMessage(threadId_, WM_QUIT, 0, 0);
            thread_.join();
        }
        return exitCode_;
    }
    HWND hwnd;

  private:
    std::thread thread_;
    uint32_t threadId_ = 0;
    int exitCode_ = 0;
};

} // namespace wintest
