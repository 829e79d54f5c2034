// Hang-up, Ctrl+C and TERM as a request to end: the program ends its own way, as when its user ends
// it, instead of wherever the signal finds it. The handler only writes the signal's number to a pipe;
// a thread of its own reads it and hands the first one to the program. One end often reaches the
// program more than once (a closed terminal hangs up its whole job, and the script that started the
// program passes the end on as TERM): a signal within `sameEndMs` of the first is the same end. One that
// comes later ends the program at once by the action that was there before (the signal's own, or the
// handler that removes the desktop's files, window.h), after killing the outside tools still running
// (runningTools.h).
//
// The handling thread takes the signals only while it waits, and every other thread holds them back
// (but the desktop's listener, which takes them while it waits too, window.h). A signal that any thread
// may take wherever it is can come where a sanitizer does not hand it on: ThreadSanitizer defers it to
// the thread's next intercepted call, and loses one that comes while it sets up the thread's own signal
// state, at the thread's first wait.
#pragma once

#include <csignal>
#include <functional>

namespace platform {

// How long after the first signal another is the same end: the hang-up of a closed terminal, the one
// its shell passes on and the script's TERM come within a few hundred milliseconds of one another on a
// loaded machine; a person who sends a second signal because the first seems to do nothing does so
// seconds later.
constexpr int kSameEndMs = 2000;

// Holds the three signals back (each one the program does not ignore) in the calling thread and the
// threads it starts from now on. A program that starts threads before it handles the signals calls this
// first, before any thread; the signals then wait until the handling takes them.
void holdEndSignals();
// The calling thread's signal mask without the three: the mask of a wait that takes them.
sigset_t endSignalsLetThrough();
// Takes the three signals (each one the program does not ignore; one blocked or held back is let
// through to the handling thread, since the program would otherwise never see it) and calls `onEnd`
// with the first that comes, once, on the handling thread (later signals wait while it runs). The
// calling thread and those it starts from now on hold them back. False when the pipe or the thread cannot be
// had: the calling thread then takes them again by their earlier actions.
bool handleEndSignals(std::function<void(int signal)> onEnd, int sameEndMs = kSameEndMs);
// Gives the signals their earlier actions back, ends the thread and lets the calling thread (the one
// that started the handling) take them again. The signal that asked the program to end, 0 for none:
// the program raises it again once it has ended its own way, so that whoever started it sees it ended
// by that signal.
int stopHandlingEndSignals();

} // namespace platform
