#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "atomicFile.h"
#include "testsupport.h"

namespace {

TEST(AtomicFile, ReplacesWholeFileAndKeepsMode) {
    fdktest::TempDir dir;
    std::string path = dir.file("config.fdk");
    ASSERT_TRUE(platform::writeFileAtomic(path, "first", 5));
    EXPECT_EQ("first", fdktest::readFile(path));
    chmod(path.c_str(), 0600);
    ASSERT_TRUE(platform::writeFileAtomic(path, "second!", 7));
    EXPECT_EQ("second!", fdktest::readFile(path));
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    // A new file takes the mode asked for; an existing one keeps its own.
    std::string secret = dir.file("secret");
    ASSERT_TRUE(platform::writeFileAtomic(secret, "s", 1, 0600));
    ASSERT_EQ(0, stat(secret.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    ASSERT_TRUE(platform::writeFileAtomic(path, "third", 5, 0644));
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    std::filesystem::remove(secret);
    // Nothing but the target is left in the folder.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        entries += e.is_regular_file();
    EXPECT_EQ(1, entries);
}

TEST(AtomicFile, FailureLeavesTheOldFile) {
    fdktest::TempDir dir;
    EXPECT_FALSE(platform::writeFileAtomic(dir.file("missing/x"), "a", 1));
    // A rename that cannot replace the target (a folder stands there) leaves no temporary file behind.
    std::filesystem::create_directory(dir.file("busy"));
    EXPECT_FALSE(platform::writeFileAtomic(dir.file("busy"), "new", 3));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("busy")));
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        entries += e.exists();
    EXPECT_EQ(1, entries);
}

} // namespace
