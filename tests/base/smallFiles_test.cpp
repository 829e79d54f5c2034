/*
 * Tests the small-file helpers. They cover whole-file writers, readers of a first line, an IPv4
 * address or a number, and whole or partial reads through a folderFiles listing that matches names
 * regardless of case. They also cover a recursive delete that keeps listed names and does not
 * follow symbolic links. Failures are checked through the internal-error reports they leave, each
 * tagged with a module, and through the program log. The fixture's wide turns a name in the
 * temporary folder into the UTF-16 path the helpers take, and put writes raw bytes under that
 * name.
 */
#include "folderTree.h"
#include "smallFiles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include "allocator.h"
#include "clock.h"
#include "cueClock.h"
#include "fileShare.h"
#include "folderFiles.h"
#include "lineReader.h"
#include "fstream.h"
#include "nativePath.h"
#include "testsupport.h"

namespace {

class SmallFiles : public fdktest::LoggedTest {
  protected:
    std::u16string wide(const std::string& name) { return fromNativePath(dir.file(name)); }
    std::string put(const std::string& name, const std::string& bytes) {
        fdktest::writeFile(dir.file(name), bytes);
        return name;
    }
};

TEST_F(SmallFiles, WritersReplaceTheWholeFile) {
    EXPECT_TRUE(writeTextFile(wide("t").c_str(), "abc"));
    EXPECT_EQ(fdktest::readFile(dir.file("t")), "abc");
    EXPECT_TRUE(writeTextFile(wide("t").c_str(), ""));
    EXPECT_EQ(fdktest::readFile(dir.file("t")), "");
    // An empty write still leaves the file in place.
    EXPECT_TRUE(fileExists(wide("t").c_str()));

    EXPECT_TRUE(writeWideTextFile(wide("w").c_str(), u"Яz"));
    // The wide writer puts the little-endian byte-order mark FF FE first and then two bytes per
    // character with no terminator: 'Я', U+042F, becomes 2F 04 and 'z' becomes 7A 00.
    EXPECT_EQ(fdktest::readFile(dir.file("w")), std::string("\xFF\xFE\x2F\x04z\0", 6));

    EXPECT_TRUE(writeLineFile(wide("n").c_str(), "%d", 42));
    // writeLineFile formats the text and appends an LF.
    EXPECT_EQ(fdktest::readFile(dir.file("n")), "42\n");
    EXPECT_TRUE(writeLineFile(wide("long").c_str(), "%s", std::string(300, 'x').c_str()));
    EXPECT_EQ(fdktest::readFile(dir.file("long")), std::string(255, 'x')) << "no room left for the LF";

    EXPECT_TRUE(internalErrors().empty());
    // Writing into a missing folder fails with one fstream report, and fileExists is false for a
    // missing name.
    EXPECT_FALSE(writeTextFile(wide("missing/t").c_str(), "abc"));
    EXPECT_EQ(internalErrors(), std::vector<std::string>{"fstream:397"});
    EXPECT_FALSE(fileExists(wide("missing").c_str()));
}

TEST_F(SmallFiles, FirstLines) {
    struct {
        std::string bytes;
        bool ok;
        std::string line;
    } cases[] = {
        {"abc\r\n", true, "abc"},
        {"ip\x07rest", true, "ip"},
        {std::string(100, 'a'), true, std::string(63, 'a')},
        {"a", true, "a"},
        {"\n", true, ""},
        {"", false, ""},
        {"\xFF\xFE"
         "a\0",
         false, ""},
    };
    // A first line ends at CR, at LF or at the control character \x07; 100 bytes are cut to 63
    // characters for the 64-byte buffer; an empty file fails while a lone LF gives an empty line;
    // a UTF-16 file with a byte-order mark is refused.
    for (auto& c : cases) {
        put("f", c.bytes);
        char out[64] = "junk";
        EXPECT_EQ(readFirstLine(wide("f").c_str(), out), c.ok) << c.bytes;
        if (c.ok) {
            EXPECT_EQ(std::string(out), c.line);
        }
        // The same through the folder read once, the name found in another case.
        platform::folderFiles folder;
        ASSERT_TRUE(folder.open(dir.path()));
        char throughFolder[64] = "junk";
        EXPECT_EQ(readFirstLine(folder, "F", throughFolder), c.ok) << c.bytes;
        if (c.ok) {
            EXPECT_EQ(std::string(throughFolder), c.line);
        }
    }
    char out[64];
    EXPECT_FALSE(readFirstLine(wide("none").c_str(), out));
    platform::folderFiles folder;
    ASSERT_TRUE(folder.open(dir.path()));
    EXPECT_FALSE(readFirstLine(folder, "none", out));

    uint32_t ip = 7;
    put("ip", "10.0.0.1\n");
    EXPECT_TRUE(readIpFile(wide("ip").c_str(), &ip));
    // The address comes back in the same byte order as inet_addr gives, network order.
    EXPECT_EQ(ip, inet_addr("10.0.0.1"));
    ASSERT_TRUE(folder.open(dir.path()));
    ip = 7;
    EXPECT_TRUE(readIpFile(folder, "IP", &ip));
    EXPECT_EQ(ip, inet_addr("10.0.0.1"));
    // Text after the address makes both forms fail, each leaving a misc3 report.
    put("ip", "10.0.0.1 x");
    EXPECT_FALSE(readIpFile(wide("ip").c_str(), &ip));
    EXPECT_FALSE(readIpFile(folder, "ip", &ip));
    EXPECT_EQ(internalErrors(), (std::vector<std::string>{"misc3:660", "misc3:660"}));
    // A folder where a file is looked for cannot be read as one.
    mkdir(dir.file("sub").c_str(), 0755);
    ASSERT_TRUE(folder.open(dir.path()));
    EXPECT_FALSE(readFirstLine(folder, "sub", out));
    EXPECT_EQ(internalErrors().back(), "fstream:339");
}

TEST_F(SmallFiles, WholeFilesThroughAFolderReadOnce) {
    std::string large;
    // 3000 pieces of eleven bytes make 33000 bytes.
    for (int i = 0; i < 3000; ++i)
        large += char('a' + i % 26) + std::string("0123456789");
    put("Config.fdk", large); // beyond the first block the reader takes
    put("empty", "");
    mkdir(dir.file("sub").c_str(), 0755);
    platform::folderFiles folder;
    ASSERT_TRUE(folder.open(dir.path()));

    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(readFileBytes(folder, "config.fdk", bytes, n), fileReadResult::ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), n), large);
    // The block returned belongs to the caller and is released through fdkheap.
    fdkheap::release(bytes);
    EXPECT_EQ(readFileBytes(folder, "empty", bytes, n), fileReadResult::ok);
    // An empty file succeeds with a null pointer and zero length, so there is nothing to release.
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(readFileBytes(folder, "missing", bytes, n), fileReadResult::missing);
    // A subfolder under the name is a failure, not a missing file.
    EXPECT_EQ(readFileBytes(folder, "sub", bytes, n), fileReadResult::failed);
    fdkheap::failAllocations(1, 1); // the block cannot grow
    EXPECT_EQ(readFileBytes(folder, "config.fdk", bytes, n), fileReadResult::noMemory);
    fdkheap::failAllocations(0, 0);
    // After noMemory the pointer is left null, so the caller holds nothing to free.
    EXPECT_EQ(bytes, nullptr);

    char start[8];
    // readFileStart copies no more than the buffer takes and reports the 8 bytes copied.
    EXPECT_EQ(readFileStart(folder, "CONFIG.FDK", start, sizeof start, n), fileReadResult::ok);
    EXPECT_EQ(std::string(start, n), large.substr(0, 8));
    EXPECT_EQ(readFileStart(folder, "missing", start, sizeof start, n), fileReadResult::missing);
    // Through a folder, fileExists is true for an empty file and for a subfolder alike.
    EXPECT_TRUE(fileExists(folder, "EMPTY"));
    EXPECT_TRUE(fileExists(folder, "sub"));
    EXPECT_FALSE(fileExists(folder, "missing"));
}

TEST_F(SmallFiles, NumberFiles) {
    struct {
        bool decimal;
        std::string bytes;
        int32_t value;
        const char* report;
    } cases[] = {
        {true, "42\n", 42, nullptr},    {true, "-7", -7, nullptr},
        {true, " 12 \t", 12, nullptr},  {true, "42\r\n", -1, "misc3:592"},
        {true, "4x", -1, "misc3:592"},  {true, std::string("\0", 1), -1, "misc3:586"},
        {false, "1f", 31, nullptr},     {false, "FFFFFFFF\n", -1, nullptr},
        {false, "1g", -1, "misc3:596"}, {true, "", -1, nullptr},
    };
    // Decimal reads accept spaces, tabs and a trailing LF but not CR LF; a bad character gives -1
    // with a misc3 report; an empty file gives -1 without one; the hex value FFFFFFFF is -1 as an
    // int32_t, the same value as a failure.
    for (auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        put("n", c.bytes);
        size_t before = internalErrors().size();
        // The second argument is false here; the two tests below pass true to wait for the number
        // to be written.
        EXPECT_EQ(readNumberFile(c.decimal, false, wide("n").c_str()), c.value);
        auto errors = internalErrors();
        if (c.report) {
            ASSERT_EQ(errors.size(), before + 1);
            EXPECT_EQ(errors.back(), c.report);
        } else {
            EXPECT_EQ(errors.size(), before);
        }
    }
    EXPECT_EQ(readNumberFile(true, false, wide("absent").c_str()), -1);
    put("WOLport", "9\n");
    // The path is built from a format: %hs takes the narrow folder path and %ls the UTF-16 "port",
    // giving WOLport in the folder.
    EXPECT_EQ(readNumberFileF(true, false, u"%hsWOL%ls", dir.path().c_str(), u"port"), 9);
}

TEST_F(SmallFiles, WaitingForANumberBeingWritten) {
    // The check below subtracts a starting tick count of 1000, leaving the 100 ticks spent
    // waiting.
    platform::VirtualClockScope clock;
    put("n", "");
    // With waiting on, an empty file is retried, and when the waits run out the result is -1 with
    // one misc3 report.
    EXPECT_EQ(readNumberFile(true, true, wide("n").c_str()), -1);
    EXPECT_EQ(internalErrors(), std::vector<std::string>{"misc3:543"});
    EXPECT_EQ(platform::tickCount() - 1000, 100u) << "ten waits of 10 ms";
}

TEST_F(SmallFiles, WaitingForAWriterToLetGo) {
    put("n", "");
    // The reader can open the file only after this descriptor is closed.
    int writer = platform::openDenyWrite(dir.file("n"), true, false);
    ASSERT_GE(writer, 0);
    // The writer finishes while the reader waits to open the file.
    fdktest::cueClock clock(150, [&] {
        EXPECT_EQ(write(writer, "17\n", 3), 3);
        close(writer);
    });
    EXPECT_EQ(readNumberFile(true, true, wide("n").c_str()), 17);
    EXPECT_EQ(clock.elapsed(), 150u) << "read at the first look after the writer let go";
}

TEST_F(SmallFiles, DeleteFolderTreeKeepsListedFiles) {
    std::string t = dir.file("t/");
    mkdir(t.c_str(), 0755);
    mkdir((t + "sub").c_str(), 0755);
    put("t/config.fdk", "c");
    put("t/ip", "1");
    put("t/sub/config.fdk", "c");
    put("t/sub/other", "o");
    // The keep list ends with a null and applies in every subfolder.
    const char16_t* keep[] = {u"config.fdk", nullptr};
    std::u16string folder = wide("t/");
    // The result is false because sub cannot be removed while it still holds config.fdk, and the
    // one log line names that subfolder.
    EXPECT_FALSE(deleteFolderTree(folder.c_str(), false, keep));
    EXPECT_TRUE(fdktest::fileExists(t + "config.fdk"));
    EXPECT_TRUE(fdktest::fileExists(t + "sub/config.fdk"));
    EXPECT_FALSE(fdktest::fileExists(t + "ip"));
    EXPECT_FALSE(fdktest::fileExists(t + "sub/other"));
    auto log = programLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("misc3 (  325): -- ERROR -- Not deleted: '" + t + "sub/' err 39."),
              std::string::npos)
        << log[0];

    EXPECT_FALSE(deleteFolderTree(folder.c_str(), true, keep));
    EXPECT_EQ(programLog().size(), 1u) << "quiet";
    // With no keep list, everything goes, including the folder itself; a second call on the
    // missing folder fails without logging.
    EXPECT_TRUE(deleteFolderTree(folder.c_str(), false, nullptr));
    EXPECT_FALSE(fdktest::fileExists(t));
    EXPECT_FALSE(deleteFolderTree(folder.c_str(), false, nullptr)) << "missing";
    EXPECT_EQ(programLog().size(), 1u);
}

TEST_F(SmallFiles, DeleteFolderTreeLeavesWhatLinksPointAt) {
    fdktest::TempDir outside;
    fdktest::writeFile(outside.file("precious"), "p");
    mkdir(outside.file("dir").c_str(), 0755);
    fdktest::writeFile(outside.file("dir/inner"), "i");
    std::string t = dir.file("tmp/");
    mkdir(t.c_str(), 0755);
    // One link points at a folder and one at a file outside the tree; the delete succeeds and both
    // targets keep their contents.
    ASSERT_EQ(symlink(outside.file("dir").c_str(), (t + "planted").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("precious").c_str(), (t + "file").c_str()), 0);
    EXPECT_TRUE(deleteFolderTree(wide("tmp/").c_str(), false, nullptr));
    EXPECT_EQ(fdktest::readFile(outside.file("precious")), "p");
    EXPECT_EQ(fdktest::readFile(outside.file("dir/inner")), "i");
}

} // namespace
