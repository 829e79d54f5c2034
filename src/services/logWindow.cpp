/*
 * Owns the log window and the boot services' log buffers, and decides which buffer is shown: the
 * terminal log of the current terminal, or a service log chosen by logSelector. The window
 * procedure stores posted log records and hands paint and print requests to the log view. The
 * engine's create and destroy notifications move the single window between logview elements and
 * never destroy it. Appends repaint through a throttle that the paint releases, so a burst of
 * lines costs one repaint.
 */
#include "logWindow.h"

#include <atomic>
#include <cstring>

#include "allocator.h"
#include "appMessage.h"
#include "logRouting.h"
#include "logStore.h"
#include "logView.h"
#include "loggingRecord.h"
#include "programLog.h"
#include "terminal.h"
#include "terminalLogStream.h"
#include "terminalRegistry.h"

int32_t logSelector = logSelectorTerminal;
// Slot k holds the log of the service whose table selector is k + 1.
logBuffer serviceLogs[bootServiceCount];

namespace {

constexpr const char* fdkModule = "logging";
constexpr const char16_t* className = u"loggingCtrl";

// Set at the end of every paint, cleared by each throttled invalidation.
bool paintDone = true;

// The "type" attribute must equal "logview" exactly: a shorter value stops at its NUL, and a
// longer one stops where the literal ends.
bool isLogviewElement(HELEMENT element) {
    const char16_t* type = nullptr;
    if (HTMLayoutGetAttributeByName(element, "type", &type) != HLDOM_OK || !type) return false;
    static const char16_t logview[] = u"logview";
    for (size_t i = 0;; ++i) {
        if (type[i] != logview[i]) return false;
        if (!type[i]) return true;
    }
}

} // namespace

// The index comes from the table entry's own selector, not from the argument.
logBuffer* serviceLogBySelector(int32_t selector) {
    const bootService* s = bootServiceBySelector(selector);
    return s ? &serviceLogs[s->selector - 1] : nullptr;
}

// Unlike logging_currentLog, a missing buffer makes no error report, so it suits polling callers.
logBuffer* shownLogQuietly() {
    if (logSelector == logSelectorTerminal) return currentTerminal ? &currentTerminal->log : nullptr;
    return serviceLogBySelector(logSelector);
}

bool isShownLog(const logBuffer& buffer) {
    return shownLogQuietly() == &buffer;
}

bool logging_registerClass() {
    platform::windowClass wc;
    wc.name = className;
    wc.style = 0;
    wc.proc = logging_windowProc;
    return platform::registerClass(wc);
}

LRESULT logging_windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case platform::WM_PAINT:
        if (logBuffer* shown = logging_currentLog())
            logview_paint(*shown, hwnd);
        else
            logview_paintEmpty(hwnd);
        // Set even after an empty paint, so the next logview_invalidate can ask for a repaint
        // again.
        paintDone = true;
        return 1;
    case platform::WM_PRINTCLIENT: {
        auto* request = reinterpret_cast<platform::printRequest*>(lParam);
        if (!request || !request->dc) return 0;
        logview_print(shownLogQuietly(), *request);
        return 1;
    }
    // Nothing is erased here because both paints fill the whole client area themselves.
    case platform::WM_ERASEBKGND:
        return 1;
    case logRecord:
        // A record is marked taken before it is handled; a null record still goes to the handler.
        if (lParam) loggingRecordTaken(reinterpret_cast<const uint8_t*>(lParam));
        logging_handleRecord(reinterpret_cast<uint8_t*>(lParam));
        return 1;
    case platform::WM_CREATE:
        // Each new log window starts with a fresh record count.
        loggingRecordsReset();
        return 0;
    case platform::WM_DESTROY: {
        // Records still on their way go with the window; their senders are no longer held back.
        platform::msg pending;
        while (platform::takePostedMessage(hwnd, logRecord, pending)) {
            auto* record = reinterpret_cast<uint8_t*>(pending.lParam);
            if (!record) continue;
            loggingRecordTaken(record);
            // These records are never handled, so their blocks are released here.
            fdkheap::release(record);
        }
        return 0;
    }
    default:
        return platform::defWindowProc(hwnd, message, wParam, lParam);
    }
}

LRESULT logview_attachWindow(NMHL_CREATE_CONTROL* notification) {
    if (!notification || !isLogviewElement(notification->element)) return 0;
    HWND window = logWindowHandle.load();
    if (!window) {
        window = platform::createWindow(0, className, u"",
                                        platform::WS_CHILD | platform::WS_VISIBLE | platform::WS_CLIPCHILDREN,
                                        0, 0, 0, 0, notification->parentWindow, nullptr);
        // Later attaches find this handle and re-parent the same window instead of creating
        // another.
        logWindowHandle = window;
    } else {
        // The engine places and shows an element's window on its box.
        platform::setParent(window, notification->parentWindow);
    }
    notification->outControlWindow = window;
    return 0;
}

LRESULT logview_detachWindow(NMHL_DESTROY_CONTROL* notification) {
    if (!notification || !isLogviewElement(notification->element)) return 0;
    HWND window = logWindowHandle.load();
    if (!window) {
        FDK_INTERNAL_ERROR();
        return 0;
    }
    if (notification->inoutControlWindow != window) FDK_INTERNAL_ERROR();
    // The window goes back as none and is hidden at the bottom of the z-order, so the next logview
    // element can take it again.
    notification->inoutControlWindow = nullptr;
    platform::setWindowPos(window, platform::HWND_BOTTOM, 0, 0, 0, 0, platform::SWP_HIDEWINDOW);
    return 0;
}

void logview_invalidate() {
    HWND window = logWindowHandle.load();
    // Between an invalidation and the paint that follows it, paintDone is false and further calls
    // do nothing.
    if (!window || !paintDone) return;
    platform::invalidateRect(window, nullptr, false);
    paintDone = false;
}

logBuffer* logging_currentLog() {
    if (logSelector == logSelectorTerminal) {
        if (!currentTerminal) {
            FDK_INTERNAL_ERROR();
            return nullptr;
        }
        return &currentTerminal->log;
    }
    if (logBuffer* log = serviceLogBySelector(logSelector)) return log;
    FDK_INTERNAL_ERROR();
    return nullptr;
}

void logging_setLogSelector(int32_t n) {
    logSelector = n;
}

void logview_clearCurrentLog() {
    logBuffer* shown = logging_currentLog();
    if (!shown) return;
    basicLog::freeLines(*shown);
    // A bottom of -1 makes the view follow the end once lines arrive again. The repaint is asked
    // for directly, without the throttle.
    shown->bottom = -1;
    if (HWND window = logWindowHandle.load()) platform::invalidateRect(window, nullptr, false);
}

void logging_appendToLog(logBuffer& buffer, const char* text) {
    logBuffer_append(buffer, text);
    if (isShownLog(buffer)) logview_invalidate();
}

void logging_connectionClosed(uint8_t* mac) {
    if (!mac) {
        FDK_INTERNAL_ERROR();
        return;
    }
    MAC key;
    // Only the first 6 bytes are read, and the block is released before the lookup, so every early
    // return below leaves no block behind.
    memcpy(key.bytes, mac, 6);
    fdkheap::release(mac);
    terminal* record = findTerminalByMac(key);
    if (!record) {
        FDK_INTERNAL_ERROR();
        return;
    }
    delete record->logConnection;
    record->logConnection = nullptr;
    if (!currentTerminal) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // The button is touched only while the panel shows this terminal's log.
    if (record != currentTerminal || logSelector != logSelectorTerminal) return;
    HELEMENT button = mainWindowElement("button#terminals_logStart");
    if (!button) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // The disabled flag is cleared, not set.
    HTMLayoutSetElementState(button, 0, STATE_DISABLED, true);
}

HELEMENT mainWindowElement(const char* selector) {
    HWND main = mainWindowHandle.load();
    HELEMENT root = nullptr;
    if (!main || HTMLayoutGetRootElement(main, &root) != HLDOM_OK || !root) return nullptr;
    HELEMENT found = nullptr;
    HTMLayoutSelectElements(
        root, selector,
        [](HELEMENT he, void* param) {
            *static_cast<HELEMENT*>(param) = he;
            // Returning true ends the search, so the first match is kept.
            return true;
        },
        &found);
    return found;
}

void logging_clearServiceLogs() {
    for (logBuffer& buffer : serviceLogs) {
        basicLog::freeLines(buffer);
        // After this, each emptied log follows its end again.
        buffer.bottom = -1;
    }
}
