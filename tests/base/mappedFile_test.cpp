/*
 * Tests the memory-mapped file reader. mm_file maps a whole file, mmLineCursor walks the mapping
 * line by line, and mmByteRange parses inside a byte span, consuming from its front. A failed open
 * is logged with the path and error number, and misuse of an empty range is recorded as internal
 * errors.
 */
#include "mappedFile.h"

#include <gtest/gtest.h>

#include "fileShare.h"
#include "nativePath.h"
#include "testsupport.h"

namespace {

class MappedFiles : public fdktest::LoggedTest {
  protected:
    std::u16string put(const std::string& name, const std::string& bytes) {
        fdktest::writeFile(dir.file(name), bytes);
        return fromNativePath(dir.file(name));
    }
};

TEST_F(MappedFiles, LinesSkipEmptyOnes) {
    mm_file f;
    // CR LF, lone LF and lone CR all end lines and empty lines are skipped; the size is
    // 2+5+2+2+1+6+1+5 = 24 bytes.
    ASSERT_TRUE(f.open(put("c", "\r\nfirst\r\n\r\n\nsecond\rthird").c_str()));
    EXPECT_EQ(f.size, 24u);
    mmLineCursor lines(f);
    std::vector<std::string> seen;
    while (lines.nextLine())
        seen.push_back(std::string(reinterpret_cast<const char*>(lines.line), lines.length));
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_FALSE(lines.nextLine());

    // While mapped, the file keeps other writers out.
    EXPECT_LT(platform::openDenyWrite(dir.file("c"), true, false), 0);
    // Closing releases the mapping and sets data back to null.
    f.close();
    EXPECT_EQ(f.data, nullptr);
}

TEST_F(MappedFiles, EmptyAndMissingFiles) {
    mm_file f;
    // An empty file opens successfully but maps nothing, so data stays null and size is 0.
    ASSERT_TRUE(f.open(put("empty", "").c_str()));
    EXPECT_EQ(f.data, nullptr);
    EXPECT_EQ(f.size, 0u);
    mmLineCursor lines(f);
    EXPECT_FALSE(lines.nextLine());

    EXPECT_FALSE(f.open(fromNativePath(dir.file("none")).c_str()));
    auto log = programLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("mm_file (   21): -- ERROR -- mm file open <" + dir.file("none") + "> failed 2"),
              std::string::npos)
        << log[0];
}

TEST_F(MappedFiles, ByteRanges) {
    const char text[] = "key = \tvalue=x";
    // 14 bytes: 'key', a space, '=', a space, a tab and 'value=x'.
    mmByteRange r(reinterpret_cast<const uint8_t*>(text), 14);
    EXPECT_FALSE(r.startsWith("kex", true));
    // With true a match is consumed, so after 'key' the range drops from 14 to 11 bytes; with
    // false it only tests.
    EXPECT_TRUE(r.startsWith("key", false));
    EXPECT_TRUE(r.startsWith("key", true));
    EXPECT_EQ(r.length, 11u);
    EXPECT_TRUE(r.skipBlanks());
    EXPECT_EQ(r.find('='), 0);
    EXPECT_TRUE(r.skip(1));
    EXPECT_TRUE(r.skipBlanks());
    EXPECT_EQ(r.find('='), 5);
    EXPECT_EQ(r.findLast('e'), 4);
    EXPECT_EQ(r.find('#'), -1);
    EXPECT_EQ(r.findLast('#'), -1);
    EXPECT_FALSE(r.startsWith("value=x", true)) << "nothing would be left";
    // Skipping past the end fails but still empties the range.
    EXPECT_FALSE(r.skip(100));
    EXPECT_EQ(r.length, 0u);
    EXPECT_FALSE(r.startsWith("v", false));

    // Calls on exhausted or default ranges record internal errors, compared at the end in the
    // order they were raised.
    mmByteRange none;
    EXPECT_FALSE(none.startsWith("a", false));
    EXPECT_EQ(none.find('a'), -1);
    EXPECT_EQ(none.findLast('a'), -1);
    EXPECT_FALSE(none.skip(1));
    EXPECT_FALSE(none.skipBlanks());
    EXPECT_EQ(internalErrors(),
              (std::vector<std::string>{"mm_file:277", "mm_file:265", "mm_file:264", "mm_file:304",
                                        "mm_file:319", "mm_file:337", "mm_file:357"}));
}

} // namespace
