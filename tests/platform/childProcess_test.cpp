// Child processes: what a started program gets (arguments, environment, standard descriptors and
// nothing else), what the caller gets back (exit codes, output), and time-outs that end the whole
// process group.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "childProcess.h"
#include "descriptorLimit.h"
#include "helperProcess.h"
#include "inheritedState.h"
#include "testsupport.h"
#include "waitUntil.h"

using namespace platform;

namespace {

childSpec shell(const std::string& script, std::vector<std::string> env = toolEnvironment()) {
    childSpec s;
    s.program = "/bin/sh";
    s.args = {"-c", script};
    s.environment = std::move(env);
    return s;
}

using fdktest::helperExitCode;
using fdktest::processEnded;

// The time-out of a tool that ends by itself at once: as long as a test waits for anything to come, so
// that only a tool that hangs meets it.
const int mustEnd = int(fdktest::arrival.count());

// Makes the system call `number` fail with `error` in this process and all it starts, as a container's
// profile or an older kernel does. False when the kernel takes no such filter.
bool refuseSystemCall(long number, int error) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (__u32(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{sizeof filter / sizeof filter[0], filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

int envNumber(const char* name) {
    const char* v = getenv(name);
    return v ? atoi(v) : -1;
}

TEST(ChildProcess, ExitCodesOutputAndArguments) {
    struct row {
        const char* script;
        int exitCode;
        const char* output;
    } rows[] = {
        {"echo out; echo err >&2; exit 0", 0, "out\nerr\n"},
        {"printf '%s|' \"$0\" x; exit 3", 3, "/bin/sh|x|"},
        {"kill -TERM $$", 128 + SIGTERM, ""},
        {"read line; echo \"[$line]\"", 0, "[]\n"}, // standard input is /dev/null
    };
    for (auto& r : rows) {
        childResult res = runChild(shell(r.script), mustEnd);
        EXPECT_TRUE(res.started) << r.script;
        EXPECT_TRUE(res.finished) << r.script;
        EXPECT_EQ(r.exitCode, res.exitCode) << r.script;
        EXPECT_EQ(r.output, res.output) << r.script;
        EXPECT_EQ(r.exitCode == 0, res.succeeded()) << r.script;
    }
    // The argument vector reaches the program unchanged: no shell splits or expands it.
    childSpec printf;
    printf.program = "/usr/bin/printf";
    printf.args = {"<%s>", "a b", "$HOME", "\"q\"", "*"};
    EXPECT_EQ("<a b><$HOME><\"q\"><*>", runChild(printf, mustEnd).output);

    EXPECT_FALSE(runChild(shell("exit 0"), mustEnd).output.size());
    childSpec relative = shell("exit 0");
    relative.program = "sh";
    EXPECT_FALSE(runChild(relative, mustEnd).started);
    childSpec missing = shell("exit 0");
    missing.program = "/nonexistent/tool";
    EXPECT_FALSE(runChild(missing, mustEnd).started);
}

TEST(ChildProcess, TheChildInheritsNoDescriptorEnvironmentOrIgnoredSignal) {
    // A descriptor the program opened without close-on-exec, at a known number.
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(77, dup2(fd, 77));
    close(fd);
    setenv("FDK_CHILD_TEST_SECRET", "x", 1);
    void (*old)(int) = signal(SIGPIPE, SIG_IGN);

    childResult r = runChild(shell("ls /proc/$$/fd | sort -n | tr '\\n' ' '; env | sort | tr '\\n' ' '; "
                                   "kill -PIPE $$"),
                             mustEnd);
    signal(SIGPIPE, old);
    close(77);
    unsetenv("FDK_CHILD_TEST_SECRET");
    EXPECT_EQ(128 + SIGPIPE, r.exitCode);
    EXPECT_EQ(0u, r.output.find("0 1 2 ")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("77")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("FDK_CHILD_TEST_SECRET")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("LC_ALL=C")) << r.output;
}

TEST(ChildProcess, PipesBothWaysForAProgramThatRunsAlongside) {
    int in[2], out[2];
    ASSERT_TRUE(makePipe(in));
    ASSERT_TRUE(makePipe(out));
    childSpec cat;
    cat.program = "/bin/sh";
    cat.args = {"-c", "cat; echo done >&2"};
    cat.stdinFd = in[0];
    cat.stdoutFd = out[1];
    cat.stderrFd = out[1];
    pid_t pid = startChild(cat);
    close(in[0]);
    close(out[1]);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(3, write(in[1], "abc", 3));
    close(in[1]);
    std::string got;
    char b[64];
    ssize_t n;
    while ((n = read(out[0], b, sizeof b)) > 0)
        got.append(b, size_t(n));
    close(out[0]);
    int code = -1;
    ASSERT_TRUE(waitChild(pid, mustEnd, code));
    EXPECT_EQ(0, code);
    EXPECT_EQ("abcdone\n", got);
}

// A time-out ends the tool, what it started in its group, and the tool itself where it left its group;
// the result comes soon after the limit, not when the tool would have ended by itself (ten minutes on).
// Each script notes a process id once its case is set up (the helper started, the group left); a run
// whose limit passed before that is tried again with a longer limit, so the case is always checked as it
// says. What is not ended writes its mark a minute after its note: later than any kill takes.
TEST(ChildProcess, ATimeOutEndsTheChildAndWhatItStarted) {
    struct row {
        const char* what;
        const char* script; // $0: the notes' path
    } rows[] = {
        {"a helper in the tool's group",
         "sh -c 'echo $$ > \"$0.noted\"; sleep 60; touch \"$0.late\"' \"$0\" & sleep 600"},
        {"the tool left its group",
         "exec perl -e 'setpgrp(0, getpgrp(getppid())) or exit 9; open(my $f, \">\", \"$ARGV[0].noted\"); "
         "print $f $$; close $f; sleep 60; open($f, \">\", \"$ARGV[0].late\"); sleep 540' \"$0\""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fdktest::TempDir dir;
        std::string notes = dir.file("notes");
        childSpec tool = shell(r.script);
        tool.args.push_back(notes);
        childResult res;
        int limitMs = 300;
        std::chrono::steady_clock::duration took{};
        for (;; limitMs *= 2) {
            auto start = std::chrono::steady_clock::now();
            res = runChild(tool, limitMs);
            took = std::chrono::steady_clock::now() - start;
            if (!fdktest::readFile(notes + ".noted").empty() || limitMs > 16000) break;
        }
        std::string noted = fdktest::readFile(notes + ".noted");
        ASSERT_FALSE(noted.empty()) << "set up within " << limitMs << " ms";
        EXPECT_TRUE(res.started);
        EXPECT_FALSE(res.finished);
        EXPECT_FALSE(res.succeeded());
        EXPECT_LT(took, std::chrono::milliseconds(limitMs) + fdktest::arrival) << "soon after the limit";
        // Once the process is gone, nothing can write the mark any more.
        EXPECT_TRUE(fdktest::waitUntil([&] { return processEnded(std::stoi(noted)); }));
        EXPECT_FALSE(fdktest::fileExists(notes + ".late"));
    }

    // A child that is still running is not collected before its time.
    pid_t pid = startChild(shell("sleep 30"));
    ASSERT_GT(pid, 0);
    int code = -1;
    EXPECT_FALSE(waitChild(pid, 50, code));
    EXPECT_TRUE(signalChild(pid, SIGTERM));
    EXPECT_TRUE(waitChild(pid, mustEnd, code));
    EXPECT_EQ(128 + SIGTERM, code);
}

// The tool's result is its own end. What it started in its group ends with it; what left its group
// (a daemon) may outlive it, and neither holds the result back by keeping the output open. Each
// script notes the started process's id once it runs, then prints and ends. The started process would
// hold the output past the time-out, which is twice as long as anything a test waits for.
TEST(ChildProcess, TheToolsOwnEndIsItsResult) {
    struct row {
        const char* what;
        const char* start; // before the background process's own command
        bool outlivesTheTool;
    } rows[] = {
        {"a helper in the tool's group holds the output", "", false},
        {"a child that left the group holds the output", "setsid ", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fdktest::TempDir dir;
        std::string noted = dir.file("started");
        childSpec tool = shell(std::string(r.start) + "sh -c 'echo $$ > \"$0\"; exec sleep 3600' \"$0\" & " +
                               "while [ ! -s \"$0\" ]; do sleep 0.01; done; echo own; exit 4");
        tool.args.push_back(noted);
        auto start = std::chrono::steady_clock::now();
        childResult res = runChild(tool, int(2 * fdktest::programStart.count()));
        EXPECT_LT(std::chrono::steady_clock::now() - start, fdktest::programStart)
            << "well before the time-out";
        EXPECT_TRUE(res.finished);
        EXPECT_EQ(4, res.exitCode);
        EXPECT_EQ("own\n", res.output);
        std::string started = fdktest::readFile(noted);
        ASSERT_FALSE(started.empty());
        pid_t pid = std::stoi(started);
        if (r.outlivesTheTool) {
            EXPECT_FALSE(processEnded(pid));
            kill(pid, SIGKILL);
        } else {
            EXPECT_TRUE(fdktest::waitUntil([&] { return processEnded(pid); }));
        }
    }
    // All of a long output is read, while the tool runs and after its end.
    childResult big = runChild(shell("head -c 300000 /dev/zero"), mustEnd, 1 << 20);
    EXPECT_TRUE(big.succeeded());
    EXPECT_EQ(300000u, big.output.size());
    EXPECT_EQ(64u * 1024, runChild(shell("head -c 300000 /dev/zero"), mustEnd).output.size());
}

// A program that runs as the user's own (the viewer, the desktop's opener) gets this process's
// environment, and once released leaves no zombie behind when it ends.
TEST(ChildProcess, AReleasedChildWithTheCurrentEnvironmentIsCollectedWhenItEnds) {
    setenv("FDK_CHILD_TEST_OWN", "mine", 1);
    int out[2];
    ASSERT_TRUE(makePipe(out));
    childSpec s = shell("echo $FDK_CHILD_TEST_OWN", inheritedEnvironment());
    s.stdoutFd = out[1];
    pid_t pid = startChild(s);
    close(out[1]);
    unsetenv("FDK_CHILD_TEST_OWN");
    ASSERT_GT(pid, 0);
    releaseChild(pid);
    char b[64];
    ssize_t n = read(out[0], b, sizeof b);
    close(out[0]);
    EXPECT_EQ("mine\n", std::string(b, n > 0 ? size_t(n) : 0));
    // Collected: not even a zombie is left under its process id.
    EXPECT_TRUE(fdktest::waitUntil([&] { return !fdktest::fileExists("/proc/" + std::to_string(pid)); }));
    endChildReapers(); // the thread that collected it is waited for too
}

// Started with SIGCHLD ignored, the kernel collects the children itself. A child collected that way has
// ended, with no exit code to give: never "still running", never a success, and its process group is not
// killed. Once SIGCHLD has its default action again, the real exit codes come back.
TEST(ChildProcess, AnIgnoredSigchldLosesTheExitCodeAndNothingElse) {
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &before);
    childResult r = runChild(shell("exit 3"), 30000);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.finished) << "not timed out";
    EXPECT_EQ(-1, r.exitCode);
    EXPECT_FALSE(r.succeeded());
    for (int timeoutMs : {-1, 30000}) {
        pid_t pid = startChild(shell("exit 0"));
        ASSERT_GT(pid, 0);
        int code = 7;
        EXPECT_TRUE(waitChild(pid, timeoutMs, code)) << timeoutMs;
        EXPECT_EQ(-1, code) << timeoutMs;
    }

    repairInheritedState();
    r = runChild(shell("exit 3"), 30000);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(3, r.exitCode);
    sigaction(SIGCHLD, &before, nullptr);
}

// Started with some of its descriptors 0-2 closed, the program still tells a child that could not be
// started from one that ran, and the child gets the standard descriptors it was given; once the start
// state is repaired, 0-2 are open on /dev/null.
TEST(ChildProcess, ClosedStandardDescriptorsAtTheStart) {
    for (const char* closed : {"0 1", "0 2", "1 2", "0 1 2", "2"})
        EXPECT_EQ(0, helperExitCode("closedStandardDescriptors", {{"FDK_CLOSED", closed}})) << closed;
}

// The helper of ClosedStandardDescriptorsAtTheStart: closes the descriptors FDK_CLOSED names, then 0
// when everything holds, else the number of the check that failed.
FDK_TEST_HELPER(closedStandardDescriptors) {
    for (const char* c = getenv("FDK_CLOSED"); c && *c; ++c)
        if (*c >= '0' && *c <= '2') close(*c - '0');
    childSpec missing = shell("exit 0");
    missing.program = "/nonexistent/tool";
    errno = 0;
    if (startChild(missing) != -1) return 1;
    if (errno != ENOENT) return 2;
    // The output pipe far above, so that the child start meets the closed numbers free.
    int out[2];
    if (!makePipe(out)) return 3;
    for (int& fd : out) {
        int high = fcntl(fd, F_DUPFD_CLOEXEC, 20);
        close(fd);
        fd = high;
    }
    childSpec s = shell("echo out; echo err >&2");
    s.stdoutFd = out[1];
    s.stderrFd = out[1];
    pid_t pid = startChild(s);
    close(out[1]);
    if (pid < 0) return 4;
    std::string got;
    char b[64];
    for (ssize_t n; (n = read(out[0], b, sizeof b)) > 0;)
        got.append(b, size_t(n));
    close(out[0]);
    int code = -1;
    if (!waitChild(pid, -1, code) || code != 0) return 5;
    if (got != "out\nerr\n") return 6;

    repairInheritedState();
    for (int fd = 0; fd < 3; ++fd) {
        char target[64] = {};
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        if (readlink(link.c_str(), target, sizeof target - 1) < 0) return 7;
        if (std::string(target) != "/dev/null" && strchr(getenv("FDK_CLOSED"), '0' + fd)) return 8;
    }
    struct sigaction now {};
    sigaction(SIGCHLD, nullptr, &now);
    return now.sa_handler == SIG_DFL ? 0 : 9;
}

// The console raises its descriptor limit for the view's connections; a program it starts gets the
// limit from before the raise, even while the console holds more descriptors than that.
TEST(ChildProcess, AToolStartsWhileTheConsoleHoldsMoreThanTheStartingLimit) {
    EXPECT_EQ(0, helperExitCode("manyDescriptors", {}));
}

// The helper of AToolStartsWhileTheConsoleHoldsMoreThanTheStartingLimit: 0 when a tool started with
// /dev/null ran and saw the starting limit, else the number of the check that failed.
FDK_TEST_HELPER(manyDescriptors) {
    constexpr rlim_t starting = 64;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < 4 * starting) return 1;
    limit.rlim_cur = starting;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    if (raiseDescriptorLimit() <= starting + 16) return 3;
    std::vector<int> held;
    for (int fd = 0; fd <= int(starting) + 8;) {
        fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 4;
        held.push_back(fd);
    }
    childResult r = runChild(shell("ulimit -n"), 30000);
    for (int fd : held)
        close(fd);
    if (!r.started) return 5;
    return r.output == std::to_string(starting) + "\n" ? 0 : 6;
}

// Where close_range is refused (an older kernel, a container's profile), the descriptors the console
// holds without close-on-exec still stay out of its children.
TEST(ChildProcess, DescriptorsStayOutOfChildrenWhereCloseRangeIsRefused) {
    for (int error : {ENOSYS, EPERM, EINVAL})
        EXPECT_EQ(0, helperExitCode("closeRangeRefused", {{"FDK_ERROR", std::to_string(error)}})) << error;
}

// The helper of DescriptorsStayOutOfChildrenWhereCloseRangeIsRefused: 0 when a child has 0-2 and none of
// the descriptors held here, else the number of the check that failed.
FDK_TEST_HELPER(closeRangeRefused) {
    if (!refuseSystemCall(SYS_close_range, envNumber("FDK_ERROR"))) return 1;
    if (close_range(100, 101, 0) == 0) return 2;
    int fd = open("/dev/null", O_RDONLY);
    if (fd < 0) return 3;
    for (int at : {5, 77, 300})
        if (dup2(fd, at) != at) return 4;
    close(fd);
    childResult r =
        runChild(shell("for fd in 0 1 2 5 77 300; do [ -e /proc/$$/fd/$fd ] && echo $fd; done"), 30000);
    if (!r.started) return 5;
    return r.output == "0\n1\n2\n" ? 0 : 6;
}

// Without process descriptors (an older kernel, a container's profile), a released child is still
// collected when it ends, the program's end does not wait for one that still runs, and a tool's end is
// its result.
TEST(ChildProcess, ReleasedChildrenWithoutProcessDescriptors) {
    EXPECT_EQ(0, helperExitCode("noProcessDescriptors", {}));
}

// The helper of ReleasedChildrenWithoutProcessDescriptors: 0 when all hold, else the number of the
// check that failed.
FDK_TEST_HELPER(noProcessDescriptors) {
    if (!refuseSystemCall(SYS_pidfd_open, ENOSYS)) return 1;
    pid_t ends = startChild(shell("exit 0"));
    pid_t runs = startChild(shell("sleep 600"));
    if (ends < 0 || runs < 0) return 2;
    releaseChild(ends);
    releaseChild(runs);
    if (!fdktest::waitUntil([&] { return !fdktest::fileExists("/proc/" + std::to_string(ends)); })) return 3;
    endChildReapers();
    bool stillRuns = !processEnded(runs);
    signalChild(runs, SIGKILL);
    if (!stillRuns) return 4;
    // A tool's end is looked for all the same.
    childResult r = runChild(shell("sleep 0.1; echo x; exit 3"), 30000);
    return r.finished && r.exitCode == 3 && r.output == "x\n" ? 0 : 5;
}

TEST(ChildProcess, ProgramsAreFoundByAbsolutePathsOnly) {
    fdktest::TempDir dir;
    fdktest::writeFile(dir.file("tool"), "#!/bin/sh\n");
    fdktest::writeFile(dir.file("plain"), "");
    chmod(dir.file("tool").c_str(), 0755);
    std::string folder = dir.path();
    EXPECT_EQ(dir.file("tool"), findProgram("tool", {"relative", folder}));
    EXPECT_EQ(dir.file("tool"), findProgram(dir.file("tool"), {}));
    EXPECT_EQ("", findProgram("plain", {folder}));  // not executable
    EXPECT_EQ("", findProgram("./tool", {folder})); // a relative path is never taken
    EXPECT_EQ("", findProgram("tool", {"", "."}));
    EXPECT_EQ("/bin/sh", findProgram("sh", {"/bin"}));
}

} // namespace
