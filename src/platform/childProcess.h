// Child processes: finding a program named without a folder, starting it with an argument vector (never
// through a shell) and chosen standard streams, and waiting for it or letting it run on its own.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

// The child's standard streams: descriptors of the caller, which the child gets as 0, 1 and 2; -1 keeps
// the caller's own stream. The caller still owns and closes its descriptors.
struct childStreams {
    int input = -1;
    int output = -1;
    int error = -1;
};

// The absolute path of the program `name` (a name without '/'): the first executable file of that name
// in `firstFolders`, then in the absolute folders of PATH. Empty and relative PATH entries are skipped,
// so a program is never taken from the current folder. Empty when there is none.
std::string findProgram(std::string_view name, const std::vector<std::string>& firstFolders);

// Starts the program at the absolute `path` with `args` (args[0] is the name it sees), the caller's
// environment and current folder. The child inherits nothing but its three standard streams: every
// other descriptor is closed in it. Returns its process id, or -1 with errno set.
pid_t startChild(const std::string& path, const std::vector<std::string>& args, const childStreams& streams);

// Waits until the child ends: its exit code, or -1 when a signal ended it or it cannot be waited for.
int waitChild(pid_t pid);

// Lets the child run on its own; a thread waits for it, so that it leaves no zombie behind.
void releaseChild(pid_t pid);

} // namespace platform
