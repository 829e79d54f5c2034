// Runs a test command and fails the test when it leaves a process of its own running. ctest waits for
// every process that holds the test's output, so one left behind holds the whole run, and one left
// running may disturb the tests after it.
//
//   fdk_leftovers <command> [argument...]
//
// It makes itself the subreaper of everything the command starts: a process whose parent ends comes to
// it rather than to init, so every process the test started stays below it, whatever session or group
// it moved to. It reaps each such orphan at once, as init would: a zombie left to it would look alive
// to a test that looks for the process. Once the command's own process has ended, what still runs below
// gets a short while to end (a process the test ended as it ended); what runs on is named (pid and
// command line), ended (TERM, KILL after 2 s) and fails the test. Otherwise the status is the command's:
// 77, skipped, stays 77, and a command ended by a signal ends this program by the same signal. TERM, INT
// and HUP are passed on to the command. An error output whose reader has gone (ctest ended) does not end
// it: what is left is still ended and fails the test, unnamed.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How long what still runs when the command has ended may take to end by itself.
constexpr std::chrono::milliseconds endingGrace{2000};
// How long a process named as left over has to end on TERM before it is killed.
constexpr std::chrono::milliseconds termGrace{2000};

volatile sig_atomic_t commandPid = 0;

void passOn(int signal) {
    if (commandPid > 0) kill(commandPid, signal);
}

std::string readFile(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    close(fd);
    return text;
}

// The state in a stat line, and the parent after it in `parent`: they follow its last ')', as the name
// before may hold any character. 0 when there is none (the process or thread has gone).
char stateIn(const std::string& stat, int* parent = nullptr) {
    size_t close = stat.rfind(')');
    char state;
    int parentRead;
    if (close == std::string::npos || sscanf(stat.c_str() + close + 1, " %c %d", &state, &parentRead) != 2) return 0;
    if (parent) *parent = parentRead;
    return state;
}

bool ended(char state) { return state == 'Z' || state == 'X'; }

// A thread of `pid` that has not ended, or 0. A process whose main thread has ended says Z in its stat
// as a zombie does, yet runs on as long as another of its threads does.
pid_t liveThread(pid_t pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (!folder) return 0;
    pid_t live = 0;
    while (dirent* entry = readdir(folder)) {
        char* end;
        long tid = strtol(entry->d_name, &end, 10);
        if (*end || tid <= 0) continue;
        char state = stateIn(readFile(tasks + "/" + entry->d_name + "/stat"));
        if (state && !ended(state)) {
            live = pid_t(tid);
            break;
        }
    }
    closedir(folder);
    return live;
}

// Every process below this one that has not ended, from /proc.
std::vector<pid_t> runningBelow() {
    std::map<pid_t, std::vector<pid_t>> children;
    DIR* proc = opendir("/proc");
    if (!proc) return {};
    while (dirent* entry = readdir(proc)) {
        char* end;
        long pid = strtol(entry->d_name, &end, 10);
        if (*end || pid <= 0) continue;
        int parent;
        char state = stateIn(readFile("/proc/" + std::to_string(pid) + "/stat"), &parent);
        if (state && (!ended(state) || liveThread(pid_t(pid)))) children[parent].push_back(pid_t(pid));
    }
    closedir(proc);
    std::vector<pid_t> below;
    std::vector<pid_t> next{getpid()};
    while (!next.empty()) {
        pid_t pid = next.back();
        next.pop_back();
        for (pid_t child : children[pid]) {
            below.push_back(child);
            next.push_back(child);
        }
    }
    return below;
}

// A process whose main thread has ended shows its command line only through a thread that runs.
std::string commandLine(pid_t pid) {
    std::string line = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    if (line.empty())
        if (pid_t thread = liveThread(pid))
            line = readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/cmdline");
    while (!line.empty() && line.back() == '\0') line.pop_back();
    for (char& c : line)
        if (c == '\0') c = ' ';
    if (line.empty()) {
        line = readFile("/proc/" + std::to_string(pid) + "/comm");
        while (!line.empty() && line.back() == '\n') line.pop_back();
        line = "[" + line + "]";
    }
    return line;
}

void reapEnded() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Reaps what ends until nothing runs below or `deadline` passes; whether nothing runs below. An orphan's
// end wakes it at once; one that is not this program's child is looked for every few milliseconds.
bool noneRunsBy(Clock::time_point deadline) {
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    for (;;) {
        reapEnded();
        if (runningBelow().empty()) return true;
        auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        auto wait = std::min<Clock::duration>(left, std::chrono::milliseconds(10));
        timespec limit{0, long(std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count())};
        sigtimedwait(&childEnded, nullptr, &limit);
    }
}

// Names what runs below and ends it: TERM (and CONT, for one that was stopped), then KILL to whatever
// still runs below after termGrace, until nothing does.
size_t endLeftovers() {
    std::vector<pid_t> left = runningBelow();
    for (pid_t pid : left) fprintf(stderr, "fdk_leftovers: left running: pid %d: %s\n", int(pid), commandLine(pid).c_str());
    for (pid_t pid : left) {
        kill(pid, SIGTERM);
        kill(pid, SIGCONT);
    }
    while (!noneRunsBy(Clock::now() + termGrace))
        for (pid_t pid : runningBelow()) kill(pid, SIGKILL);
    return left.size();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: fdk_leftovers <command> [argument...]\n");
        return 2;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        perror("fdk_leftovers: prctl(PR_SET_CHILD_SUBREAPER)");
        return 1;
    }
    // SIGCHLD stays blocked for noneRunsBy's wait; the signals passed on are blocked until the command's
    // pid is known.
    sigset_t blocked, original;
    sigemptyset(&blocked);
    for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&blocked, signal);
    sigprocmask(SIG_BLOCK, &blocked, &original);
    pid_t self = getpid();
    pid_t command = fork();
    if (command < 0) {
        perror("fdk_leftovers: fork");
        return 1;
    }
    if (command == 0) {
        // A test that ctest ends at its time limit ends with this program, as it would without it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != self) _exit(1);
        sigprocmask(SIG_SETMASK, &original, nullptr);
        execvp(argv[1], argv + 1);
        fprintf(stderr, "fdk_leftovers: cannot run %s: %s\n", argv[1], strerror(errno));
        _exit(127);
    }
    commandPid = command;
    // A write to an error output whose reader has gone fails rather than ending this program before it
    // has ended what is left. The command keeps the SIGPIPE it was given.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = passOn;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    sigset_t passedOn;
    sigemptyset(&passedOn);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&passedOn, signal);
    sigprocmask(SIG_UNBLOCK, &passedOn, nullptr);

    // Reaps every process that ends below until the command's own ends; the command's pid is forgotten
    // before it is reaped, so that nothing is passed on to a pid used again.
    int status = 0;
    for (;;) {
        siginfo_t ended{};
        if (waitid(P_ALL, 0, &ended, WEXITED | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            perror("fdk_leftovers: waitid");
            return 1;
        }
        if (ended.si_pid == command) commandPid = 0;
        waitpid(ended.si_pid, ended.si_pid == command ? &status : nullptr, 0);
        if (ended.si_pid == command) break;
    }

    size_t left = noneRunsBy(Clock::now() + endingGrace) ? 0 : endLeftovers();
    if (left > 0) {
        fprintf(stderr, "fdk_leftovers: the test fails: it left %zu process%s running\n", left, left == 1 ? "" : "es");
        if (WIFSIGNALED(status) || WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 77) return 1;
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        // Ended as the command was, so that ctest reports the signal; without a core of this program.
        int signal = WTERMSIG(status);
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        ::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        raise(signal);
        return 128 + signal;
    }
    return WEXITSTATUS(status);
}
