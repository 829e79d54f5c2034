/*
 * Creates the program's mailslot reader, closes service handles, and tests for
 * service-administration rights by opening the service manager.
 */
#include "systemHandles.h"

#include <cerrno>
#include <string>

#include "nameTooLong.h"
#include "programLog.h"

bool createMailslot(platform::mailslot*& slot, const char* name) {
    slot = platform::mailslotCreate(name, mailslotMaxMessage);
    if (slot) return true;
    // errno is saved first because building the reason text and logging may overwrite it; it is
    // put back before returning so the caller still sees the creation error.
    int error = errno;
    std::string reason;
    if (error == ENAMETOOLONG) reason = ": " + nameTooLongReason(name, platform::mailslotNameExcess(name));
    reportError("ERROR", "fileio", 274, "Failed to create mailslot \"%s\". Error %d%s", name ? name : "", error,
                reason.c_str());
    errno = error;
    return false;
}

int serviceHandle::close() {
    if (!handle) return 0;
    int result = platform::closeServiceHandle(handle) ? 1 : 0;
    // Cleared even when the close failed, so a second call returns 0.
    handle = nullptr;
    return result;
}

bool isAdministrator() {
    platform::scHandle manager = platform::openServiceManager(platform::SC_MANAGER_QUERY_LOCK_STATUS |
                                                              platform::SC_MANAGER_MODIFY_BOOT_CONFIG);
    if (!manager) return false;
    platform::closeServiceHandle(manager);
    return true;
}
