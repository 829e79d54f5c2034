#include "settingNotStored.h"

#include <cerrno>
#include <cstring>

#include "programLog.h"

void logSettingNotStored(const char* module, int line, const char* what, int error) {
    if (error == ECANCELED) return;
    // A lock wait that ran out is no fault of the system: say who is in the way.
    const char* cause =
        error == ETIMEDOUT ? "another writer holds the registry hive's lock" : strerrordesc_np(error);
    if (!cause) cause = "unknown error";
    reportError("ERROR", module, line, "%s not stored: %s (errno %d).", what, cause, error);
}
