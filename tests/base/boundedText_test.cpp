/*
 * Checks the fixed-capacity text helpers: copies, appends, width changes and lengths that stay
 * inside their buffers, terminate what they write, and report by their return value whether the
 * source fit. Narrow bytes widened to char16_t are sign-extended, and wide units narrowed keep
 * only their low byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "boundedText.h"

namespace {

TEST(TextCopy, CopiesCutAndTerminate) {
    std::u16string s259(259, u'a'), s260(260, u'b');
    char16_t path[260 + 8];
    std::fill(std::begin(path), std::end(path), u'#');
    // The capacity of 260 includes the terminator: 259 units fit, and 260 units are cut to 259
    // with false.
    EXPECT_TRUE(wcsCopy260(path, s259.c_str()));
    EXPECT_EQ(s259, path);
    EXPECT_FALSE(wcsCopy260(path, s260.c_str()));
    EXPECT_EQ(std::u16string(259, u'b'), path);
    EXPECT_EQ(u'#', path[260]) << "nothing written past the capacity";
    // A null source empties the target and returns false.
    EXPECT_FALSE(wcsCopy260(path, nullptr));
    EXPECT_EQ(u'\0', path[0]);
    EXPECT_FALSE(wcsCopy260(nullptr, u"x"));

    struct Case {
        const char* src;
        size_t capacity;
        bool whole;
        const char* want;
    };
    const Case cases[] = {
        {"", 1, true, ""},         {"a", 1, false, ""},     {"abc", 4, true, "abc"},
        {"abcd", 4, false, "abc"}, {nullptr, 4, false, ""},
    };
    for (const Case& c : cases) {
        char buffer[8] = "zzzzzzz";
        EXPECT_EQ(c.whole, strCopyN(buffer, c.src, c.capacity)) << c.capacity;
        EXPECT_STREQ(c.want, buffer);
        // Every case, the null source included, must leave buffer[capacity] as 'z', so nothing is
        // written at or past the capacity.
        EXPECT_EQ('z', buffer[c.capacity]);
    }
    char b32[40];
    // strCopy32 keeps 31 of 32 characters, and strCopy35 takes 34 characters whole.
    EXPECT_FALSE(strCopy32(b32, std::string(32, 'x').c_str()));
    EXPECT_EQ(31u, strlen(b32));
    EXPECT_TRUE(strCopy35(b32, std::string(34, 'x').c_str()));
}

TEST(TextCopy, WidthChangingCopies) {
    char narrow[128];
    EXPECT_TRUE(wideToNarrow128(narrow, u"ab\x0441"));
    EXPECT_STREQ("ab\x41", narrow) << "low byte of each unit";
    char16_t wide[16];
    EXPECT_FALSE(narrowToWide16(wide, "0123456789abcdefg"));
    EXPECT_EQ(u"0123456789abcde", std::u16string(wide));
    EXPECT_TRUE(narrowToWide16(wide, "\xE9"));
    // The byte 0xE9 is a negative char and widens to 0xFFE9.
    EXPECT_EQ(u'\xFFE9', wide[0]) << "signed widening";
    char n64[64];
    EXPECT_FALSE(wideToNarrow64(n64, std::u16string(64, u'q').c_str()));
    EXPECT_EQ(63u, strlen(n64));
}

TEST(TextAppend, AppendsCutSilently) {
    char buffer[8] = "abc";
    // "abc" plus "defghij" needs 10 characters, but 8 bytes hold only 7, so the text is cut to
    // "abcdefg" and the new length 7 is returned.
    EXPECT_EQ(7u, strAppendN(buffer, "defghij", 8));
    EXPECT_STREQ("abcdefg", buffer);
    EXPECT_EQ(7u, strAppendN(buffer, "x", 8)) << "full buffer unchanged, c - 1";
    EXPECT_STREQ("abcdefg", buffer);
    EXPECT_EQ(0u, strAppendN(nullptr, "x", 8));
    EXPECT_EQ(0u, strAppendN(buffer, nullptr, 8));
    EXPECT_STREQ("abcdefg", buffer);

    char unterminated[4] = {'a', 'b', 'c', 'd'};
    // A buffer with no terminator inside its capacity is cut to capacity minus one and terminated;
    // this narrow append returns 3, while wcsAppendAscii below returns 0 for the same case.
    EXPECT_EQ(3u, strAppendN(unterminated, "x", 4));
    EXPECT_EQ('\0', unterminated[3]);

    char16_t wide[6] = u"ab";
    // Six units hold five characters: 'c', then 0xE9 widened to 0xFFE9, then 'x' are added to
    // "ab", and 5 is returned.
    EXPECT_EQ(5u, wcsAppendAscii(wide, "c\xE9xyz", 6));
    EXPECT_EQ(std::u16string(u"abc\xFFE9x"), wide);
    char16_t noNul[3] = {u'a', u'b', u'c'};
    EXPECT_EQ(0u, wcsAppendAscii(noNul, "x", 3));
    EXPECT_EQ(u'\0', noNul[2]);

    char16_t w16[16] = u"0123456789";
    wcsAppendN(w16, u"abcdefgh", 16);
    EXPECT_EQ(u"0123456789abcde", std::u16string(w16));
    wcsAppendN(w16, nullptr, 16);
    EXPECT_EQ(15u, wcsLenBounded(w16, 16));

    char line[256] = {};
    appendText256(line, std::string(300, 'a').c_str());
    EXPECT_EQ(255u, strlen(line));
    char16_t path[260] = u"/data";
    EXPECT_EQ(10u, wcsAppendAscii260(path, "/logs"));
    char small[16] = "1234";
    EXPECT_EQ(8u, strAppend16(small, "5678"));
}

TEST(TextAppend, SingleCharacters) {
    char16_t w16[16] = u"1.2";
    appendDot16(w16);
    EXPECT_EQ(u"1.2.", std::u16string(w16));
    char n16[16] = "abcdefghijklmn"; // 14 characters: one more fits
    // The call returns 14, the length before the dot; a second call on the now full text returns
    // 15 and adds nothing.
    EXPECT_EQ(14u, appendDot16A(n16));
    EXPECT_STREQ("abcdefghijklmn.", n16);
    EXPECT_EQ(15u, appendDot16A(n16));
    EXPECT_STREQ("abcdefghijklmn.", n16);

    char16_t path[260] = u"/data";
    // The separator is added only when the text does not already end in it, and an empty text gets
    // one; appendBackslash260 adds it every time.
    appendBackslashIfMissing260(path);
    appendBackslashIfMissing260(path);
    EXPECT_EQ(u"/data/", std::u16string(path));
    char16_t empty[260] = {};
    appendBackslashIfMissing260(empty);
    EXPECT_EQ(u"/", std::u16string(empty));
    appendBackslash260(path);
    EXPECT_EQ(u"/data//", std::u16string(path));

    std::u16string full(259, u'x');
    char16_t fullPath[260];
    wcsCopy260(fullPath, full.c_str());
    // 259 units fill the 260-unit buffer, so the unit is refused and the text kept; 259 + 1 +
    // terminator gives the 261 returned, while 0 means the unit was added.
    EXPECT_EQ(261u, wcsAppendCharPath(fullPath, u'y')) << "the size it would have needed";
    EXPECT_EQ(full, fullPath);
    char16_t shortPath[260] = u"a";
    EXPECT_EQ(0u, wcsAppendCharPath(shortPath, u'b'));
    wcsAppendCharPath2(shortPath, '\xC1');
    EXPECT_EQ(u"ab\xFFC1", std::u16string(shortPath));

    char16_t three[3] = u"a";
    // The three-unit buffer holds two characters: 'b' is added with 0, and 'c' is refused with a
    // nonzero return, here 2.
    EXPECT_EQ(0u, wcsAppendChar(three, 'b', 3));
    EXPECT_EQ(2u, wcsAppendUnit(three, u'c', 3));
    EXPECT_EQ(u"ab", std::u16string(three));
    char bytes[3] = "a";
    EXPECT_EQ(0u, strAppendChar(bytes, 'b', 3));
    EXPECT_EQ(2u, strAppendChar(bytes, 'c', 3));
    char line[256] = "x";
    appendLineFeed256(line);
    appendChar256(line, 'y');
    EXPECT_STREQ("x\ny", line);
}

TEST(TextLength, BoundedLengths) {
    EXPECT_EQ(0u, wcsLenBounded(nullptr, 5));
    EXPECT_EQ(3u, wcsLenBounded(u"abc", 5));
    EXPECT_EQ(2u, wcsLenBounded(u"abc", 2));
    EXPECT_EQ(64u, wcsLen64(std::u16string(100, u'a').c_str()));
    EXPECT_EQ(64u, strLen64(std::string(100, 'a').c_str()));
    EXPECT_EQ(100u, strLen256(std::string(100, 'a').c_str()));
    EXPECT_EQ(0u, strLength(nullptr));
    EXPECT_EQ(5u, strLength("hello"));
}

} // namespace
