// The console's run-time folder (its mailslots, pipes and desktop sockets) where another user could have
// made it or can rename it or a folder on its way: the console refuses to start and says which folder
// and what to set, before it makes or opens anything there. An XDG_RUNTIME_DIR that is not this user's
// own (root keeps the caller's after `su` without `-`) is not used, and the console says so. In a user
// namespace that does not map root, where other users cannot be told from root, the folder is checked
// before the namespace is entered and the console keeps to that one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pipedProcess.h"
#include "testsupport.h"

namespace {

bool canPlayOtherUsers() {
    return geteuid() == 0 && access("/usr/bin/unshare", X_OK) == 0 && access("/usr/bin/setpriv", X_OK) == 0 &&
           access("/usr/sbin/ip", X_OK) == 0;
}

// A scratch folder in /run, where no folder every user may write lies above it, open to all, with a copy
// of the console in it: another user, and a run with another /tmp, reach the copy wherever the checkout
// and the build folder lie.
struct scratchRun {
    fdktest::TempDir dir{"/run"};
    std::string program = dir.file("fdk");

    scratchRun() {
        chmod(dir.path().c_str(), 0755);
        copy(FDK_PROGRAM, program);
    }
    // A link where both lie on one file system (the console's sanitized build is large), else a copy.
    void copy(const std::string& from, const std::string& to) {
        std::error_code linked;
        std::filesystem::create_hard_link(from, to, linked);
        if (linked) {
            std::filesystem::copy_file(from, to);
            chmod(to.c_str(), 0755);
        }
    }
    void shell(const std::string& command) {
        ASSERT_EQ(0, std::system(("cd '" + dir.path() + "' && " + command).c_str()));
    }
};

struct row {
    const char* what;
    std::vector<std::string> argv;
    std::vector<std::string> variables;
    std::vector<std::string> said; // each in what it wrote
};

// Runs each row with its output and errors, no input, and the variables named: each ends with 1.
void runRows(const std::vector<row>& rows) {
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::string> env = {"FDK_DESKTOP=stdio", "ASAN_OPTIONS=detect_leaks=0",
                                        "PATH=/usr/bin:/bin"};
        env.insert(env.end(), r.variables.begin(), r.variables.end());
        consoletest::pipedProcess run(r.argv, env, true);
        run.endInput();
        std::string said = run.rest();
        EXPECT_EQ(1, run.exitCode()) << said;
        for (const std::string& text : r.said)
            EXPECT_NE(said.find(text), std::string::npos) << text << "\nnot in:\n" << said;
    }
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST(RuntimeFolder, AFolderAnotherUserMadeOrCanWriteStopsTheStart) {
    if (!canPlayOtherUsers())
        GTEST_SKIP() << "needs root (to play other users' folders), unshare, setpriv and ip";
    scratchRun scratch;
    std::string theirs = scratch.dir.file("theirs"), open = scratch.dir.file("open"),
                tmp = scratch.dir.file("tmp");
    std::string theirRuntime = scratch.dir.file("user");
    // The /tmp that the console sees, where another user made its fallback folder first.
    std::string fallback = "/tmp/norvex-" + std::to_string(geteuid()),
                madeFirst = "tmp/" + fallback.substr(5);
    scratch.shell("mkdir -m 0755 theirs && mkdir -m 0777 open && mkdir -m 0700 user && mkdir -m 1777 tmp && "
                  "mkdir -m 0700 " +
                  madeFirst + " && chown 65534 theirs user " + madeFirst);
    const std::vector<std::string> inNamespace = {"/usr/bin/unshare", "--net", scratch.program};
    runRows({
        {"another user's folder above it",
         inNamespace,
         {"FDK_PLATFORM_ROOT=" + theirs + "/platform"},
         {"The run-time folder " + theirs + "/platform/run/ is not this user's own: " + theirs +
              " belongs to user 65534",
          "Set FDK_PLATFORM_ROOT"}},
        {"every user may write a folder above it",
         inNamespace,
         {"FDK_PLATFORM_ROOT=" + open + "/platform"},
         {"The run-time folder " + open + "/platform/run/ is not this user's own: " + open +
              " may be written by every user",
          "Set FDK_PLATFORM_ROOT"}},
        // `su` without `-`: root keeps the caller's XDG_RUNTIME_DIR. It is passed over; the fallback in
        // /tmp, which here another user made first, is refused as any other folder.
        {"another user's XDG_RUNTIME_DIR",
         {"/usr/bin/unshare", "--net", "--mount", "/bin/sh", "-c", "mount --bind \"$0\" /tmp && exec \"$@\"",
          tmp, scratch.program},
         {"XDG_RUNTIME_DIR=" + theirRuntime},
         {"XDG_RUNTIME_DIR names " + theirRuntime +
              ", which is not a folder of this user's own with mode 0700",
          "The run-time folder " + fallback + "/ is not this user's own: " + fallback +
              " belongs to user 65534",
          "Set XDG_RUNTIME_DIR"}},
    });
    // Nothing was made inside another user's folder, nor below one others may write.
    for (const std::string& made : {theirs + "/platform", open + "/platform", theirRuntime + "/norvex",
                                    scratch.dir.file(madeFirst) + "/mailslot"})
        EXPECT_FALSE(exists(made)) << made;
}

// User A's console in a user namespace of A's own, where A is root and every other user, root too, shows
// as the overflow user 65534. It uses only a run-time folder checked before the namespace was entered
// (FDK_RUNTIME_FOLDER, as `fdk --check-runtime-folder` prints it; the demo's script does so), and the
// fallback folder there is named by A's own id. Another user B's folder above, nobody's, or B's sticky
// folder, is refused there as it is for A outside any namespace.
TEST(RuntimeFolder, InAUserNamespaceOnlyAFolderCheckedBeforeIsUsed) {
    if (!canPlayOtherUsers())
        GTEST_SKIP() << "needs root (to play other users' folders), unshare, setpriv and ip";
    scratchRun scratch;
    std::string script = scratch.dir.file("demo-console.sh");
    scratch.copy(FDK_SCRIPTS_DIR "demo-console.sh", script);
    // The run the script becomes, where it looks for it: beside the console, in tools/.
    std::filesystem::create_directory(scratch.dir.file("tools"));
    scratch.copy(FDK_DEMO_RUN, scratch.dir.file("tools/fdk_demo_run"));
    const std::string a = "4242", b = "4343";
    std::string mine = scratch.dir.file("mine"), bs = scratch.dir.file("bs"),
                nobodys = scratch.dir.file("nobodys");
    std::string sticky = scratch.dir.file("bsticky"), tmp = scratch.dir.file("tmp");
    scratch.shell(
        "mkdir -m 0755 mine bs nobodys mine/platform bs/platform nobodys/platform && mkdir -m 1777 "
        "tmp bsticky && mkdir -m 0755 bsticky/platform && mkdir -m 0700 bs/xdg mine/handed && chown " +
        a +
        " mine mine/platform mine/handed bs/platform bs/xdg nobodys/platform bsticky/platform && "
        "chown " +
        b + " bs bsticky && chown 65534 nobodys");
    // As A, in a network namespace whose loopback holds the view, with the scratch /tmp.
    auto asA = [&](std::vector<std::string> command) {
        std::vector<std::string> argv = {"/usr/bin/unshare",
                                         "--net",
                                         "--mount",
                                         "/bin/sh",
                                         "-c",
                                         "/usr/sbin/ip link set lo up && mount --bind \"$0\" /tmp && exec "
                                         "/usr/bin/setpriv --reuid=" +
                                             a + " --regid=" + a + " --clear-groups \"$@\"",
                                         tmp};
        argv.insert(argv.end(), command.begin(), command.end());
        return argv;
    };
    const std::vector<std::string> inside = {"/usr/bin/unshare", "--user", "--map-root-user", "--net",
                                             scratch.program};
    const std::vector<std::string> checkedFirst = {
        "/bin/sh", "-c",
        "c=$(\"$0\" --check-runtime-folder) && FDK_RUNTIME_FOLDER=$c exec /usr/bin/unshare --user "
        "--map-root-user --net \"$0\"",
        scratch.program};
    const std::vector<std::string> demo = {"/bin/bash", script, scratch.program, "0"};
    auto refused = [&](const std::string& folder, const std::string& owner, const std::string& user,
                       const std::string& me) {
        return "The run-time folder " + folder + " is not this user's own: " + owner + " belongs to user " +
               user + ", not to this user (" + me + ") or root";
    };
    // Past its run-time folder, a console goes on to the installation, which there is none of.
    const std::string wentOn = "Norvex установлена некорректно";
    runRows({
        {"started in the namespace without a folder checked before",
         asA(inside),
         {},
         {refused("/tmp/norvex-" + a + "/", "/", "65534", "0") + ", and this user namespace shows root",
          "set FDK_RUNTIME_FOLDER to what `fdk --check-runtime-folder` prints"}},
        {"its fallback folder checked before", asA(checkedFirst), {}, {wentOn}},
        {"a folder handed in that is not the one checked",
         asA(inside),
         {"FDK_RUNTIME_FOLDER=1:1:" + mine + "/handed/"},
         {"The run-time folder " + mine +
          "/handed/ is not this user's own: it is not the folder that was checked"}},
        {"XDG_RUNTIME_DIR of its own below B's folder",
         asA(checkedFirst),
         {"XDG_RUNTIME_DIR=" + bs + "/xdg"},
         {refused(bs + "/xdg/norvex/", bs, b, a)}},
        {"the demo's script below B's folder",
         asA(demo),
         {"FDK_PLATFORM_ROOT=" + bs + "/platform"},
         {refused(bs + "/platform/run/", bs, b, a)}},
        {"the demo's script below nobody's folder",
         asA(demo),
         {"FDK_PLATFORM_ROOT=" + nobodys + "/platform"},
         {refused(nobodys + "/platform/run/", nobodys, "65534", a)}},
        {"the demo's script below B's sticky folder",
         asA(demo),
         {"FDK_PLATFORM_ROOT=" + sticky + "/platform"},
         {refused(sticky + "/platform/run/", sticky, b, a)}},
    });
    // The demo's script on A's own folder: the console comes up and keeps to the folder checked, its
    // desktop's folder made there; it ends with the script, by TERM.
    {
        consoletest::pipedProcess run(
            asA(demo),
            {"FDK_PLATFORM_ROOT=" + mine + "/platform", "PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"},
            true);
        std::string said;
        for (std::string line; said.find("Open the console in a browser") == std::string::npos;) {
            line = run.line();
            if (line.empty()) break;
            said += line + "\n";
        }
        EXPECT_NE(said.find("Open the console in a browser"), std::string::npos) << said;
        std::string desktop = mine + "/platform/run/desktop";
        fdktest::waitUntil([&] { return exists(desktop) || fdktest::processEnded(run.pid); },
                           fdktest::programStart);
        EXPECT_TRUE(exists(desktop));
        kill(run.pid, SIGTERM);
        EXPECT_EQ(143, run.exitCode()) << said << run.rest();
    }
    // The folders checked were used, A's own; nothing was made below another user's folder.
    for (const std::string& made : {tmp + "/norvex-" + a, mine + "/platform/run/desktop"}) {
        struct stat st;
        EXPECT_TRUE(stat(made.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid_t(std::stoi(a)))
            << made;
    }
    EXPECT_FALSE(exists(tmp + "/norvex-0"));
    for (const std::string& made :
         {bs + "/platform/run", bs + "/xdg/norvex", nobodys + "/platform/run", sticky + "/platform/run"})
        EXPECT_FALSE(exists(made)) << made;
}

} // namespace
