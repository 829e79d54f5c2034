// One console per server: the running copy owns the instance mailslot and serves take-over requests
// from a copy that starts later (its user gets 30 seconds to refuse). It tells the asking copy that it
// gives way before it lets go of anything, handing it the mailslot's name with the word, and gives way
// only if that word reached the asking copy's reply mailslot, so that the two agree on the outcome
// whatever the timing and the name is never free for a third copy (takeOverRequest.h is the asking
// copy's half).
#pragma once

#include <atomic>

#include "mailslot.h"
#include "takeOverWords.h"

// The instance mailslot while this copy owns it.
extern std::atomic<platform::mailslot*> instanceMailslot;

// Starts the reader of take-over requests; false when the thread cannot start (logged). A request that
// this copy gives way to ends the program as an end signal does (requestProgramEnd); the mailslot's reader
// stays this copy's until instance_closeMailslot.
bool instance_startListener();
// Whether this copy gave way to another since its reader started: its person said OK or nothing within
// 30 seconds, or the program ended while a request was under way, and the asking copy was told so (it
// then takes over).
bool instance_gaveWay();
// Ends the threads of the hand-over, an open take-over question closed, and waits until they have ended;
// then lets the instance mailslot go. Given to another copy, the name stays that copy's, which makes its
// reader once the pipe handed over with the word closes here; otherwise the name is freed.
void instance_closeMailslot();
