// The run-time folder where no platform root is set: XDG_RUNTIME_DIR only where it names a folder of
// this user's own with mode 0700 (root keeps the caller's after `su` without `-`, a folder of another
// user), else /tmp/norvex-<uid>/, the variable then named as passed over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platformRoot.h"
#include "testsupport.h"

using namespace platform;

namespace {

// Sets an environment variable (unsets it for nullopt) for a scope, then puts back what was there.
class variableScope {
  public:
    variableScope(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        set(value);
    }
    ~variableScope() { set(old_); }
    void set(const std::optional<std::string>& value) {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }
    variableScope(const variableScope&) = delete;
    variableScope& operator=(const variableScope&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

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
    variableScope noRoot("FDK_PLATFORM_ROOT", std::nullopt);
    variableScope runtime("XDG_RUNTIME_DIR", std::nullopt);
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

} // namespace
