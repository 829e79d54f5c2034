/*
 * Tests for the platform's file-system helpers: matching names against Windows wildcard masks
 * ignoring case, searching a folder, deleting a tree, and mapping a file read-only. The folder
 * search is opened with a mask and read entry by entry until folderSearchNext returns false, then
 * closed. Tree deletion is steered by a treeDeleteHooks object, which can keep files and is told
 * of each file and folder left behind. Each test makes its files in a fresh fdktest::TempDir.
 */
#include "fileSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport.h"

using namespace platform;

namespace {

TEST(MaskMatches, WindowsWildcardsIgnoringCase) {
    struct {
        const char* mask;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything", true},
        {"*", ".", true},
        {"??.??.??.??.??.??", "00.1A.2b.3C.4D.5E", true},
        {"??.??.??.??.??.??", "00.1A.2B.3C.4D.5", true},
        {"??.??.??.??.??.??", "00.1A.2B.3C.4D.5E6", false},
        {"?.?.??", "5.4.80", true},
        {"?.?.??", "5.4.8", true}, // a '?' at the end may match nothing
        {"?.?.??", "5.4.800", false},
        {"?.?.??", "54.4.80", false},
        {"?", ".", false},
        {"*.*", "noDot", true},
        {"router_*", "ROUTER_10.0.0.1", true},
        {"router_*", "xrouter_1", false},
        {"007.*", "007.U8", true},
        {"007.*", "007", true},
        {"007.*", "0070", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"[a]", "a", false},
        {"[a]", "[A]", true},
    };
    for (auto& c : cases)
        EXPECT_EQ(maskMatches(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

TEST(FolderSearch, StableOrderWithKindsOfEntries) {
    fdktest::TempDir dir;
    for (const char* name : {"b.txt", "A.txt", "c.TXT", "a.bin"})
        fdktest::writeFile(dir.file(name), "x");
    mkdir(dir.file("Sub").c_str(), 0755);
    ASSERT_EQ(symlink(dir.file("Sub").c_str(), dir.file("linkToSub").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent", dir.file("dangling").c_str()), 0);

    folderSearch* s = folderSearchOpen(dir.path(), "*");
    ASSERT_NE(s, nullptr);
    std::string seen;
    folderEntry e;
    while (folderSearchNext(s, e))
        seen += e.name + (e.isDirectory ? "/" : "") + (e.isLink ? "@" : "") + " ";
    folderSearchClose(s);
    // "." and ".." come first, then names in order ignoring case. A link to a folder counts as
    // both folder and link, while a dangling link is neither folder nor file.
    EXPECT_EQ(seen, "./ ../ a.bin A.txt b.txt c.TXT dangling@ linkToSub/@ Sub/ ");

    s = folderSearchOpen(dir.path(), "*.txt");
    seen.clear();
    while (folderSearchNext(s, e))
        seen += e.name + " ";
    folderSearchClose(s);
    EXPECT_EQ(seen, "A.txt b.txt c.TXT ");

    // A mask that matches nothing gives no search at all, as a missing folder does.
    EXPECT_EQ(folderSearchOpen(dir.path(), "nothing*"), nullptr);
    EXPECT_EQ(folderSearchOpen(dir.file("missing/"), "*"), nullptr);
    EXPECT_TRUE(pathExists(dir.file("Sub")));
    EXPECT_TRUE(pathExists(dir.file("a.bin")));
    // pathExists follows links, so a dangling one does not exist.
    EXPECT_FALSE(pathExists(dir.file("dangling")));
}

// Keeps every file named config.fdk and records each file and folder that deleteTree reports as
// not deleted.
class KeepAndRecord : public treeDeleteHooks {
  public:
    std::vector<std::string> failures;
    bool keepFile(const std::string& name) override { return name == "config.fdk"; }
    void fileNotDeleted(const std::string& path, int) override { failures.push_back("file " + path); }
    void folderNotDeleted(const std::string& path, int) override { failures.push_back("folder " + path); }
};

TEST(DeleteTree, LinksAreRemovedNeverFollowed) {
    fdktest::TempDir outside, dir;
    fdktest::writeFile(outside.file("precious"), "keep me");
    mkdir(outside.file("folder").c_str(), 0755);
    fdktest::writeFile(outside.file("folder/inner"), "keep me too");

    std::string tree = dir.file("tree/");
    mkdir(tree.c_str(), 0755);
    mkdir((tree + "deep").c_str(), 0755);
    mkdir((tree + "deep/deeper").c_str(), 0755);
    fdktest::writeFile(tree + "deep/deeper/f", "x");
    fdktest::writeFile(tree + "top", "x");
    ASSERT_EQ(symlink(outside.file("precious").c_str(), (tree + "fileLink").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("folder").c_str(), (tree + "deep/folderLink").c_str()), 0);

    // Links inside the tree are removed themselves, so the file and folder they point to keep
    // their contents.
    EXPECT_TRUE(deleteTree(tree, nullptr));
    EXPECT_FALSE(fdktest::fileExists(tree));
    EXPECT_EQ(fdktest::readFile(outside.file("precious")), "keep me");
    EXPECT_EQ(fdktest::readFile(outside.file("folder/inner")), "keep me too");

    // A folder given as a link is not entered.
    ASSERT_EQ(symlink(outside.file("folder").c_str(), dir.file("asLink").c_str()), 0);
    // A tree given as a link to a folder is refused and nothing behind it is touched.
    EXPECT_FALSE(deleteTree(dir.file("asLink/"), nullptr));
    EXPECT_TRUE(fdktest::fileExists(outside.file("folder/inner")));
}

TEST(DeleteTree, KeptFilesStayWithTheirFolders) {
    fdktest::TempDir dir;
    std::string tree = dir.file("t/");
    mkdir(tree.c_str(), 0755);
    mkdir((tree + "sub").c_str(), 0755);
    mkdir((tree + "empty").c_str(), 0755);
    fdktest::writeFile(tree + "config.fdk", "c");
    fdktest::writeFile(tree + "sub/config.fdk", "c");
    fdktest::writeFile(tree + "sub/other", "o");
    fdktest::writeFile(tree + "ip", "1");
    KeepAndRecord hooks;
    // Kept files make the result false. Their folders stay, and "empty" and the other files still
    // go. Of the folders that stay, only sub/ reaches the hook; the top folder given is not
    // reported.
    EXPECT_FALSE(deleteTree(tree, &hooks));
    EXPECT_TRUE(fdktest::fileExists(tree + "config.fdk"));
    EXPECT_TRUE(fdktest::fileExists(tree + "sub/config.fdk"));
    EXPECT_FALSE(fdktest::fileExists(tree + "sub/other"));
    EXPECT_FALSE(fdktest::fileExists(tree + "ip"));
    EXPECT_FALSE(fdktest::fileExists(tree + "empty"));
    EXPECT_EQ(hooks.failures, std::vector<std::string>{"folder " + tree + "sub/"});
}

TEST(MappedFile, ReadsTheBytes) {
    fdktest::TempDir dir;
    fdktest::writeFile(dir.file("f"), "hello");
    int fd = open(dir.file("f").c_str(), O_RDONLY);
    uint64_t size = 0;
    ASSERT_TRUE(fileSizeOf(fd, size));
    ASSERT_EQ(size, 5u);
    // The view is mapped with the size fileSizeOf gave, and unmapView takes that same size.
    const uint8_t* data = mapReadOnly(fd, 5);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 5), "hello");
    unmapView(data, 5);
    closeFile(fd);
}

} // namespace
