// The log window: one child window of the class "loggingCtrl" that every log line passes through. It
// stores the records that worker threads post to it (WM_APP+1), routes them to the terminals' logs and
// the four boot services' logs, and shows one of those buffers, chosen by the log selector. The pages
// host it inside their logview element; it is re-parented, never destroyed, when a page goes. UI
// thread only, apart from the senders of loggingRecord.h.
#pragma once

#include <cstdint>

#include "MAC.h"
#include "bootServices.h"
#include "htmlayout.h"
#include "logBuffer.h"
#include "window.h"

// Which buffer the window shows: the current terminal's log, or a boot service's by the selector the
// boot-service table gives it.
constexpr int32_t logSelectorTerminal = 0;
extern int32_t logSelector;

// The boot services' logs, by selector - 1.
extern logBuffer serviceLogs[bootServiceCount];
// The log of the boot service with that selector; null for any other selector.
logBuffer* serviceLogBySelector(int32_t selector);

// Registers "loggingCtrl"; false when it cannot be registered (the program then ends with code 2).
bool logging_registerClass();
LRESULT logging_windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The engine's create-control notification: a logview element gets the log window (created the first
// time, re-parented later). Returns 0.
LRESULT logview_attachWindow(NMHL_CREATE_CONTROL* notification);
// The destroy-control notification: the log window is kept and hidden. Returns 0.
LRESULT logview_detachWindow(NMHL_DESTROY_CONTROL* notification);

// Repaints once per completed paint, however many lines arrive between two paints.
void logview_invalidate();
// The buffer the selector names; null (an internal error report) without a current terminal for 0 or
// for a selector outside 0 to 4.
logBuffer* logging_currentLog();
void logging_setLogSelector(int32_t n);
// Whether the window shows this buffer (no report when it shows none).
bool isShownLog(const logBuffer& buffer);
// Empties the shown buffer and repaints at once.
void logview_clearCurrentLog();
// logBuffer_append, then a repaint when the buffer is the shown one.
void logging_appendToLog(logBuffer& buffer, const char* text);

// WM_APP+10: a terminal's log connection ended. Frees the MAC block and the terminal's connection
// record; the start button of the terminal log panel becomes usable again.
void logging_connectionClosed(uint8_t* mac);

// The first element of the main window's page that the selector finds; null without one.
HELEMENT mainWindowElement(const char* selector);

// Frees the lines of the four service logs (at the program's end).
void logging_clearServiceLogs();
