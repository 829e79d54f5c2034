// The program's end: one for the whole process, set once by whatever ends the program (an end signal,
// the main window's loop ending) and watched by every wait of the program beside what that wait is
// for. A wait the end cuts short gives up quietly: that is no error, and nothing is logged for it. A
// program started anew in the same process (as tests do) resets it at its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <poll.h>
#include <signal.h>

namespace platform {

// Sets the end (again: nothing more). Every wait that watches it gives up; the wakes of onProgramEnd run.
void endProgram();
// Whether the end has come.
bool programEnding();
// Readable from endProgram until resetProgramEnd: a wait on descriptors polls it beside its own.
int programEndDescriptor();
// A program starts: its end has not come.
void resetProgramEnd();

// For a wait on a condition variable: `wake` runs once the end comes (at once for an end that came
// before), and must notify the variable under its lock, so that a waiter that checks programEnding() in
// its condition cannot miss it. Registered for the rest of the process: for waits of objects that live
// as long.
void onProgramEnd(std::function<void()> wake);

// poll() beside the end, for at most `timeoutMs` (INFINITE_WAIT of clock.h: no limit), restarted with
// the time left after a signal; `mask` as ppoll's. Returns the number of ready descriptors, 0 when the
// time ran out, or -1 with errno ECANCELED once the end has come (or poll's own error).
int pollUntilEnd(pollfd* fds, size_t count, uint32_t timeoutMs, const sigset_t* mask = nullptr);

// Waits `ms` on the platform clock, or until the end or `stop` (checked when wakeProgramPauses is
// called) holds. True when the whole time passed, false when it was cut short.
bool pauseUntilEnd(uint32_t ms, const std::function<bool()>& stop = nullptr);
// The same for a wait that serves the end itself, which the end does not cut: only `stop` does.
bool pauseWhile(uint32_t ms, const std::function<bool()>& stop);
// Lets pauses look at their `stop` again (whoever changes what a pause's `stop` reads calls it).
void wakeProgramPauses();

} // namespace platform
