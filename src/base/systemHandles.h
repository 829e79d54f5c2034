// Handles the program holds on system objects: its mailslots and the service manager.
#pragma once

#include "mailslot.h"
#include "serviceControl.h"

constexpr uint32_t mailslotMaxMessage = 128;

// Creates the reader of a mailslot (messages of at most 128 bytes; reads wait as long as the caller
// asks). Only this user's processes may write to it, and child processes do not inherit it.
// Failure: the error is logged with the name (and, for a name too long for its socket, the folder
// and the limit), `slot` becomes null, false, errno kept.
bool createMailslot(platform::mailslot*& slot, const char* name);

// Holds a service-manager or service handle.
class serviceHandle {
  public:
    platform::scHandle handle = nullptr;

    serviceHandle() = default;
    serviceHandle(const serviceHandle&) = delete;
    serviceHandle& operator=(const serviceHandle&) = delete;

    // Closes a held handle and clears it: nonzero when the close succeeded, 0 when it failed or
    // nothing was held.
    int close();
    void set(platform::scHandle h) { handle = h; }
    platform::scHandle get() const { return handle; }
};

// True when this user may administer services (the manager opens with administrative rights).
bool isAdministrator();
