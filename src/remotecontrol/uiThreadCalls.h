// Work that a session's pipe reader hands to the UI thread: every window, box and dialog of a session,
// and every use of a terminal record, runs there, while the reader waits for the result.
#pragma once

#include <functional>

// Makes the receiving window on the calling thread, which is the UI thread from then on (again after
// the window has gone). False when it cannot be made.
bool prepareUiThreadCalls();
// On the UI thread at the program's end: the receiving window goes, and every call, those already
// waiting included, answers false at once.
void endUiThreadCalls();
// Runs `call` on the UI thread and returns its result; false when there is no UI thread any more.
// Called on the UI thread itself, it runs at once.
bool callOnUiThread(const std::function<bool()>& call);
