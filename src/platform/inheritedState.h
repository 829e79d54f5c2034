// What a launcher may hand the program that it cannot work with: standard descriptors closed (the next
// descriptors it opens would take their numbers, and what a child writes to them would go there) and
// SIGCHLD ignored (the kernel then collects the children itself, and their exit codes are lost).
#pragma once

namespace platform {

// Opens /dev/null onto each of the descriptors 0-2 that is closed and gives SIGCHLD its default action.
// Before anything opens a descriptor or starts a child: the program runs it before its constructors.
void repairInheritedState();

} // namespace platform
