/*
 * Builds the internal-error message, widens it from UTF-8 to UTF-16, and shows it as a
 * Retry/Cancel box. Cancel asks the platform to end the program.
 */
#include "internalErrorBox.h"

#include "desktop.h"
#include "lastError.h"
#include "textConversions.h"
#include "window.h"

#include <cstdio>
#include <cstring>
#include <string>

bool internalErrorBox(const char* sourceFile, int line, const char* function) {
    // The last error is taken first, before formatting and conversion can overwrite it.
    uint32_t error = platform::lastError();
    // snprintf cuts a longer message off at 1023 bytes.
    char text[1024];
    std::snprintf(text, sizeof text,
                  "INTERNAL ERROR\nFile: %s\nLine: %d\nFunction: %s\nError: %u\n"
                  "Please, report this information to Norvex tech support: %s.\n"
                  "We recommend you to press \"Cancel\" and restart application.",
                  sourceFile ? sourceFile : "", line, function ? function : "", unsigned(error),
                  internalErrorSupportContact);

    std::u16string wide;
    for (size_t i = 0, n = std::strlen(text); i < n;) {
        char16_t unit = u'?';
        // A byte that fails to decode becomes '?' and advances by one, so the loop always moves
        // forward.
        int used = utf8DecodeChar(text + i, n - i, &unit);
        wide += used > 0 ? unit : u'?';
        i += used > 0 ? size_t(used) : 1;
    }

    // Before the main window exists the box has no owner.
    HWND owner = platform::findWindow(u"FleetdeskMain", nullptr);
    int answer = platform::messageBox(owner, wide, u"INTERNAL ERROR",
                                      platform::MB_RETRYCANCEL | platform::MB_ICONERROR);
    if (answer == platform::IDRETRY) return true;
    platform::requestExit(internalErrorExitCode);
    return false;
}
