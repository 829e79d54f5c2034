// The user's temporary folder: under the platform root when one is set, else a folder of this user's
// own under TMPDIR that nobody else can plant into.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platformRoot.h"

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

} // namespace
