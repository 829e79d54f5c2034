// Child processes: what a started program gets (arguments, environment, standard descriptors and
// nothing else), what the caller gets back (exit codes, output), and time-outs that end the whole
// process group.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "childProcess.h"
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

// Whether the process has ended: gone, or a zombie nobody collected.
bool processEnded(pid_t pid) {
    std::string stat = fdktest::readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(')');
    return end == std::string::npos || stat.compare(end, 3, ") Z") == 0;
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
        childResult res = runChild(shell(r.script), 5000);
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
    EXPECT_EQ("<a b><$HOME><\"q\"><*>", runChild(printf, 5000).output);

    EXPECT_FALSE(runChild(shell("exit 0"), 5000).output.size());
    childSpec relative = shell("exit 0");
    relative.program = "sh";
    EXPECT_FALSE(runChild(relative, 5000).started);
    childSpec missing = shell("exit 0");
    missing.program = "/nonexistent/tool";
    EXPECT_FALSE(runChild(missing, 5000).started);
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
                             5000);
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
    ASSERT_TRUE(waitChild(pid, 5000, code));
    EXPECT_EQ(0, code);
    EXPECT_EQ("abcdone\n", got);
}

TEST(ChildProcess, ATimeOutEndsTheChildAndWhatItStarted) {
    fdktest::TempDir dir;
    std::string mark = dir.file("late"), helper = dir.file("helper");
    auto start = std::chrono::steady_clock::now();
    // The background helper notes its process id, and would write the mark after a second unless the
    // group is killed.
    childResult r = runChild(
        shell("sh -c 'echo $$ > \"" + helper + "\"; sleep 1; touch \"" + mark + "\"' & sleep 30"), 300);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.finished);
    EXPECT_FALSE(r.succeeded());
    EXPECT_LT(took, std::chrono::seconds(5));
    // Once the helper is gone, nothing can write the mark any more.
    std::string helperPid = fdktest::readFile(helper);
    if (!helperPid.empty()) {
        EXPECT_TRUE(fdktest::waitUntil([&] { return processEnded(std::stoi(helperPid)); }));
    }
    EXPECT_FALSE(fdktest::fileExists(mark));

    // A child that is still running is not collected before its time.
    pid_t pid = startChild(shell("sleep 30"));
    ASSERT_GT(pid, 0);
    int code = -1;
    EXPECT_FALSE(waitChild(pid, 50, code));
    EXPECT_TRUE(signalChild(pid, SIGTERM));
    EXPECT_TRUE(waitChild(pid, 5000, code));
    EXPECT_EQ(128 + SIGTERM, code);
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
