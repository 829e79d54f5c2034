// The program's end and the outside tools: the end stops the group of the tool the program waits for,
// whatever else holds the tool's output, and no tool is taken on once the end has begun. Each case runs
// in a helper process of its own, since the end is the program's once and for all.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "childProcess.h"
#include "helperProcess.h"
#include "runningTools.h"
#include "testsupport.h"
#include "waitUntil.h"

using namespace platform;

namespace {

using fdktest::processEnded;

pid_t notedPid(const std::string& file) {
    std::string text = fdktest::readFile(file);
    return text.empty() ? -1 : std::stoi(text);
}

// The tool starts a helper in its group and a daemon that leaves it, both holding its output, notes
// their process ids (FDK_NOTES with ".helper" and ".daemon" added) and its own, and waits.
const char* const kTool = "setsid sh -c 'echo $$ > \"$0.daemon\"; exec sleep 600' \"$0\" & "
                          "sh -c 'echo $$ > \"$0.helper\"; exec sleep 600' \"$0\" & "
                          "while [ ! -s \"$0.daemon\" ] || [ ! -s \"$0.helper\" ]; do sleep 0.01; done; "
                          "echo $$ > \"$0.tool\"; sleep 600";
// The tool moves itself into the group of the program that started it, out of reach of its own group's
// signal, notes its process id and waits.
const char* const kToolThatLeaves = "exec perl -e 'setpgrp(0, getpgrp(getppid())) or exit 9; "
                                    "open(my $f, \">\", \"$ARGV[0].tool\"); print $f $$; close $f; "
                                    "sleep 600' \"$0\"";

} // namespace

// The helper of TheEndStopsTheToolsGroupAndRefusesNewTools: 0 when everything holds, else the number
// of the check that failed.
FDK_TEST_HELPER(endWhileAToolRuns) {
    std::string notes = getenv("FDK_NOTES");
    childSpec tool;
    tool.program = "/bin/sh";
    bool leaves = getenv("FDK_TOOL_LEAVES") != nullptr;
    tool.args = {"-c", leaves ? kToolThatLeaves : kTool, notes};
    tool.environment = toolEnvironment();
    childResult result;
    std::thread waiter([&] { result = runChild(tool, 600000); });
    if (!fdktest::waitUntil([&] { return notedPid(notes + ".tool") > 0; }, fdktest::programStart)) {
        stopRunningTools(0);
        waiter.join();
        return 1;
    }
    stopRunningTools();
    waiter.join();
    if (!result.started || result.succeeded()) return 2;
    if (!leaves && !fdktest::waitUntil([&] { return processEnded(notedPid(notes + ".helper")); })) return 3;
    // Once the end has begun, a tool is refused, however it got so far.
    if (runChild(tool, 600000).started) return 4;
    childSpec sleeper = tool;
    sleeper.args = {"-c", "sleep 600"};
    pid_t late = startChild(sleeper);
    if (late < 0) return 5;
    bool refused = !addRunningTool(late);
    kill(-late, SIGKILL);
    removeRunningTool(late);
    waitpid(late, nullptr, 0);
    return refused ? 0 : 6;
}

// The end stops the tool the program waits for with its group, though a daemon it started still holds
// its output (the daemon may outlive the program, as any daemon does), and the tool itself where it left
// its group; a tool recorded after the end has begun is refused, so that its caller stops it.
TEST(RunningTools, TheEndStopsTheToolsGroupAndRefusesNewTools) {
    for (bool leaves : {false, true}) {
        SCOPED_TRACE(leaves ? "the tool left its group" : "a daemon of the tool holds its output");
        fdktest::TempDir dir;
        std::string notes = dir.file("notes");
        std::vector<std::pair<std::string, std::string>> env = {{"FDK_NOTES", notes}};
        if (leaves) env.emplace_back("FDK_TOOL_LEAVES", "1");
        pid_t helper = fdktest::startHelper("endWhileAToolRuns", env);
        ASSERT_GT(helper, 0);
        int status = 0;
        bool ended = fdktest::waitUntil([&] { return waitpid(helper, &status, WNOHANG) == helper; },
                                        fdktest::programStart);
        if (!ended) {
            if (pid_t tool = notedPid(notes + ".tool"); tool > 0) { // not left behind
                kill(-tool, SIGKILL);
                kill(tool, SIGKILL);
            }
            kill(helper, SIGKILL);
            waitpid(helper, &status, 0);
        }
        pid_t daemon = notedPid(notes + ".daemon");
        bool daemonRuns = daemon > 0 && !processEnded(daemon);
        if (daemon > 0) kill(daemon, SIGKILL);
        ASSERT_TRUE(ended) << "the end waited for the tool's own end";
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status));
        if (!leaves) {
            EXPECT_TRUE(daemonRuns);
        }
    }
}
