#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

#include "textHelpers.h"

namespace {

// Reference UTF-8 from the C library's converter (no surrogates in the input).
std::string iconvUtf8(const std::u16string& text) {
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    EXPECT_NE(iconv_t(-1), cd);
    std::string in(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    std::string out(text.size() * 3 + 1, '\0');
    char* inp = in.data();
    char* outp = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    EXPECT_NE(size_t(-1), iconv(cd, &inp, &inLeft, &outp, &outLeft));
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

TEST(TextCopy, CopiesCutAndTerminate) {
    std::u16string s259(259, u'a'), s260(260, u'b');
    char16_t path[260 + 8];
    std::fill(std::begin(path), std::end(path), u'#');
    EXPECT_TRUE(wcsCopy260(path, s259.c_str()));
    EXPECT_EQ(s259, path);
    EXPECT_FALSE(wcsCopy260(path, s260.c_str()));
    EXPECT_EQ(std::u16string(259, u'b'), path);
    EXPECT_EQ(u'#', path[260]) << "nothing written past the capacity";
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
        EXPECT_EQ('z', buffer[c.capacity]);
    }
    char b32[40];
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
    EXPECT_EQ(u'\xFFE9', wide[0]) << "signed widening";
    char n64[64];
    EXPECT_FALSE(wideToNarrow64(n64, std::u16string(64, u'q').c_str()));
    EXPECT_EQ(63u, strlen(n64));
}

TEST(TextAppend, AppendsCutSilently) {
    char buffer[8] = "abc";
    EXPECT_EQ(7u, strAppendN(buffer, "defghij", 8));
    EXPECT_STREQ("abcdefg", buffer);
    EXPECT_EQ(7u, strAppendN(buffer, "x", 8)) << "full buffer unchanged, c - 1";
    EXPECT_STREQ("abcdefg", buffer);
    EXPECT_EQ(0u, strAppendN(nullptr, "x", 8));
    EXPECT_EQ(0u, strAppendN(buffer, nullptr, 8));
    EXPECT_STREQ("abcdefg", buffer);

    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(3u, strAppendN(unterminated, "x", 4));
    EXPECT_EQ('\0', unterminated[3]);

    char16_t wide[6] = u"ab";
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
    EXPECT_EQ(14u, appendDot16A(n16));
    EXPECT_STREQ("abcdefghijklmn.", n16);
    EXPECT_EQ(15u, appendDot16A(n16));
    EXPECT_STREQ("abcdefghijklmn.", n16);

    char16_t path[260] = u"/data";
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
    EXPECT_EQ(261u, wcsAppendCharPath(fullPath, u'y')) << "the size it would have needed";
    EXPECT_EQ(full, fullPath);
    char16_t shortPath[260] = u"a";
    EXPECT_EQ(0u, wcsAppendCharPath(shortPath, u'b'));
    wcsAppendCharPath2(shortPath, '\xC1');
    EXPECT_EQ(u"ab\xFFC1", std::u16string(shortPath));

    char16_t three[3] = u"a";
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

TEST(Utf8, DecodesOneSequence) {
    struct Case {
        std::vector<unsigned char> bytes;
        size_t available;
        int used;
        char16_t unit;
    };
    const Case cases[] = {
        {{0x41}, 1, 1, u'A'},
        {{0xD0, 0xA4}, 2, 2, u'\x0424'},
        {{0xD0, 0xA4}, 1, 0, 0},               // cut after the first byte
        {{0xE2, 0x82, 0xAC}, 3, 3, u'\x20AC'}, // euro sign
        {{0xE2, 0x82, 0xAC}, 2, 0, 0},         // cut in a three-byte sequence
        {{0xEF, 0xBF, 0xBF}, 3, 3, u'\xFFFF'}, // the largest three-byte value
        {{0xED, 0xA0, 0x80}, 3, 3, u'\xD800'}, // an encoded surrogate decodes as itself
        {{0xC0, 0x80}, 2, 2, u'\0'},           // overlong forms decode as they are
        {{0xF0, 0x9F, 0x98, 0x80}, 4, 0, 0},   // four-byte sequences are refused
        {{0x80, 0x41}, 2, 0, 0},               // stray continuation byte
        {{0xD0, 0x41}, 2, 0, 0},               // second byte not a continuation
        {{0xE2, 0x82, 0x41}, 3, 0, 0},         // third byte not a continuation
        {{0x41}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        char16_t out = u'?';
        EXPECT_EQ(c.used, utf8DecodeChar(c.bytes.data(), c.available, &out)) << int(c.bytes[0]);
        if (c.used) {
            EXPECT_EQ(c.unit, out);
        }
    }
    EXPECT_EQ(0, utf8DecodeChar(static_cast<const unsigned char*>(nullptr), 3, nullptr));
}

TEST(Utf8, EveryUnitRoundTripsAndMatchesTheCLibrary) {
    std::u16string all;
    for (char32_t u = 1; u <= 0xFFFF; ++u)
        if (u < 0xD800 || u > 0xDFFF) all += char16_t(u);
    std::string encoded;
    for (char16_t u : all) {
        char bytes[3];
        int n = utf8EncodeUnit(u, bytes);
        encoded.append(bytes, size_t(n));
        char16_t back = 0;
        ASSERT_EQ(n, utf8DecodeChar(bytes, size_t(n), &back));
        ASSERT_EQ(u, back);
    }
    EXPECT_EQ(iconvUtf8(all), encoded);
}

TEST(Utf8, WideToUtf8CutsWithDots) {
    char out[utf8BufferSize];
    std::fill(std::begin(out), std::end(out), '#');
    std::u16string cyrillic(2000, u'\x0416');
    wideToUtf8(out, cyrillic.c_str());
    std::string got(out);
    ASSERT_EQ(1019u, got.size());
    EXPECT_EQ(iconvUtf8(cyrillic.substr(0, 508)) + "...", got) << "1016 bytes of letters then the dots";

    // Three-byte units: after 338 units 1014 bytes are used (not more), the 339th passes the limit.
    std::u16string euros(400, u'\x20AC');
    wideToUtf8(out, euros.c_str());
    EXPECT_EQ(iconvUtf8(euros.substr(0, 339)) + "...", std::string(out));
    EXPECT_EQ(1021u, strlen(out) + 1) << "the longest result fills 1021 bytes";

    // A text that ends exactly when the limit is passed is still marked cut.
    std::u16string ascii(1015, u'a');
    wideToUtf8(out, ascii.c_str());
    EXPECT_EQ(ascii.size() + 3, strlen(out));
    std::u16string fits(1014, u'a');
    wideToUtf8(out, fits.c_str());
    EXPECT_EQ(std::string(1014, 'a'), out);

    EXPECT_STREQ("", wideToUtf8(out, nullptr));
    // Surrogates are encoded one unit at a time.
    EXPECT_STREQ("\xED\xA0\xBD\xED\xB8\x80", wideToUtf8(out, u"\xD83D\xDE00"));
    EXPECT_STREQ("Шаблон", wideToUtf8(out, u"Шаблон"));
}

TEST(Utf8, WideToUtf8LenChecksBeforeEachUnit) {
    char out[utf8BufferSize];
    struct Case {
        std::u16string text;
        size_t length;
        bool dots;
    };
    const Case cases[] = {
        {std::u16string(1013, u'a'), 1013, false},
        {std::u16string(1014, u'a'), 1017, true}, // no unit left, still marked
        {std::u16string(2000, u'a'), 1017, true},
        {std::u16string(1013, u'a') + u"\x20AC\x20AC", 1019, true}, // 1013 + 3 bytes, then the dots
        {u"", 0, false},
    };
    for (const Case& c : cases) {
        size_t n = wideToUtf8Len(out, c.text.c_str());
        EXPECT_EQ(c.length, n) << c.text.size();
        EXPECT_EQ(n, strlen(out));
        EXPECT_EQ(c.dots, n >= 3 && std::string(out + n - 3) == "...");
    }
    EXPECT_EQ(0u, wideToUtf8Len(out, nullptr));
}

TEST(TextWidth, NarrowAndWideConversions) {
    char narrow[8];
    EXPECT_TRUE(wideToNarrow(u"abc~", narrow, sizeof narrow));
    EXPECT_STREQ("abc~", narrow);
    EXPECT_FALSE(wideToNarrow(u"a\x7F\x0416", narrow, sizeof narrow));
    EXPECT_STREQ("a??", narrow);
    EXPECT_FALSE(wideToNarrow(u"abcdefghij", narrow, sizeof narrow));
    EXPECT_STREQ("abcdefg", narrow);

    char16_t wide[4];
    EXPECT_TRUE(narrowToWide("a\x80", wide, 4));
    EXPECT_EQ(u"a\xFF80", std::u16string(wide));
    EXPECT_FALSE(narrowToWide("abcd", wide, 4));

    EXPECT_EQ(u"x\xFFE9", std::u16string(narrowToWideString("x\xE9").text));
    EXPECT_TRUE(narrowToWideString(nullptr).empty());
    EXPECT_EQ(u"ab", std::u16string(stringToWide(strokaA("ab")).text));
    EXPECT_STREQ("a?b?", wideToNarrowString(strokaW(u"a\x0416"
                                                    u"b\x7F"))
                             .text);
}

} // namespace
