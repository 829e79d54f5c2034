// Child processes: outside programs started by absolute path with an argument vector (never a shell
// line), their standard input and output on descriptors the caller chooses, and nothing else
// inherited. Each child leads a process group of its own, so that a time-out ends the helpers it
// started too.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// A pipe whose two ends are close-on-exec: fds[0] reads, fds[1] writes.
bool makePipe(int fds[2]);

struct childSpec {
    std::string program;                  // absolute path
    std::vector<std::string> args;        // argv[1] onwards; argv[0] is the program's path
    std::vector<std::string> environment; // "NAME=value" entries: the child's whole environment
    // Descriptors that become the child's 0, 1 and 2; -1 gives /dev/null. One descriptor may serve
    // both output and error.
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    // A session of its own instead of a process group, for a program that outlives the console.
    bool ownSession = false;
};

// This process's own environment, for a child that must see what the console sees.
std::vector<std::string> inheritedEnvironment();

// The environment of an outside tool: the system's program folders as PATH, the C locale, and the
// given extra entries.
std::vector<std::string> toolEnvironment(const std::vector<std::string>& extra = {});

// The first absolute folder of `folders` holding an executable file `name`; a name with a '/' must be
// an absolute path to an executable. Empty when none is found.
std::string findProgram(const std::string& name, const std::vector<std::string>& folders);
// The absolute entries of this process's PATH (empty and relative entries are left out).
std::vector<std::string> searchPathFolders();

// Starts the child with default signal handling, an empty signal mask and the descriptor limit the
// process had before it raised its own (descriptorLimit.h). It gets descriptors 0-2 and no other; a start
// that cannot close the others fails. Its pid, or -1 (errno).
pid_t startChild(const childSpec& spec);

// Waits up to `timeoutMs` of real time (negative: without limit) for the child to end and collects
// it. True when it ended: `exitCode` is its exit status, or 128 plus the signal that ended it, or -1
// when it was no longer there to collect (with SIGCHLD ignored the kernel collects children itself).
bool waitChild(pid_t pid, int timeoutMs, int& exitCode);
// Signals the child's process group and the child itself (which may have left that group). Only for a
// child not yet collected: until then its number is its own.
bool signalChild(pid_t pid, int signal);
// Lets the child run on its own; a thread waits for it, so that it leaves no zombie behind.
void releaseChild(pid_t pid);
// Ends the threads that wait for released children and waits for them (the program's end); a child
// still running then is no longer waited for.
void endChildReapers();

struct childResult {
    bool started = false;
    bool finished = false; // ended within the time-out (else it was killed)
    int exitCode = -1;     // as waitChild gives it
    std::string output;    // standard output and error together, at most the asked size
    bool succeeded() const { return finished && exitCode == 0; }
};

// Runs the child to its end with standard input from /dev/null and its output collected. The result is
// the child's own end: then the output the pipe holds is taken, without waiting for other processes
// that hold it, and whatever the child left running in its process group is killed (a process that
// left the group, a daemon, is no part of the result and may outlive it). A child that outlives
// `timeoutMs` of real time is killed with its group (and by its own number, should it have left the
// group), and that is a failure. While it runs its group is
// recorded, so that the program's end stops it (runningTools.h); once the end has stopped the tools, none
// is started (`started` stays false).
childResult runChild(const childSpec& spec, int timeoutMs, size_t maxOutput = 64 * 1024);

} // namespace platform
