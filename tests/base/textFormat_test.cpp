/*
 * Tests the bounded formatting helpers. sprintfN and its fixed-size forms take a capacity that
 * includes the terminator. They return the length written when everything fits, return -1 when the
 * output is cut, and leave bytes past the capacity untouched. The wide swprintf forms are checked
 * conversion by conversion, and unknown or incomplete conversions are refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "textFormat.h"

namespace {

TEST(NarrowFormat, FitsOrCutsAtTheBuffersEnd) {
    char buffer[40];
    std::memset(buffer, '#', sizeof buffer);
    // Capacity 8 leaves room for 7 characters plus the terminator. "12-ab" fits and returns 5, and
    // a 10-character text keeps "abcdefg" while buffer[8] keeps its '#'.
    EXPECT_EQ(5, sprintfN(buffer, 8, "%d-%s", 12, "ab"));
    EXPECT_STREQ("12-ab", buffer);
    EXPECT_EQ(-1, sprintfN(buffer, 8, "%s", "abcdefghij"));
    EXPECT_STREQ("abcdefg", buffer);
    EXPECT_EQ('#', buffer[8]) << "nothing past the capacity";
    EXPECT_EQ(-1, sprintfN(buffer, 8, "%s", "abcdefgh")) << "8 characters need 9 bytes";
    EXPECT_EQ(7, sprintfN(buffer, 8, "%s", "abcdefg"));
    // A null buffer or a zero capacity returns -1.
    EXPECT_EQ(-1, sprintfN(nullptr, 8, "x"));
    EXPECT_EQ(-1, sprintfN(buffer, 0, "x"));

    char piece[32];
    EXPECT_EQ(3, sprintf32(piece, " %02x", 7));
    EXPECT_STREQ(" 07", piece);
    // A 40-character text cut at 32 bytes keeps 31 characters and returns -1.
    EXPECT_EQ(-1, sprintf32(piece, "%s", std::string(40, 'x').c_str()));
    EXPECT_EQ(31u, std::strlen(piece));

    char row[128];
    EXPECT_EQ(9, sprintf128(row, "%08x:", 16u));
    // appendCrLf128 returns the new length, 9 + 2 = 11. With 126 characters only the CR fits, and
    // the terminator takes index 127.
    EXPECT_EQ(11u, appendCrLf128(row));
    EXPECT_STREQ("00000010:\r\n", row);
    std::string full(126, 'r');
    std::strcpy(row, full.c_str());
    EXPECT_EQ(127u, appendCrLf128(row)) << "CR LF only as far as it fits";
    EXPECT_EQ(full + "\r", row);

    static char line[10240];
    // The cut keeps 10239 characters, so the line is already full and appendCrLf10240 adds
    // nothing.
    EXPECT_EQ(-1, sprintf10240(line, "%s", std::string(20000, 'l').c_str()));
    EXPECT_EQ(10239u, std::strlen(line));
    EXPECT_EQ(10239u, appendCrLf10240(line));
    char small[1024];
    EXPECT_EQ(3, sprintf1024(small, "%.1f", 2.25));
}

TEST(WideFormat, ConversionsWeSupport) {
    struct Case {
        std::u16string got;
        std::u16string want;
    };
    // Formats into a 260-unit buffer and checks that the returned count equals the length of the
    // text written.
    auto format = [](const char16_t* f, auto... values) {
        char16_t buffer[260];
        int n = swprintf260(buffer, f, values...);
        EXPECT_EQ(int(std::char_traits<char16_t>::length(buffer)), n) << "the length written";
        return std::u16string(buffer);
    };
    // %hd truncates to 16 bits, so 70000 - 65536 = 4464, and %hhu truncates to 8 bits, so 300
    // gives 44. %hs and %S read narrow text with sign extension, so 0xE9 becomes 0xFFE9. A null %s
    // argument prints "(null)".
    const Case cases[] = {
        {format(u"[%02d-%02d-%02d-%03d]", 9, 5, 7, 42), u"[09-05-07-042]"},
        {format(u"%d %i %u", -12, 7, 4294967295u), u"-12 7 4294967295"},
        {format(u"%x %X %08x %#x %o", 255u, 255u, 0xBEEFu, 16u, 8u), u"ff FF 0000beef 0x10 10"},
        {format(u"%5d|%-5d|%+d|% d", 42, 42, 42, 42), u"   42|42   |+42| 42"},
        {format(u"%*d|%-*d|%.3d", 4, 1, 3, 2, 5), u"   1|2  |005"},
        {format(u"%ld %lld %zu %hd %hhu", -5L, 1LL << 40, size_t(9), 70000, 300),
         u"-5 1099511627776 9 4464 44"},
        {format(u"%s/%s", u"/data", u"Шаблоны"), u"/data/Шаблоны"},
        {format(u"%hs|%S", "abc", "d\xE9"), u"abc|d\xFFE9"},
        {format(u"[%6s][%-6s][%.2s]", u"ab", u"ab", u"abcdef"), u"[    ab][ab    ][ab]"},
        {format(u"%c%c%hc", u'Ж', 'x', 'y'), u"Жxy"},
        {format(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
        {format(u"%.2f %e", 3.14159, 1000.0), u"3.14 1.000000e+03"},
        {format(u"100%%"), u"100%"},
        {format(u"%ls", u"wide"), u"wide"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, c.got);
}

TEST(WideFormat, CutsAndRefusesBadFormats) {
    char16_t stamp[15 + 4];
    std::fill(std::begin(stamp), std::end(stamp), u'#');
    // "[01-02-03-004]" is 14 units and fits in 15. With 4000 the text needs 15 units plus the
    // terminator, so it is cut to 14 units and stamp[15] keeps its '#'.
    EXPECT_EQ(14, swprintf15(stamp, u"[%02d-%02d-%02d-%03d]", 1, 2, 3, 4));
    EXPECT_EQ(u"[01-02-03-004]", std::u16string(stamp));
    EXPECT_EQ(-1, swprintf15(stamp, u"[%02d-%02d-%02d-%03d]", 1, 2, 3, 4000));
    EXPECT_EQ(u"[01-02-03-4000", std::u16string(stamp)) << "cut at the buffer's end";
    EXPECT_EQ(u'#', stamp[15]);

    char16_t buffer[16];
    EXPECT_EQ(-1, swprintfN(buffer, sizeof buffer / 2, u"%s", u"a very long text here"));
    EXPECT_EQ(15u, std::char_traits<char16_t>::length(buffer));
    // An unknown conversion, a lone trailing '%' and a null format each return -1. After the null
    // format the buffer holds empty text.
    EXPECT_EQ(-1, swprintfN(buffer, 16, u"%q", 1));
    EXPECT_EQ(-1, swprintfN(buffer, 16, u"50%"));
    EXPECT_EQ(-1, swprintfN(buffer, 16, nullptr));
    EXPECT_EQ(u"", std::u16string(buffer));
    EXPECT_EQ(-1, swprintfN(buffer, 0, u"x"));
}

} // namespace
