// Hang-up, Ctrl+C and TERM as a request to end: the program ends its own way, as when its user ends
// it, instead of wherever the signal finds it. The handler only writes the signal's number to a pipe;
// a thread of its own reads it and hands the first one to the program. A second signal ends the program
// at once by the action that was there before (the signal's own, or the handler that removes the
// desktop's files, window.h).
#pragma once

#include <functional>

namespace platform {

// Takes the three signals (each one the program does not ignore) and calls `onEnd` with the first that
// comes, once, on the handling thread. False when the pipe or the thread cannot be had.
bool handleEndSignals(std::function<void(int signal)> onEnd);
// Gives the signals their earlier actions back and ends the thread. The signal that asked the program
// to end, 0 for none: the program raises it again once it has ended its own way, so that whoever
// started it sees it ended by that signal.
int stopHandlingEndSignals();

} // namespace platform
