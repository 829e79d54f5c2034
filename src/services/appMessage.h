// The application messages (WM_APP + n) that worker threads and the event handlers send to the main
// window, and the windows they go to. They live here, below the windows, because the workers of this
// layer (the Listener, the announce listener, the terminal log threads) send them.
#pragma once

#include <atomic>

#include "window.h"

enum appMessage : UINT {
    listenerDied = platform::WM_APP + 0,                 // the Listener cannot serve its pipe
    logRecord = platform::WM_APP + 1,                    // a log record, posted to the log window
    templatesListChanged = platform::WM_APP + 2,         // drop handler
    screensChanged = platform::WM_APP + 3,               // drop handler
    screensRebuild = platform::WM_APP + 5,               // drop handler
    templatesMarksChanged = platform::WM_APP + 6,        // nobody sends it
    screensRebuildCurrentMonitor = platform::WM_APP + 7, // drop refused on a hidden screen
    deleteTemplateSourceDeferred = platform::WM_APP + 8,
    deleteConnectionSourceDeferred = platform::WM_APP + 9,
    logConnectionEnded = platform::WM_APP + 10, // lParam: a 6-byte MAC block the receiver frees
    terminalNotice = platform::WM_APP + 11,     // lParam: a 6-byte MAC block the receiver frees
    takeOverReplyCame = platform::WM_APP + 15,  // to a second copy's wait dialog: a word came to its reply mailslot
    endRequested = platform::WM_APP + 16,       // the program is to end (a signal): the window closes
};

// The main window while it exists, else null; set by the window itself, read by the worker threads
// that send it application messages.
extern std::atomic<HWND> mainWindowHandle;
