/*
 * Tests that a terminal folder's boot_type file is read, written and deleted as boot type codes,
 * where 1 stands for TFTP, 2 for HTTP and 0 for anything else. Each test writes raw bytes into the
 * fixture's temporary folder and calls loadBootType, saveBootType or deleteBootType. It then
 * checks the result, the file's contents and the internal error list.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "nativePath.h"
#include "terminalDHCP.h"
#include "testsupport.h"

namespace {

class BootType : public fdktest::LoggedTest {
  protected:
    std::u16string folder() const { return fromNativePath(dir.path()); }
    std::string file() const { return dir.file("boot_type"); }
};

TEST_F(BootType, FileReadsAsItsFirstLineIgnoringCase) {
    struct {
        const char* name;
        std::string bytes;
        uint32_t bootType;
    } cases[] = {
        {"upper", "HTTP", 2},
        {"lower with CR LF", "http\r\n", 2},
        {"TFTP", "TFTP", 1},
        {"mixed case then a second line", "tFtP\nHTTP", 1},
        {"ended by BEL", "TFTP\x07junk", 1},
        {"another word", "PXE", 0},
        {"longer word", "HTTPS", 0},
        {"leading blank", " HTTP", 0},
        {"empty", "", 0},
        {"UTF-16LE", std::string("\xFF\xFEH\0T\0T\0P\0", 10), 0},
        {"the error text", "boottype-error", 0},
    };
    // Every case overwrites the same file, so the cases run in order against one path, and the
    // case name labels any failing check.
    for (const auto& c : cases) {
        fdktest::writeFile(file(), c.bytes);
        EXPECT_EQ(loadBootType(folder().c_str()), c.bootType) << c.name;
    }
    // With the file removed, the load also yields 0, and a missing file adds no internal error.
    std::remove(file().c_str());
    EXPECT_EQ(loadBootType(folder().c_str()), 0u);
    EXPECT_TRUE(internalErrors().empty());
}

TEST_F(BootType, SavedTextsAndTheirReadBack) {
    struct {
        uint32_t bootType;
        std::string bytes;
        uint32_t readBack;
    } cases[] = {{1, "TFTP", 1}, {2, "HTTP", 2}, {7, "boottype-error", 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(saveBootType(folder().c_str(), c.bootType));
        EXPECT_EQ(fdktest::readFile(file()), c.bytes);
        EXPECT_EQ(loadBootType(folder().c_str()), c.readBack);
    }
}

// A save of 0 leaves an existing file as it was, and only deleteBootType removes it. A second
// delete of the now missing file still returns true.
TEST_F(BootType, OnlyTheResetRemovesTheFile) {
    fdktest::writeFile(file(), "HTTP");
    EXPECT_TRUE(saveBootType(folder().c_str(), 0));
    EXPECT_EQ(fdktest::readFile(file()), "HTTP");
    EXPECT_TRUE(deleteBootType(folder().c_str()));
    EXPECT_FALSE(fdktest::fileExists(file()));
    EXPECT_TRUE(deleteBootType(folder().c_str()));
    EXPECT_TRUE(internalErrors().empty());
}

TEST_F(BootType, FailedWriteIsReported) {
    // The write into a folder that does not exist fails, returns false and adds exactly one
    // internal error.
    std::u16string missing = folder() + u"gone/";
    EXPECT_FALSE(saveBootType(missing.c_str(), 2));
    EXPECT_EQ(internalErrors(), std::vector<std::string>{"fstream:397"});
}

} // namespace
