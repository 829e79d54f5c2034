#include "uiThreadCalls.h"

#include <atomic>

#include "window.h"

namespace {

// Not of the viewer's class "FleetdeskDexlink": the shutdown closes those by class.
constexpr char16_t callWindowClass[] = u"FleetdeskRemoteControlCalls";
constexpr UINT runCall = platform::WM_USER + 1;

std::atomic<HWND> callWindow{nullptr};

LRESULT callWindowProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == runCall) return (*reinterpret_cast<const std::function<bool()>*>(lParam))() ? 1 : 0;
    if (message == platform::WM_DESTROY) {
        HWND self = h;
        callWindow.compare_exchange_strong(self, nullptr);
    }
    return platform::defWindowProc(h, message, wParam, lParam);
}

} // namespace

bool prepareUiThreadCalls() {
    HWND h = callWindow;
    if (h && platform::isWindow(h) && platform::isWindowOnThisThread(h)) return true;
    // "Already exists" after the first time is the normal case.
    platform::registerClass(platform::windowClass{callWindowClass, 0, callWindowProc, 0, 0});
    h = platform::createWindow(0, callWindowClass, u"", platform::WS_POPUP, 0, 0, 0, 0, nullptr, nullptr);
    callWindow = h;
    return h != nullptr;
}

void endUiThreadCalls() {
    HWND h = callWindow;
    if (h && platform::isWindowOnThisThread(h)) platform::destroyWindow(h);
}

bool callOnUiThread(const std::function<bool()>& call) {
    HWND h = callWindow;
    // A window that has gone, or a UI thread that has ended, answers 0 at once.
    return h && platform::sendMessage(h, runCall, 0, reinterpret_cast<LPARAM>(&call)) == 1;
}
