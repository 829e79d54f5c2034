// The console `fdk` started with some of its standard descriptors closed: each closed one is open on
// /dev/null while it runs, whatever the program's static objects opened before main, and each open one
// is the launcher's own. What the console writes to standard error then never lands in a descriptor of
// its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pipedProcess.h"

namespace {

std::string linkOf(const std::string& path) {
    char target[256] = {};
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : "";
}

using ClosedStandardDescriptors = consoletest::consoleProcessTest;

TEST_F(ClosedStandardDescriptors, AreOpenOnDevNullBeforeTheProgramOpensAnything) {
    const std::vector<std::vector<int>> cases = {{0, 1, 2}, {0, 2}, {1}, {2}};
    for (const auto& closed : cases) {
        std::string name;
        for (int fd : closed)
            name += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + name);
        // The open ones get a pipe of the test's, whose identity the console must keep.
        int kept[2];
        ASSERT_EQ(0, pipe2(kept, O_CLOEXEC));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 0; fd < 3; ++fd) {
            if (std::find(closed.begin(), closed.end(), fd) != closed.end())
                posix_spawn_file_actions_addclose(&actions, fd);
            else
                posix_spawn_file_actions_adddup2(&actions, fd == 0 ? kept[0] : kept[1], fd);
        }
        pid_t pid = consoletest::spawnProgram(
            {"/usr/bin/unshare", "--net", FDK_PROGRAM},
            {"FDK_PLATFORM_ROOT=" + root(), "ASAN_OPTIONS=detect_leaks=0", "PATH=/usr/bin:/bin"}, &actions);
        ASSERT_NE(-1, pid);
        posix_spawn_file_actions_destroy(&actions);
        std::string readEnd = linkOf("/proc/self/fd/" + std::to_string(kept[0]));
        std::string writeEnd = linkOf("/proc/self/fd/" + std::to_string(kept[1]));

        // Its main window is up: every static object and every pool of the start has been made.
        EXPECT_TRUE(fdktest::waitUntil([] { return platform::findWindow(u"FleetdeskMain", nullptr); },
                                       fdktest::programStart));
        std::string proc = "/proc/" + std::to_string(pid) + "/fd/";
        for (int fd = 0; fd < 3; ++fd) {
            bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
            std::string expected = wasClosed ? "/dev/null" : fd == 0 ? readEnd : writeEnd;
            EXPECT_EQ(expected, linkOf(proc + std::to_string(fd))) << "descriptor " << fd;
        }

        kill(pid, SIGTERM);
        int status = 0;
        EXPECT_TRUE(fdktest::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        close(kept[0]);
        close(kept[1]);
    }
}

} // namespace
