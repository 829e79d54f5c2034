// The outside tools running now (runChild), each the leader of a process group of its own. At the
// program's end they are stopped with their groups, so that no tool outlives the console and nobody
// waits for a result the ending program will not use. The record is a fixed table of lock-free atomics,
// so that a signal handler may read it too.
#pragma once

#include <sys/types.h>

namespace platform {

// Records a tool's group, after its fork and before it may run the program. False when the program's
// end was asked meanwhile: the caller lets it not run, and forgets it.
bool addRunningTool(pid_t group);
// Forgets it before its leader is collected: once this returns, the group is signalled no more.
void removeRunningTool(pid_t group);

// The program is ending (it sets the end, programEnd.h, if nothing did): every tool's group, and the
// tool itself, gets TERM, and KILL if the tool is still recorded after `graceMs`; a tool started later
// is refused or stopped at once. Returns once every tool has gone or has been killed.
void stopRunningTools(int graceMs = 2000);
// The same at once, from a signal handler (async-signal-safe): KILL to every recorded group and tool.
// The end has come before (the first signal set it), so no tool starts after.
void killRunningTools();

} // namespace platform
