// The run-time folder where no platform root is set: XDG_RUNTIME_DIR only where it names a folder of
// this user's own with mode 0700 (root keeps the caller's after `su` without `-`, a folder of another
// user), else /tmp/norvex-<uid>/, the variable then named as passed over. In a user namespace that does
// not map root, the user outside names the fallback, and a folder that shows as root's is taken for
// root's only on the way to the run-time folder checked before the namespace was entered.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platformRoot.h"
#include "testsupport.h"

using namespace platform;

namespace {


TEST(RuntimeFolderChoice, XdgRuntimeDirOnlyWhereItIsThisUsersOwnWithMode0700) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user's folder";
    fdktest::TempDir scratch;
    std::string mine = scratch.file("mine"), loose = scratch.file("loose"), theirs = scratch.file("theirs");
    ASSERT_EQ(0, std::system(("cd '" + scratch.path() +
                              "' && mkdir -m 0700 mine theirs && mkdir -m 0755 loose && " +
                              "chown 65534 theirs && touch file")
                                 .c_str()));
    std::string fallback = "/tmp/norvex-" + std::to_string(geteuid()) + "/";
    // The same folder of this user's, named from the working folder.
    std::string relative;
    for (char c : std::filesystem::current_path().string())
        if (c == '/') relative += "../";
    relative += mine.substr(1);
    fdktest::variableScope noRoot("FDK_PLATFORM_ROOT", std::nullopt);
    fdktest::variableScope runtime("XDG_RUNTIME_DIR", std::nullopt);
    struct row {
        const char* what;
        std::optional<std::string> variable;
        std::string folder;
        bool passedOver;
    } rows[] = {
        {"this user's own with mode 0700", mine, mine + "/norvex/", false},
        {"named with a trailing slash", mine + "/", mine + "/norvex/", false},
        {"another user's", theirs, fallback, true},
        {"this user's, others may read it", loose, fallback, true},
        {"a file", scratch.file("file"), fallback, true},
        {"missing", scratch.file("gone"), fallback, true},
        {"a relative path", relative, fallback, true},
        {"unset", std::nullopt, fallback, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        runtime.set(r.variable);
        EXPECT_EQ(r.folder, runtimeFolder());
        EXPECT_EQ(r.passedOver ? *r.variable : std::string(), passedOverRuntimeDir());
    }
    // Under a platform root the variable plays no part.
    runtime.set(theirs);
    platformRootScope root(scratch.path());
    EXPECT_EQ(scratch.path() + "run/", runtimeFolder());
    EXPECT_EQ("", passedOverRuntimeDir());
}

// What `step` gives in a child process as user `uid` in a user namespace of its own where it is root and
// which maps no other user, as `unshare --user --map-root-user` makes one; "failed: ..." when that
// cannot be had.
std::string inUserNamespace(uid_t uid, const std::function<std::string()>& step) {
    int out[2];
    if (pipe(out) != 0) return "failed: pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        std::string said;
        std::string map = "0 " + std::to_string(uid) + " 1";
        int fd = -1;
        // Dumpable again after the change of user, so that it may write its own mapping.
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0 ||
            prctl(PR_SET_DUMPABLE, 1) != 0 || unshare(CLONE_NEWUSER) != 0 ||
            (fd = open("/proc/self/uid_map", O_WRONLY)) < 0 ||
            write(fd, map.data(), map.size()) != ssize_t(map.size()))
            said = "failed: no user namespace of its own";
        else
            said = step();
        if (write(out[1], said.data(), said.size()) != ssize_t(said.size())) _exit(1);
        _exit(0);
    }
    close(out[1]);
    std::string said;
    char chunk[512];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, size_t(n));
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return said;
}

TEST(RuntimeFolderChoice, InAUserNamespaceThatDoesNotMapRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to play other users and their folders";
#if defined(__SANITIZE_THREAD__)
    // The test build (AddressSanitizer) runs it: ThreadSanitizer starts a thread of its own in a forked
    // child, and the kernel gives a process with threads no user namespace (unshare: EINVAL).
    GTEST_SKIP() << "a forked child under ThreadSanitizer has a thread of the sanitizer's";
#endif
    // In /run, where no folder every user may write lies above; open to the user played.
    fdktest::TempDir scratch("/run");
    const uid_t a = 4242;
    ASSERT_EQ(0, std::system(("cd '" + scratch.path() +
                              "' && chmod 0755 . && mkdir -m 0755 mine nobodys && "
                              "mkdir -m 0700 mine/run && chown 4242 mine mine/run && chown 65534 nobodys && "
                              "ln -s mine tomine")
                                 .c_str()));
    std::string mine = scratch.file("mine"), nobodys = scratch.file("nobodys");
    fdktest::variableScope noRoot("FDK_PLATFORM_ROOT", std::nullopt);
    fdktest::variableScope noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    fdktest::variableScope checked("FDK_RUNTIME_FOLDER", std::nullopt);
    fdktest::variableScope tmpdir("TMPDIR", std::nullopt);
    // Named by the user outside: inside, every user of such a namespace is 0.
    EXPECT_EQ("/tmp/norvex-4242/", inUserNamespace(a, [] { return runtimeFolder(); }));
    EXPECT_EQ("/", inUserNamespace(a, [] { return std::string(rootToldApart() ? "told apart" : "/"); }));
    struct row {
        const char* what;
        std::optional<std::string> checked; // FDK_RUNTIME_FOLDER
        std::string folder;
        std::string problem; // its start; empty: the folder may be used
    } rows[] = {
        {"no folder checked before: root's / cannot be told from another user's", std::nullopt,
         mine + "/run/",
         "/ belongs to user 65534, not to this user (0) or root, and this user namespace shows root and "
         "every "
         "user it does not map as that user"},
        {"the folder checked before", "1:1:" + mine + "/run/", mine + "/run/", ""},
        {"a folder in the one checked", "1:1:" + mine + "/run/", mine + "/run/mailslot/", ""},
        {"a folder beside it", "1:1:" + mine + "/run/", mine + "/norvex-4242/", ""},
        {"reached through a link of its own", "1:1:" + mine + "/run/", scratch.file("tomine/run/"), ""},
        {"nobody's folder off the way checked", "1:1:" + mine + "/run/", nobodys + "/run/",
         nobodys + " belongs to user 65534, not to this user (0) or root, and this user namespace shows"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        checked.set(r.checked);
        std::string problem = inUserNamespace(a, [&] { return privateFolderProblem(r.folder); });
        EXPECT_EQ(problem.rfind(r.problem, 0), 0u) << problem;
        EXPECT_EQ(r.problem.empty(), problem.empty()) << problem;
    }
    // The temporary folder is named by the user outside too.
    checked.set("1:1:" + mine + "/run/");
    tmpdir.set(mine);
    EXPECT_EQ(mine + "/norvex-4242/", inUserNamespace(a, [] { return userTempFolder(); }));
}

} // namespace
