// What the demonstration's run waits on, in one place: its three end signals (HUP, INT and TERM, each
// one not ignored as the program started) are held back and read from a signalfd, and each process it
// starts is known by a pidfd, so that no signal lands in the middle of a step and none is lost, and no
// process id is signalled once its process has gone.
// The first signal begins the end. While the run still starts, the step under way is given that signal
// too (a person's Ctrl+C ends a start at once, and the services' start ends between two services). Once
// the end is under way, a signal within two seconds of its start is that same end (a closed terminal
// hangs up the whole job, and the shell that owned it may pass on another); a later one hurries it: the
// step or helper under way gets TERM, and KILL should it still run two seconds later, unless it is one
// that no signal may cut short, and whatever the end still waits for is given up at once.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace demorun {

// How a child runs beside the run.
enum class childKind {
    step,       // a step of the start: in the run's process group, like a command in a script's foreground
    whole,      // a step that no signal of the run cuts short (it makes what the end removes, and says what
                // only once it is done): in the run's group, never signalled by the run
    background, // the console and the simulated terminals: in the run's group, input from /dev/null
    helper,     // a helper of the end: a session of its own, so that a signal to the run's group is the
                // run's to judge; none sent to that group before its session began reaches it
};

// Where a child's standard output or error goes.
enum class output { inherited, discarded, captured };

// A process this run started; `pidfd` stays open until it is collected.
struct child {
    pid_t pid = -1;
    int pidfd = -1;
    int said = -1; // the read end of its captured output
    std::string output;
    childKind kind = childKind::step;
    bool collected = false;
    int status = -1; // its exit status, or 128 plus the signal that ended it
};

// Milliseconds of the monotonic clock.
int64_t nowMs();

// Writes "demo-console: <text>" on the error output; a failed write is no reason to stop the end.
void say(const std::string& text);
// Writes the text as it is on the error output, waiting half a second at most for its reader: a line
// the reader does not take then is dropped, so that no full pipe or held terminal holds the run.
void tell(const std::string& line);
// The text of a plain file; empty for anything else (a pipe put there holds nothing), and empty or cut
// short where a read fails (a process's file under /proc once it has gone): read without a stream, which
// would throw there. The installation's folder may be another user's.
std::string plainFileText(const std::string& path);
// The kernel's name of a process of ours that was not collected yet.
std::string commandOf(pid_t pid);

class supervision {
  public:
    // Takes the signals: false (with errno) when the signalfd cannot be had.
    bool takeSignals();

    // The end begins without a signal (the console ended, or a step failed).
    void beginEnd();
    bool ending() const { return endStartMs >= 0; }
    // The signal that began the end, 0 for none.
    int endSignal() const { return firstSignal; }
    bool hurried() const { return hurry; }

    // Starts `argv` (found on PATH when it has no '/') with the environment given added to the run's, and
    // returns once it runs that program. False, said, when it cannot be started.
    bool start(child& c, childKind kind, const std::vector<std::string>& argv, output out = output::inherited,
               output errors = output::inherited, const std::vector<std::string>& environment = {});
    // Starts and waits for a step or helper: its status (127 when it could not be started).
    int run(child& c, childKind kind, const std::vector<std::string>& argv, output out = output::inherited,
            output errors = output::inherited);
    // Waits for the child's end, reading its captured output and the signals meanwhile; its status.
    int waitFor(child& c);
    // Whether the child still runs (no wait).
    bool running(const child& c) const;
    // Sends the child the signal, unless it was collected.
    void signal(const child& c, int sig) const;
    // Collects a child that has ended, or waits for it (one that was killed).
    void collect(child& c);

    // Waits until every process of `pidfds` has ended (-1 entries, those collected, are left out: with
    // none left it returns at once), `deadlineMs` (of nowMs) passes, or the end is hurried; the start's
    // waits (before the end) also give up once the end begins. True when all ended.
    bool waitEnded(const std::vector<int>& pidfds, int64_t deadlineMs);
    // Pauses `ms`, reading the signals; false when the end began (before it) or was hurried meanwhile.
    bool pause(int ms);

  private:
    void readSignals();
    void readOutput(child& c, bool last);
    bool watch(std::vector<int> pidfds, int64_t deadlineMs);

    sigset_t taken{};
    sigset_t defaults{}; // what a child gets back: the signals taken, and SIGPIPE, which the run ignores
    int signals = -1;
    int firstSignal = 0;
    int64_t endStartMs = -1;
    bool hurry = false;
    child* step = nullptr; // the step or helper under way
    childKind stepKind = childKind::step;
    int64_t killStepAtMs = -1; // when the step under way, hurried, is killed
};

} // namespace demorun
