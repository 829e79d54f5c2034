// One console per server: the running copy owns the instance mailslot and serves take-over requests
// from a copy that starts later (its user gets 30 seconds to refuse), and a starting copy asks the
// running one to give way, waiting up to 31 seconds in a small dialog.
#pragma once

#include <atomic>
#include <string>

#include "mailslot.h"
#include "window.h"

inline constexpr char instanceMailslotName[] = "\\\\.\\mailslot\\FDKInstance";

// The instance mailslot while this copy owns it.
extern std::atomic<platform::mailslot*> instanceMailslot;

// Starts the reader of take-over requests; false when the thread cannot start (logged). A request that
// this copy gives way to closes the instance mailslot and ends the program as an end signal does
// (requestProgramEnd).
bool instance_startListener();
// Whether this copy gave way to another since its reader started.
bool instance_gaveWay();
// The second copy's take-over: true when this copy now owns the instance mailslot.
bool instance_askTakeOver();
// Closes the instance mailslot and ends the threads of the hand-over: the reader closes the mailslot
// and ends, an open take-over question is closed (the asking copy then takes the mailslot over); this
// waits until they have ended.
void instance_closeMailslot();
// Writes the bytes to an existing mailslot; failures are logged.
bool writeMailslot(const char* name, const void* bytes, uint32_t count);
// rand() >> 4 after seeding with the time: "0" to "2047".
std::string instance_makeReplyId();
// The wait dialog of a starting copy while it is open, else null.
extern std::atomic<HWND> instanceWaitDialog;
