/*
 * Gives modal dialogs their window class, a message loop that keeps the main window disabled while
 * a dialog lives, and a way to end a dialog. It also stores and reads window placements as four
 * DWORD values under the user's settings key. Each value name is the caller's prefix joined to
 * posX, posY, width or height, so readPlacementValues finds the same names windowPlacementValues
 * writes.
 */
#include "modalFrame.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "appMessage.h"
#include "boundedText.h"
#include "internalErrorBox.h"
#include "monitor.h"
#include "programLog.h"
#include "registry.h"
#include "settingNotStored.h"

namespace {
constexpr const char* fdkModule = "win32";
} // namespace

using platform::regRoot;

bool win_registerClass(platform::WNDPROC proc, const char16_t* className) {
    platform::windowClass wc;
    wc.name = className;
    wc.style = platform::CS_HREDRAW | platform::CS_VREDRAW;
    wc.proc = proc;
    wc.icon = programIconResource;
    wc.background = windowBackground;
    if (platform::registerClass(wc)) return true;
    // Registering an existing class fails with this error, but the class is usable, so this counts
    // as success.
    if (platform::lastError() == platform::ERROR_CLASS_ALREADY_EXISTS) return true;
    return internalErrorBox("win32", __LINE__, "win_registerClass");
}

int runModalWindow(HWND* dialogHandle) {
    platform::showWindow(*dialogHandle, platform::SW_SHOWNORMAL);
    platform::enableWindow(mainWindowHandle, false);
    platform::updateWindow(*dialogHandle);
    platform::msg m;
    // isWindow also ends the loop when the dialog is destroyed without its handle variable being
    // cleared.
    while (*dialogHandle && platform::isWindow(*dialogHandle)) {
        // getMessage gives false when it takes WM_QUIT from the queue.
        if (!platform::getMessage(m)) {
            // The program is ending (the Listener died, say): its own loop must see the quit too.
            platform::postQuitMessage(int(m.wParam));
            break;
        }
        platform::translateMessage(m);
        platform::dispatchMessage(m);
    }
    return 0;
}

void endModalWindow(HWND dialog) {
    // The main window is enabled before the dialog is destroyed, so the system has an enabled
    // window to return the focus to.
    platform::enableWindow(mainWindowHandle, true);
    platform::destroyWindow(dialog);
}

namespace {

// prefix + name, cut to 63 characters.
void valueName(char* out64, const char* prefix, const char* name) {
    // strAppend64 keeps at most 63 characters; for example, "log" with "posX" gives "logposX".
    out64[0] = 0;
    strAppend64(out64, prefix);
    strAppend64(out64, name);
}

} // namespace

std::vector<platform::regValue> windowPlacementValues(HWND window, const char* prefix) {
    platform::rect r;
    platform::getWindowRect(window, r);
    const struct {
        const char* name;
        int32_t value;
    } values[] = {{"posX", r.left}, {"posY", r.top}, {"width", r.width()}, {"height", r.height()}};
    std::vector<platform::regValue> placement;
    for (const auto& v : values) {
        char name[64];
        valueName(name, prefix, v.name);
        // Width and height come from the rectangle's size; a negative position is stored as its
        // 32-bit pattern.
        placement.push_back(platform::regDword(name, uint32_t(v.value)));
    }
    return placement;
}

bool saveWindowPlacement(HWND window, const char* prefix) {
    // The four values in one write: a placement is never stored by halves.
    bool stored =
        platform::regSetValues(regRoot::currentUser, userSettingsKey, windowPlacementValues(window, prefix));
    if (!stored) FDK_SETTING_NOT_STORED("A window's placement", errno);
    return stored;
}

placementRead readPlacementValues(const char* prefix, int32_t& left, int32_t& top, int32_t& width,
                                  int32_t& height) {
    platform::regKey* key = platform::regOpenKey(regRoot::currentUser, userSettingsKey);
    if (!key) return placementRead::noKey;
    int32_t* targets[] = {&left, &top, &width, &height};
    const char* names[] = {"posX", "posY", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        char name[64];
        valueName(name, prefix, names[i]);
        uint8_t bytes[4];
        uint32_t size = sizeof bytes;
        // A value that is missing or not four bytes leaves the caller's default in place while the
        // others are still read, so a placement may come back partly from storage.
        if (platform::regQueryValue(key, name, nullptr, bytes, &size) == platform::regResult::ok && size == 4)
            std::memcpy(targets[i], bytes, 4);
    }
    if (!platform::regCloseKey(key)) {
        FDK_INTERNAL_ERROR();
        return placementRead::closeFailed;
    }
    // read is returned even when no value was found.
    return placementRead::read;
}

void keepOnMonitor(int32_t& left, int32_t& top, int32_t width, int32_t height) {
    platform::point centre = platform::windowCentre(left, top, width, height);
    // A centre that lies on some monitor needs no change.
    if (platform::monitorFromPoint(centre, platform::MONITOR_DEFAULTTONULL)) return;
    platform::rect monitor;
    // If no monitor rectangle can be had, the corner stays where it was; the size is never
    // changed.
    if (!platform::getMonitorRect(platform::monitorFromPoint(centre, platform::MONITOR_DEFAULTTONEAREST),
                                  monitor))
        return;
    left = monitor.left;
    top = monitor.top;
}

void loadWindowPlacement(const char* prefix, int32_t& left, int32_t& top, int32_t& width, int32_t& height) {
    // When there is no key, or closing it failed, the monitor check is skipped.
    if (readPlacementValues(prefix, left, top, width, height) != placementRead::read) return;
    keepOnMonitor(left, top, width, height);
}
