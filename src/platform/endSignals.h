// Hang-up, Ctrl+C and TERM as a request to end: the program ends its own way, as when its user ends
// it, instead of wherever the signal finds it. The handler only writes the signal's number to a pipe;
// a thread of its own reads it and hands the first one to the program. One end often reaches the
// program more than once (a closed terminal hangs up its whole job, and the script that started the
// program passes the end on as TERM): a signal within `sameEndMs` of the first is the same end. One that
// comes later ends the program at once by the action that was there before (the signal's own, or the
// handler that removes the desktop's files, window.h), after killing the outside tools still running
// (runningTools.h).
#pragma once

#include <functional>

namespace platform {

// How long after the first signal another is the same end: the hang-up of a closed terminal, the one
// its shell passes on and the script's TERM come within a few hundred milliseconds of one another on a
// loaded machine; a person who sends a second signal because the first seems to do nothing does so
// seconds later.
constexpr int kSameEndMs = 2000;

// Takes the three signals (each one the program does not ignore; one blocked is unblocked, since the
// program would otherwise never see it) and calls `onEnd` with the first that comes, once, on the
// handling thread. False when the pipe or the thread cannot be had.
bool handleEndSignals(std::function<void(int signal)> onEnd, int sameEndMs = kSameEndMs);
// Gives the signals their earlier actions back and ends the thread. The signal that asked the program
// to end, 0 for none: the program raises it again once it has ended its own way, so that whoever
// started it sees it ended by that signal.
int stopHandlingEndSignals();

} // namespace platform
