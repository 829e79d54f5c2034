#include "mainWindow.h"
#include "logPipe.h"
#include "logView.h"
#include "logWindow.h"
#include "setupWizard.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "allocator.h"
#include "announceListener.h"
#include "appMessage.h"
#include "boundedText.h"
#include "clock.h"
#include "desktop.h"
#include "elementEvents.h"
#include "engineCallbacks.h"
#include "installPaths.h"
#include "instanceMailslot.h"
#include "mainPage.h"
#include "mainWindowState.h"
#include "modalFrame.h"
#include "networkPanel.h"
#include "programEnd.h"
#include "programLog.h"
#include "programStart.h"
#include "runningTools.h"
#include "screensEditor.h"
#include "screensPanels.h"
#include "settingNotStored.h"
#include "templatesPanel.h"
#include "terminal.h"
#include "terminalActions.h"
#include "terminalRegistry.h"
#include "terminalsList.h"
#include "textCompare.h"
#include "wizardDiskScan.h"

namespace {
constexpr const char* fdkModule = "ui";
} // namespace

namespace {

constexpr UINT mainWindowStyle =
    platform::WS_OVERLAPPEDWINDOW | platform::WS_CLIPCHILDREN | platform::WS_CLIPSIBLINGS;

void storeHandle(HWND hwnd) {
    mainState.mainWindow = hwnd;
    mainWindowHandle = hwnd;
}

void onCreate(HWND hwnd) {
    HTMLayoutSetCallback(hwnd, onEngineNotify, nullptr);
    storeHandle(hwnd);
    HTMLayoutSetOption(hwnd, 1, 0);
    buildMainPageHead();
    buildMainPageBody();
    HTMLayoutWindowAttachEventHandler(hwnd, onElementEvent, nullptr, mainWindowEventGroups);
    startListenerThread();
    startAnnounceListener();
    updateVersionCaption();
    platform::setTimer(hwnd, timerUsbDisks, 1000);
    platform::setTimer(hwnd, timerVersionCaption, 5000);
    platform::setTimer(hwnd, timerOnline, 60000);
    platform::setTimer(hwnd, timerAccessTimes, 3600000);
    // The end set before the window was there: the window ends as soon as its loop runs.
    if (platform::programEnding()) platform::postMessage(hwnd, endRequested, 0, 0);
}

void onTimer(platform::UINT_PTR id) {
    bool terminalsMode = mainState.uiMode == uiModeTerminals;
    switch (id) {
    case timerUsbDisks:
        refreshUSBDiskList();
        break;
    case timerVersionCaption:
        updateVersionCaption();
        break;
    case timerOnline:
        if (terminalsMode && currentListSettings.showOnline) terminalsList_onlineTick();
        break;
    case timerAccessTimes:
        if (terminalsMode) terminalsList_refreshAccessTimes();
        break;
    }
}

// The six bytes a worker sent; the block is freed here.
void onTerminalNotice(LPARAM lParam) {
    auto* block = reinterpret_cast<uint8_t*>(lParam);
    if (!block) {
        FDK_INTERNAL_ERROR();
        return;
    }
    MAC mac;
    std::memcpy(mac.bytes, block, 6);
    fdkheap::release(block);
    refreshTerminalByMAC(mac);
}

// Runs a deferred deletion on the element the drop left, then forgets it.
void deleteDeferred(void (*deleteSource)(HELEMENT)) {
    elementRef element = deferredDeletion;
    deferredDeletion.set(nullptr);
    deleteSource(element.get());
}

// The application messages; false for the numbers the window does not handle.
bool onAppMessage(HWND hwnd, UINT message, LPARAM lParam) {
    switch (message) {
    case listenerDied:
        platform::messageBox(hwnd, u"Умер поток Listener.", u"Критическая ошибка", platform::MB_OK);
        platform::postQuitMessage(0);
        return true;
    case logRecord:
        // Log records belong to the log window.
        FDK_INTERNAL_ERROR();
        fdkheap::release(reinterpret_cast<void*>(lParam));
        return true;
    case templatesListChanged:
        updateTemplatesList();
        return true;
    case screensChanged:
        updateScreens();
        return true;
    case screensRebuild:
        rebuildScreensDeferred();
        return true;
    case templatesMarksChanged:
        markTemplatesListErrors();
        return true;
    case screensRebuildCurrentMonitor:
        buildScreens(mainState.monitor2Context != 0);
        return true;
    case deleteTemplateSourceDeferred:
        deleteDeferred(deleteTemplateSource);
        return true;
    case deleteConnectionSourceDeferred:
        deleteDeferred(deleteConnectionSource);
        return true;
    case logConnectionEnded:
        logging_connectionClosed(reinterpret_cast<uint8_t*>(lParam));
        return true;
    case terminalNotice:
        // Sent before the end was asked, it still waited: the window goes next and needs no refresh.
        if (platform::programEnding())
            fdkheap::release(reinterpret_cast<void*>(lParam));
        else
            onTerminalNotice(lParam);
        return true;
    case endRequested:
        // As the close box, without the question: the loop ends, then the viewers are asked to close.
        // A copy that gave way keeps no placement: the copy that took over has read its own.
        if (!instance_gaveWay()) saveMainPlacement();
        platform::destroyWindow(hwnd);
        return true;
    }
    return false;
}

} // namespace

bool registerMainWindowClass() {
    platform::windowClass wc;
    wc.name = mainWindowClassName;
    wc.style = platform::CS_HREDRAW | platform::CS_VREDRAW | platform::CS_DBLCLKS;
    wc.proc = mainWindowProc;
    wc.icon = programIconResource;
    wc.background = windowBackground;
    return platform::registerClass(wc);
}

bool createMainWindow(int showCommand, int32_t x, int32_t y, int32_t height, int32_t width) {
    HWND hwnd = platform::createWindow(0, mainWindowClassName, mainWindowTitle, mainWindowStyle, x, y, width,
                                       height, nullptr, nullptr);
    if (!hwnd) return false;
    storeHandle(hwnd);
    platform::showWindow(hwnd, showCommand);
    platform::updateWindow(hwnd);
    return true;
}

LRESULT mainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) return 0;
    bool handled = false;
    LRESULT result = HTMLayoutProcND(hwnd, message, wParam, lParam, &handled);
    if (handled) return result;
    switch (message) {
    case platform::WM_CREATE:
        onCreate(hwnd);
        return platform::defWindowProc(hwnd, message, wParam, lParam);
    case platform::WM_DESTROY:
        platform::postQuitMessage(0);
        if (mainWindowHandle == hwnd) storeHandle(nullptr);
        return 0;
    case platform::WM_CLOSE:
        if (!askSaveTerminalChanges()) return 0;
        saveMainPlacement();
        platform::destroyWindow(hwnd);
        return 0;
    case platform::WM_ERASEBKGND:
        return 1;
    case platform::WM_TIMER:
        onTimer(wParam);
        return 0;
    }
    if (message >= platform::WM_APP && onAppMessage(hwnd, message, lParam)) return 1;
    return platform::defWindowProc(hwnd, message, wParam, lParam);
}

bool saveMainPlacement() {
    // The list's width in the placement's write: a full disk keeps neither rather than one of them.
    std::vector<platform::regValue> values = windowPlacementValues(mainWindowHandle, "");
    values.push_back(platform::regDword("terminalswidth", uint32_t(mainState.terminalsWidth)));
    bool stored = regSetUserValues(values);
    if (!stored) FDK_SETTING_NOT_STORED("The main window's placement and the terminals list's width", errno);
    return stored;
}

terminal* refreshTerminalByMAC(const MAC& mac) {
    terminal* t = findTerminalByMac(mac);
    bool created = !t;
    if (created) t = new terminal(mac, 0);
    // The current terminal's unsaved network edits are not overwritten by what its folder holds.
    bool keepNetworkEdits = t == currentTerminal && (mainState.dhcpModified || mainState.hostModified);
    t->terminalID::load();
    t->plugin = findVersionPlugin(t->version);
    if (!keepNetworkEdits) t->loadDhcp();
    t->onlineCountdown = 3;
    // Registered once it holds what it is sorted and filtered by: the shown list places it at once.
    if (created && !addTerminalRecord(t)) {
        delete t;
        return nullptr;
    }
    if (mainState.uiMode != uiModeTerminals || !terminalPassesFilter(t, currentListSettings)) return t;
    if (created) {
        terminalsList_insertEntry(t);
        return t;
    }
    terminalsList_updateTerminal(t);
    if (t == currentTerminal) {
        if (!keepNetworkEdits) fillTerminalDHCPPanel();
        fillVersionSelect();
    }
    return t;
}

void updateVersionCaption() {
    MAC macBefore = setupWizard.mac;
    char versionBefore[16];
    strCopyN(versionBefore, setupWizard.version, sizeof versionBefore);
    pollSetupWizard();
    const uint8_t* macAfter = setupWizard.mac.bytes;
    const char* versionAfter = setupWizard.version;
    if (std::memcmp(macBefore.bytes, macAfter, 6) == 0 && strEqualNoCase(versionBefore, versionAfter)) return;
    HELEMENT caption = mainWindowHandle ? findElement("b#ver_caption") : nullptr;
    if (!caption) {
        FDK_INTERNAL_ERROR();
        return;
    }
    pageText text = versionCaptionText();
    HTMLayoutSetElementInnerText16(caption, text.c_str(), UINT(text.size()));
    HTMLayoutUpdateElement(caption, false);
}

void closeDexlinkViewers() {
    // A viewer that does not close must not keep the ending console spinning: five seconds at most.
    for (int round = 0; round < 50; ++round) {
        HWND viewer = platform::findWindow(u"FleetdeskDexlink", nullptr);
        if (!viewer) return;
        platform::postMessage(viewer, platform::WM_CLOSE, 0, 0);
        platform::sleepMs(100);
    }
}

void requestProgramEnd() {
    // Set before the window is looked for, so that one made meanwhile sees it.
    platform::endProgram();
    if (HWND main = mainWindowHandle.load()) platform::postMessage(main, endRequested, 0, 0);
    // An outside tool the window's thread waits for is stopped: nobody waits for its result now.
    platform::stopRunningTools();
}
