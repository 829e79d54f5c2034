// One console per server: the running copy owns the instance mailslot and serves take-over requests
// from a copy that starts later (its user gets 30 seconds to refuse), and a starting copy asks the
// running one to give way, waiting up to 31 seconds in a small dialog for an answer. The two agree on
// the outcome whatever the timing: the running copy tells the asking one that it gives way before it
// frees anything, and gives way only if that word reached the asking copy's reply mailslot; the asking
// copy decides once (on the first word, at its 31 s, or as it leaves): it shuts its reply mailslot and
// then reads every word that came, so that a word sent later fails at its sender. Each asking copy's
// reply mailslot is its own, so an answer to a copy that went reaches no later one.
#pragma once

#include <atomic>
#include <string>

#include "mailslot.h"
#include "window.h"

inline constexpr char instanceMailslotName[] = "\\\\.\\mailslot\\FDKInstance";
// An asking copy's reply mailslot: this prefix and its reply id, of replyIdLength characters.
inline constexpr char replyMailslotPrefix[] = "\\\\.\\mailslot\\FDK_";
inline constexpr int replyIdLength = 11;

// The instance mailslot while this copy owns it.
extern std::atomic<platform::mailslot*> instanceMailslot;

// Starts the reader of take-over requests; false when the thread cannot start (logged). A request that
// this copy gives way to ends the program as an end signal does (requestProgramEnd); the mailslot stays
// this copy's until instance_closeMailslot.
bool instance_startListener();
// Whether this copy gave way to another since its reader started: its person said OK or nothing within
// 30 seconds, or the program ended while a request was under way, and the asking copy was told so (it
// then takes over).
bool instance_gaveWay();
// The second copy's take-over: true when this copy now owns the instance mailslot.
bool instance_askTakeOver();
// Ends the threads of the hand-over and then closes the instance mailslot: an open take-over question is
// closed (the asking copy takes the mailslot over once it is closed); this waits until they have ended.
void instance_closeMailslot();
// Writes the bytes to an existing mailslot; failures are logged.
bool writeMailslot(const char* name, const void* bytes, uint32_t count);
// A reply id of this copy's own: replyIdLength characters of [0-9a-z] drawn evenly from the system's
// random source (an id drawn from the time stayed the same for seconds, and a copy started after one
// that asked and went was answered in its place). Mailslot names are compared in lower case, so that
// upper case would add nothing; 11 characters keep the reply mailslot's socket path as long as the log
// pipe's, so that a take-over works in any installation folder the console runs in. Empty when the
// source fails (logged).
std::string instance_makeReplyId();
// The wait dialog of a starting copy while it is open, else null.
extern std::atomic<HWND> instanceWaitDialog;
