// The end signals in a program of their own (a helper process of this suite), composed as the console
// composes them: the first signal is handed on, the program ends its own way and then by that signal.
// However the program was started (the signals blocked, a hang-up ignored), TERM ends it, and breaks no
// wait of its main thread (only the handling thread takes the signals); one end that reaches it twice is
// one end, a later signal ends it at once; and no end leaves an outside tool running.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>

#include "childProcess.h"
#include "endSignals.h"
#include "helperProcess.h"
#include "runningTools.h"
#include "testsupport.h"
#include "waitUntil.h"

namespace {

void note(const char* log, const std::string& line) {
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    std::string text = line + "\n";
    if (fd >= 0 && write(fd, text.data(), text.size()) < 0) {}
    if (fd >= 0) close(fd);
}

const char* setting(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}

} // namespace

// The program: started as FDK_END_START says ("blocked": the three signals blocked; "hup-ignored": a
// hang-up ignored as well; "waiting": once ready, its main thread waits in a poll until the end wakes
// it, and notes each signal that breaks the wait), its end signals handed to an end that stops the
// outside tools as the
// console's does (FDK_END_KEEP_TOOLS: one that does not), then an outside tool run to its end
// (FDK_END_TOOL, a shell script) and another asked after it. It notes each step in the file FDK_END_LOG;
// with FDK_END_HOLD its end waits until the file of that name with ".release" added exists.
FDK_TEST_HELPER(endSignalsProgram) {
    const char* log = getenv("FDK_END_LOG");
    std::string start = setting("FDK_END_START");
    sigset_t three;
    sigemptyset(&three);
    for (int s : {SIGHUP, SIGINT, SIGTERM}) {
        signal(s, SIG_DFL);
        sigaddset(&three, s);
    }
    if (start.find("hup-ignored") != std::string::npos) signal(SIGHUP, SIG_IGN);
    pthread_sigmask(start.find("blocked") != std::string::npos ? SIG_BLOCK : SIG_UNBLOCK, &three, nullptr);

    static std::atomic<bool> ended{false};
    static int wake[2] = {-1, -1};
    bool waits = start.find("waiting") != std::string::npos;
    if (waits && pipe2(wake, O_CLOEXEC) != 0) return 1;
    bool stopsTools = !*setting("FDK_END_KEEP_TOOLS");
    int sameEndMs = *setting("FDK_END_SAME_MS") ? atoi(setting("FDK_END_SAME_MS")) : platform::kSameEndMs;
    platform::handleEndSignals(
        [=](int sig) {
            note(log, "end " + std::to_string(sig));
            if (stopsTools) platform::stopRunningTools();
            ended = true;
            if (wake[1] >= 0 && write(wake[1], "", 1) < 0) {}
        },
        sameEndMs);
    note(log, "ready");
    if (*setting("FDK_END_TOOL")) {
        platform::childSpec tool;
        tool.program = "/bin/sh";
        tool.args = {"-c", setting("FDK_END_TOOL"), log}; // the script's $0
        tool.environment = platform::toolEnvironment();
        platform::childResult r = platform::runChild(tool, 600000);
        note(log, "tool " + std::to_string(r.started) + " " + std::to_string(r.succeeded()));
        note(log, "after " + std::to_string(platform::runChild(tool, 600000).started));
    }
    pollfd woken{wake[0], POLLIN, 0};
    while (waits && poll(&woken, 1, -1) != 1)
        note(log, "wait broken");
    std::string release = *setting("FDK_END_HOLD") ? std::string(log) + ".release" : "";
    while (!ended || (!release.empty() && access(release.c_str(), F_OK) != 0))
        usleep(10000);
    int sig = platform::stopHandlingEndSignals();
    note(log, "ended its own way");
    if (sig) raise(sig);
    return 0;
}

namespace {

using settings = std::vector<std::pair<std::string, std::string>>;

class endSignalsProgram {
  public:
    explicit endSignalsProgram(settings env) {
        env.emplace_back("FDK_END_LOG", log);
        pid = fdktest::startHelper("endSignalsProgram", env);
    }
    ~endSignalsProgram() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    bool said(const std::string& line) {
        return fdktest::waitUntil([&] { return notes().find(line + "\n") != std::string::npos; });
    }
    std::string notes() { return fdktest::readFile(log); }
    // Once its main thread sleeps in a poll.
    bool polling() {
        return fdktest::waitUntil([&] {
            std::string call = fdktest::readFile("/proc/" + std::to_string(pid) + "/syscall");
            return call.rfind(std::to_string(SYS_poll) + " ", 0) == 0;
        });
    }
    // Its exit code (128 plus the signal that ended it), or -1 when it has not ended in time.
    int exitCode() {
        int status = 0;
        if (!fdktest::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Once a signal sent to it is no longer pending, its handler has taken it.
    bool taken(int sig) {
        return fdktest::waitUntil([&] {
            std::string status = fdktest::readFile("/proc/" + std::to_string(pid) + "/status");
            size_t at = status.find("ShdPnd:");
            if (at == std::string::npos) return true;
            unsigned long long pending = std::stoull(status.substr(at + 7), nullptr, 16);
            return (pending & (1ull << (sig - 1))) == 0;
        });
    }

    fdktest::TempDir dir;
    std::string log = dir.file("log");
    pid_t pid = -1;
};

// No process of the group is left (one that ended and is not collected yet may linger a moment).
bool groupGone(pid_t group) {
    return fdktest::waitUntil([group] { return kill(-group, 0) != 0 && errno == ESRCH; });
}

// Only the thread that hands the end on takes the signals: the program's own waits go on unbroken.
TEST(EndSignals, TermEndsTheProgramHoweverItWasStartedAndBreaksNoWaitOfIt) {
    for (const char* start : {"", "blocked", "blocked hup-ignored", "waiting"}) {
        SCOPED_TRACE(start);
        endSignalsProgram program(settings{{"FDK_END_START", start}});
        ASSERT_TRUE(program.said("ready"));
        if (std::string(start) == "waiting") {
            ASSERT_TRUE(program.polling());
        }
        // An ignored hang-up stays ignored: the end is the TERM's.
        if (std::string(start).find("hup-ignored") != std::string::npos) kill(program.pid, SIGHUP);
        kill(program.pid, SIGTERM);
        EXPECT_EQ(128 + SIGTERM, program.exitCode()) << program.notes();
        EXPECT_EQ("ready\nend 15\nended its own way\n", program.notes());
    }
}

// A hang-up, then TERM while the program is still ending its own way.
TEST(EndSignals, OneEndThatArrivesTwiceIsOneEndALaterSignalEndsAtOnce) {
    struct row {
        const char* what;
        const char* sameEndMs;
        int exitCode;
        const char* notes;
    } rows[] = {
        {"soon after the hang-up", "600000", 128 + SIGHUP, "ready\nend 1\nended its own way\n"},
        {"later than one end takes", "0", 128 + SIGTERM, "ready\nend 1\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        endSignalsProgram program(settings{{"FDK_END_SAME_MS", r.sameEndMs}, {"FDK_END_HOLD", "1"}});
        ASSERT_TRUE(program.said("ready"));
        kill(program.pid, SIGHUP);
        ASSERT_TRUE(program.said("end 1"));
        kill(program.pid, SIGTERM);
        EXPECT_TRUE(program.taken(SIGTERM));
        fdktest::writeFile(program.log + ".release", "");
        EXPECT_EQ(r.exitCode, program.exitCode());
        EXPECT_EQ(r.notes, program.notes());
    }
}

// The tool notes its process id, which is its group's, and runs for ten minutes unless stopped.
const char* const kLongTool = "echo $$ > \"$0.tool\"; sleep 600 & wait";

TEST(EndSignals, AnEndWhileAToolRunsStopsTheToolsGroupAndTheProgramEnds) {
    struct row {
        const char* what;
        std::string script;
    } rows[] = {
        {"a tool that ends on TERM, with a program of its own", kLongTool},
        {"a tool that ignores TERM", "trap '' TERM; echo $$ > \"$0.tool\"; while :; do sleep 1; done"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        endSignalsProgram program(settings{{"FDK_END_TOOL", r.script}});
        ASSERT_TRUE(fdktest::waitUntil([&] { return !fdktest::readFile(program.log + ".tool").empty(); }));
        pid_t tool = std::stoi(fdktest::readFile(program.log + ".tool"));
        kill(program.pid, SIGTERM);
        // The tool's group went, its result is no success, none starts after it, and the program ended
        // its own way.
        EXPECT_EQ(128 + SIGTERM, program.exitCode()) << program.notes();
        EXPECT_EQ("ready\nend 15\ntool 1 0\nafter 0\nended its own way\n", program.notes());
        EXPECT_TRUE(groupGone(tool));
    }
}

// The program's end held (its first end stops no tool here), a later signal ends it at once: the tool it
// waited for is killed with its group all the same.
TEST(EndSignals, AnEndAtOnceKillsTheRunningTools) {
    endSignalsProgram program(
        settings{{"FDK_END_TOOL", kLongTool}, {"FDK_END_KEEP_TOOLS", "1"}, {"FDK_END_SAME_MS", "0"}});
    ASSERT_TRUE(fdktest::waitUntil([&] { return !fdktest::readFile(program.log + ".tool").empty(); }));
    pid_t tool = std::stoi(fdktest::readFile(program.log + ".tool"));
    kill(program.pid, SIGTERM);
    ASSERT_TRUE(program.said("end 15"));
    kill(program.pid, SIGTERM);
    EXPECT_EQ(128 + SIGTERM, program.exitCode());
    EXPECT_EQ("ready\nend 15\n", program.notes());
    EXPECT_TRUE(groupGone(tool));
    kill(-tool, SIGKILL); // not left to the next test on a failure
}

} // namespace
