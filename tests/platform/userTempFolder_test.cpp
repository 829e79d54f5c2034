// The user's temporary folder: under the platform root when one is set, else a folder of this user's
// own under TMPDIR that nobody else can plant into.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platformRoot.h"
#include "testsupport.h"

using namespace platform;

namespace {

struct scratch {
    std::string path;
    scratch() {
        char name[] = "/tmp/fdk-tmpfolder-XXXXXX";
        path = mkdtemp(name);
    }
    ~scratch() { std::system(("rm -rf '" + path + "'").c_str()); }
};

unsigned modeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? st.st_mode & 0777 : 0;
}

TEST(UserTempFolder, PrivateUnderTheRootOrTmpdir) {
    scratch s;
    {
        platformRootScope root(s.path);
        EXPECT_EQ(s.path + "/tmp/", userTempFolder());
        EXPECT_EQ(0700u, modeOf(s.path + "/tmp"));
    }
    // Without a platform root, even where one is set for the whole run.
    std::optional<std::string> rootOfRun;
    if (const char* root = getenv("FDK_PLATFORM_ROOT")) rootOfRun = root;
    unsetenv("FDK_PLATFORM_ROOT");
    const char* old = getenv("TMPDIR");
    std::string saved = old ? old : "";
    std::string mine = s.path + "/norvex-" + std::to_string(geteuid());
    struct row {
        const char* what;
        std::string tmpdir;
        std::string prepare; // shell command run first
        std::string expected;
    } rows[] = {
        {"made fresh", s.path, "", mine + "/"},
        {"made again", s.path + "/", "", mine + "/"},
        {"loose mode tightened", s.path, "chmod 0777 '" + mine + "'", mine + "/"},
        {"a link in the way", s.path, "rm -rf '" + mine + "' && ln -s /tmp '" + mine + "'", ""},
    };
    for (auto& r : rows) {
        if (!r.prepare.empty()) {
            ASSERT_EQ(0, std::system(r.prepare.c_str())) << r.what;
        }
        setenv("TMPDIR", r.tmpdir.c_str(), 1);
        EXPECT_EQ(r.expected, userTempFolder()) << r.what;
        if (!r.expected.empty()) {
            EXPECT_EQ(0700u, modeOf(mine)) << r.what;
        }
    }
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    if (rootOfRun) setenv("FDK_PLATFORM_ROOT", rootOfRun->c_str(), 1);
}

// Whoever owns or may write a folder on the way to a private one could rename what is in it and put
// their own in its place: each must be this user's or root's and closed to others, and a link there is
// followed to its target, whose way is held to the same. Below a folder every user may write, another
// user could have made the next folder first: each one there must be a real folder of this user's that
// nobody else can write. Nothing is made inside a folder that is not so. The scratch folders live in
// /run, where no shared folder lies above them.
TEST(UserTempFolder, PrivateFolderAndEveryFolderOnItsWay) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user's folders";
    fdktest::TempDir scratch("/run");
    std::string top = scratch.path() + "top";
    std::string shared = top + "/shared", open = top + "/open", theirs = top + "/theirs";
    ASSERT_EQ(0, mkdir(top.c_str(), 0755));
    ASSERT_EQ(0, std::system(("cd '" + top + "' && mkdir -m 1777 shared && mkdir -m 0777 open && "
                              "mkdir -m 0775 group && mkdir -m 1777 theirsticky && mkdir -m 0755 theirs roots && "
                              "chown 65534 theirs theirsticky && ln -s '" + theirs + "' tothem && "
                              "ln -s roots toroots && ln -s roots/../open upopen")
                                 .c_str()));
    struct row {
        const char* what;
        std::string prepare; // shell command run first
        std::string folder;
        std::string problem; // empty: the folder is private afterwards
    } rows[] = {
        {"made fresh below the shared folder", "", shared + "/mine/run/", ""},
        {"another user's folder on the way", "mkdir '" + shared + "/theirs' && chown 65534 '" + shared + "/theirs'",
         shared + "/theirs/run/", shared + "/theirs belongs to user 65534"},
        {"another user's folder itself", "", shared + "/theirs/", shared + "/theirs belongs to user 65534"},
        {"a link on the way", "ln -s '" + top + "' '" + shared + "/link'", shared + "/link/run/",
         shared + "/link is not a folder"},
        {"our folder on the way that others may write",
         "mkdir -m 0775 '" + shared + "/loose' && chmod 0775 '" + shared + "/loose'", shared + "/loose/run/",
         shared + "/loose may be written by other users"},
        {"our folder itself loose", "mkdir -m 0777 '" + shared + "/own' && chmod 0777 '" + shared + "/own'",
         shared + "/own/", ""},
        {"a folder every user may write without the sticky bit", "", open + "/run/",
         open + " may be written by every user"},
        {"another user's folder above any shared one", "", theirs + "/run/",
         theirs + " belongs to user 65534, not to this user (0) or root"},
        {"a folder above that a group may write", "", top + "/group/run/",
         top + "/group may be written by other users"},
        {"a shared folder that another user owns", "", top + "/theirsticky/run/",
         top + "/theirsticky belongs to user 65534"},
        {"a link into another user's folder", "", top + "/tothem/run/", theirs + " belongs to user 65534"},
        {"a link into root's folder", "", top + "/toroots/run/", ""},
        {"a link whose target goes up and into a folder every user may write", "", top + "/upopen/run/",
         open + " may be written by every user"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (!r.prepare.empty()) {
            ASSERT_EQ(0, std::system(r.prepare.c_str()));
        }
        std::string problem = privateFolderProblem(r.folder);
        EXPECT_EQ(r.problem.empty(), problem.empty()) << problem;
        EXPECT_EQ(problem.rfind(r.problem, 0), 0u) << problem;
        if (r.problem.empty()) {
            EXPECT_EQ(0700u, modeOf(r.folder));
        } else if (r.folder.ends_with("/run/")) {
            EXPECT_EQ(0u, modeOf(r.folder)) << "nothing made where it is not private";
        }
    }
}

} // namespace
