// The console's run-time folder (its mailslots, pipes and desktop sockets) where another user could have
// made it or can rename it or a folder on its way: the console refuses to start and says which folder
// and what to set, before it makes or opens anything there. An XDG_RUNTIME_DIR that is not this user's
// own (root keeps the caller's after `su` without `-`) is not used, and the console says so.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pipedProcess.h"
#include "testsupport.h"

namespace {

TEST(RuntimeFolder, AFolderAnotherUserMadeOrCanWriteStopsTheStart) {
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root (to play other users' folders), unshare and setpriv";
    // In /run, where no folder every user may write lies above the scratch folders; open to all, so that
    // another user's console reaches its folder in it.
    fdktest::TempDir scratch("/run");
    ASSERT_EQ(0, chmod(scratch.path().c_str(), 0755));
    std::string theirs = scratch.file("theirs"), open = scratch.file("open"), tmp = scratch.file("tmp");
    std::string theirRuntime = scratch.file("user"), nobodys = scratch.file("nobodys");
    // The /tmp that the console sees, where another user made its fallback folder first.
    std::string fallback = "/tmp/norvex-" + std::to_string(geteuid()), madeFirst = "tmp/" + fallback.substr(5);
    ASSERT_EQ(0, std::system(("cd '" + scratch.path() + "' && mkdir -m 0755 theirs nobodys && mkdir -m 0777 open" +
                              " && mkdir -m 0700 user && mkdir -m 1777 tmp && mkdir -m 0700 " + madeFirst +
                              " && chown 65534 theirs nobodys user " + madeFirst)
                                 .c_str()));
    const std::string program = FDK_PROGRAM;
    const std::vector<std::string> inNamespace = {"/usr/bin/unshare", "--net", program};
    struct row {
        const char* what;
        std::vector<std::string> argv;
        std::string variable;
        std::vector<std::string> said; // each in what it wrote
        int code;
    } rows[] = {
        {"another user's folder above it", inNamespace, "FDK_PLATFORM_ROOT=" + theirs + "/platform",
         {"The run-time folder " + theirs + "/platform/run/ is not this user's own: " + theirs +
              " belongs to user 65534",
          "Set FDK_PLATFORM_ROOT"},
         1},
        {"every user may write a folder above it", inNamespace, "FDK_PLATFORM_ROOT=" + open + "/platform",
         {"The run-time folder " + open + "/platform/run/ is not this user's own: " + open +
              " may be written by every user",
          "Set FDK_PLATFORM_ROOT"},
         1},
        // `su` without `-`: root keeps the caller's XDG_RUNTIME_DIR. It is passed over; the fallback in
        // /tmp, which here another user made first, is refused as any other folder.
        {"another user's XDG_RUNTIME_DIR",
         {"/usr/bin/unshare", "--net", "--mount", "/bin/sh", "-c", "mount --bind \"$0\" /tmp && exec \"$@\"", tmp,
          program},
         "XDG_RUNTIME_DIR=" + theirRuntime,
         {"XDG_RUNTIME_DIR names " + theirRuntime + ", which is not a folder of this user's own with mode 0700",
          "The run-time folder " + fallback + "/ is not this user's own: " + fallback + " belongs to user 65534",
          "Set XDG_RUNTIME_DIR"},
         1},
        // Another user's console, root in a user namespace of its own: the machine's root, whom it does not
        // map, owns the folders above its own. It goes on past its run-time folder to the installation,
        // which there is none of.
        {"another user in a user namespace",
         {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/unshare", "--user",
          "--map-root-user", "--net", program},
         "FDK_PLATFORM_ROOT=" + nobodys + "/platform",
         {"Norvex установлена некорректно"},
         1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Its output and errors, with no input.
        consoletest::pipedProcess run(r.argv, {r.variable, "FDK_DESKTOP=stdio", "ASAN_OPTIONS=detect_leaks=0",
                                               "PATH=/usr/bin:/bin"},
                                      true);
        run.endInput();
        std::string said = run.rest();
        EXPECT_EQ(r.code, run.exitCode()) << said;
        for (const std::string& text : r.said)
            EXPECT_NE(said.find(text), std::string::npos) << text << "\nnot in:\n" << said;
    }
    // Nothing was made inside another user's folder, nor below one others may write.
    for (const std::string& made : {theirs + "/platform", open + "/platform", theirRuntime + "/norvex",
                                    scratch.file(madeFirst) + "/mailslot"}) {
        struct stat st;
        EXPECT_NE(0, lstat(made.c_str(), &st)) << made;
    }
}

} // namespace
