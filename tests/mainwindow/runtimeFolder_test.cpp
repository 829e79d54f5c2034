// The console's run-time folder (its mailslots, pipes and desktop sockets) where another user could have
// made it or can write above it: the console refuses to start and says which folder and what to set,
// before it makes or opens anything there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pipedProcess.h"
#include "testsupport.h"

namespace {

constexpr uid_t nobody = 65534;

TEST(RuntimeFolder, AFolderAnotherUserMadeOrCanWriteStopsTheStart) {
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root (to play another user's folder) and unshare";
    // In /run, where no folder every user may write lies above the scratch folders.
    fdktest::TempDir scratch("/run");
    std::string shared = scratch.file("shared"), open = scratch.file("open");
    ASSERT_EQ(0, mkdir(shared.c_str(), 01777));
    ASSERT_EQ(0, chmod(shared.c_str(), 01777));
    ASSERT_EQ(0, mkdir((shared + "/norvex").c_str(), 0755));
    ASSERT_EQ(0, chown((shared + "/norvex").c_str(), nobody, nobody));
    ASSERT_EQ(0, mkdir(open.c_str(), 0777));
    ASSERT_EQ(0, chmod(open.c_str(), 0777));
    struct row {
        const char* what;
        std::string variable;
        std::string folder; // named in the message
        std::string advice;
    } rows[] = {
        {"another user made it in a shared folder", "XDG_RUNTIME_DIR=" + shared, shared + "/norvex/",
         "Set XDG_RUNTIME_DIR"},
        {"every user may write a folder above it", "FDK_PLATFORM_ROOT=" + open + "/platform",
         open + "/platform/run/", "Set FDK_PLATFORM_ROOT"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        int err[2];
        ASSERT_EQ(0, pipe2(err, O_CLOEXEC));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        pid_t pid = consoletest::spawnProgram({"/usr/bin/unshare", "--net", FDK_PROGRAM},
                                              {r.variable, "ASAN_OPTIONS=detect_leaks=0", "PATH=/usr/bin:/bin"},
                                              &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(err[1]);
        ASSERT_NE(-1, pid);
        std::string said;
        char chunk[512];
        for (ssize_t n; (n = read(err[0], chunk, sizeof chunk)) > 0;)
            said.append(chunk, size_t(n));
        close(err[0]);
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(said.find("The run-time folder " + r.folder + " is not this user's own"), std::string::npos)
            << said;
        EXPECT_NE(said.find(r.advice), std::string::npos) << said;
    }
    // Nothing was made inside the other user's folder.
    struct stat st;
    EXPECT_NE(0, lstat((shared + "/norvex/mailslot").c_str(), &st));
    EXPECT_NE(0, lstat((open + "/platform/run").c_str(), &st));
}

} // namespace
