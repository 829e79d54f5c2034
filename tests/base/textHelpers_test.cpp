/*
 * Tests the fixed-capacity text helpers: copying, appending, width conversion, UTF-8 encoding,
 * number formatting and parsing, version strings, hex digits, case-insensitive comparison, list
 * tokens and country codes. The copy and append helpers take a capacity in units that includes the
 * terminator, cut instead of overflowing, and report whether the whole text fit. The parsers
 * return 0 on failure and 1 for a number followed by other text when a rest pointer is given. They
 * return 2 when the number uses the whole text apart from blanks. UTF-8 results are compared with
 * the C library's iconv converter.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

#include "textHelpers.h"

namespace {

// Reference UTF-8 from the C library's converter (no surrogates in the input).
std::string iconvUtf8(const std::u16string& text) {
    // iconv_open returns (iconv_t)-1 when it cannot convert between the two encodings.
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    EXPECT_NE(iconv_t(-1), cd);
    std::string in(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    // Each BMP unit outside the surrogate range takes at most 3 UTF-8 bytes, so 3 bytes per unit
    // plus one cannot run out.
    std::string out(text.size() * 3 + 1, '\0');
    char* inp = in.data();
    char* outp = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    EXPECT_NE(size_t(-1), iconv(cd, &inp, &inLeft, &outp, &outLeft));
    iconv_close(cd);
    // iconv decreases outLeft by each byte written, so size minus outLeft is the encoded length.
    out.resize(out.size() - outLeft);
    return out;
}

// wcsCopy260 keeps at most 259 units plus the terminator. A 259-unit text fits and returns true, a
// 260-unit text is cut to 259 and returns false, and path[260] keeps its '#'. A null source leaves
// empty text and returns false.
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

    // The capacity counts the terminator, so "a" in 1 byte is cut to empty text. buffer[capacity]
    // must still hold its 'z'.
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
    // strCopy32 keeps 31 of 32 characters, while strCopy35 fits all 34.
    EXPECT_FALSE(strCopy32(b32, std::string(32, 'x').c_str()));
    EXPECT_EQ(31u, strlen(b32));
    EXPECT_TRUE(strCopy35(b32, std::string(34, 'x').c_str()));
}

// wideToNarrow128 keeps the low byte of each unit, so U+0441 becomes 0x41. narrowToWide16 keeps 15
// of the 17 characters, and wideToNarrow64 keeps 63 of 64.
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

// strAppendN returns the resulting length and cuts without reporting it: "abc" plus 7 characters
// in 8 bytes keeps 7 characters. A null buffer returns 0, and a null source leaves the text.
TEST(TextAppend, AppendsCutSilently) {
    char buffer[8] = "abc";
    EXPECT_EQ(7u, strAppendN(buffer, "defghij", 8));
    EXPECT_STREQ("abcdefg", buffer);
    EXPECT_EQ(7u, strAppendN(buffer, "x", 8)) << "full buffer unchanged, c - 1";
    EXPECT_STREQ("abcdefg", buffer);
    EXPECT_EQ(0u, strAppendN(nullptr, "x", 8));
    EXPECT_EQ(0u, strAppendN(buffer, nullptr, 8));
    EXPECT_STREQ("abcdefg", buffer);

    // With no terminator inside the capacity, strAppendN writes one at index 3, appends nothing
    // and returns 3.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(3u, strAppendN(unterminated, "x", 4));
    EXPECT_EQ('\0', unterminated[3]);

    // wcsAppendAscii widens with sign extension, so 0xE9 becomes 0xFFE9, and stops at 5 units in a
    // 6-unit buffer. A buffer with no terminator gets one in its last unit, and the call returns
    // 0.
    char16_t wide[6] = u"ab";
    EXPECT_EQ(5u, wcsAppendAscii(wide, "c\xE9xyz", 6));
    EXPECT_EQ(std::u16string(u"abc\xFFE9x"), wide);
    char16_t noNul[3] = {u'a', u'b', u'c'};
    EXPECT_EQ(0u, wcsAppendAscii(noNul, "x", 3));
    EXPECT_EQ(u'\0', noNul[2]);

    // 10 + 8 units in 16 are cut to 15, and a null source changes nothing.
    char16_t w16[16] = u"0123456789";
    wcsAppendN(w16, u"abcdefgh", 16);
    EXPECT_EQ(u"0123456789abcde", std::u16string(w16));
    wcsAppendN(w16, nullptr, 16);
    EXPECT_EQ(15u, wcsLenBounded(w16, 16));

    // appendText256 keeps 255 of the 300 characters. wcsAppendAscii260 returns 5 + 5 = 10, and
    // strAppend16 returns 4 + 4 = 8.
    char line[256] = {};
    appendText256(line, std::string(300, 'a').c_str());
    EXPECT_EQ(255u, strlen(line));
    char16_t path[260] = u"/data";
    EXPECT_EQ(10u, wcsAppendAscii260(path, "/logs"));
    char small[16] = "1234";
    EXPECT_EQ(8u, strAppend16(small, "5678"));
}

// appendDot16A returns 14 and adds the dot. Called again with 15 characters in 16 bytes, it
// returns 15 and adds nothing.
TEST(TextAppend, SingleCharacters) {
    char16_t w16[16] = u"1.2";
    appendDot16(w16);
    EXPECT_EQ(u"1.2.", std::u16string(w16));
    char n16[16] = "abcdefghijklmn"; // 14 characters: one more fits
    EXPECT_EQ(14u, appendDot16A(n16));
    EXPECT_STREQ("abcdefghijklmn.", n16);
    EXPECT_EQ(15u, appendDot16A(n16));
    EXPECT_STREQ("abcdefghijklmn.", n16);

    // appendBackslashIfMissing260 appends '/' only when the text is empty or does not already end
    // in one. appendBackslash260 appends '/' unconditionally.
    char16_t path[260] = u"/data";
    appendBackslashIfMissing260(path);
    appendBackslashIfMissing260(path);
    EXPECT_EQ(u"/data/", std::u16string(path));
    char16_t empty[260] = {};
    appendBackslashIfMissing260(empty);
    EXPECT_EQ(u"/", std::u16string(empty));
    appendBackslash260(path);
    EXPECT_EQ(u"/data//", std::u16string(path));

    // On a 259-unit path wcsAppendCharPath leaves the text and returns 261, the size needed for
    // the text, the new unit and the terminator. On success it returns 0. wcsAppendCharPath2
    // sign-extends its char, so 0xC1 becomes 0xFFC1.
    std::u16string full(259, u'x');
    char16_t fullPath[260];
    wcsCopy260(fullPath, full.c_str());
    EXPECT_EQ(261u, wcsAppendCharPath(fullPath, u'y')) << "the size it would have needed";
    EXPECT_EQ(full, fullPath);
    char16_t shortPath[260] = u"a";
    EXPECT_EQ(0u, wcsAppendCharPath(shortPath, u'b'));
    wcsAppendCharPath2(shortPath, '\xC1');
    EXPECT_EQ(u"ab\xFFC1", std::u16string(shortPath));

    // Only two characters fit in 3 units. wcsAppendChar returns 0 when it succeeds, and the
    // refused wcsAppendUnit and strAppendChar calls each return 2.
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

// wcsLenBounded caps the length at the bound and gives 0 for null. wcsLen64 and strLen64 cap at
// 64, strLen256 caps at 256, and strLength gives 0 for null.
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

// The out value is checked only for the cases that use bytes. A null input pointer gives 0 even
// with 3 bytes available.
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

// Encodes every BMP unit except the surrogates, decodes each one back to itself, and compares the
// whole byte stream with iconv's output.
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

// U+0416 takes 2 bytes, so 508 units fill 1016 bytes and "..." brings the text to 1019 characters.
// The euro sign takes 3 bytes, so 339 units give 1017 bytes; with the dots and the terminator that
// is 1021. 1015 ASCII units are cut with dots to 1018 characters, while 1014 units fit whole.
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

    // A null input gives empty text.
    EXPECT_STREQ("", wideToUtf8(out, nullptr));
    // Surrogates are encoded one unit at a time.
    EXPECT_STREQ("\xED\xA0\xBD\xED\xB8\x80", wideToUtf8(out, u"\xD83D\xDE00"));
    EXPECT_STREQ("Шаблон", wideToUtf8(out, u"Шаблон"));
}

// wideToUtf8Len returns the length written. 1013 units fit. 1014 or more units stop at 1014 and
// add the dots, giving 1017. After 1013 units one euro sign fits, making 1016 bytes, and the dots
// then give 1019.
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

// wideToNarrow turns units from 0x7F upward into '?' and returns false, and it cuts text to 7
// characters in 8 bytes. narrowToWide sign-extends 0x80 to 0xFF80 and refuses "abcd" in 4 units.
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

TEST(TextNumbers, SignedAndUnsignedDecimalText) {
    struct Case {
        int32_t value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"}, {7, "7"}, {-1, "-1"}, {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"}};
    // Each value goes through all four writers. INT32_MIN prints in full as -2147483648.
    for (const Case& c : cases) {
        char narrow[12];
        char16_t wide[12];
        EXPECT_STREQ(c.text, itoaA(narrow, c.value));
        EXPECT_EQ(std::u16string(narrowToWideString(c.text).text), itoaW(wide, c.value));
        EXPECT_STREQ(c.text, intToString(c.value).text);
        EXPECT_EQ(std::u16string(wide), intToWide(c.value).text);
    }
    char narrow[12];
    char16_t wide[12];
    EXPECT_STREQ("4294967295", utoaA(narrow, 4294967295u));
    EXPECT_EQ(u"0", std::u16string(utoaW(wide, 0)));
    EXPECT_EQ(u"255", std::u16string(byteToDecimalW(wide, 255)));
    EXPECT_EQ(u"3.500000", std::u16string(doubleToWide(3.5).text));

    // intToText10 cuts "-2147483648" to 9 characters plus the terminator, and ten[10] keeps its
    // '#'.
    char ten[10 + 4] = "#############";
    intToText10(ten, INT32_MIN);
    EXPECT_STREQ("-21474836", ten) << "cut to the 10-byte buffer";
    EXPECT_EQ('#', ten[10]);
    char sixtyFour[64];
    intToText64(sixtyFour, -5);
    EXPECT_STREQ("-5", sixtyFour);

    // "ip=-12" is 6 characters, so 9 of the 10 digits of 4294967295 fit before the terminator in
    // the 16th byte.
    char n16[16] = "ip=";
    appendInt16(n16, -12);
    appendUInt16(n16, 4294967295u);
    EXPECT_STREQ("ip=-12429496729", n16);
    char16_t w16[16] = u"port ";
    appendUIntW16(w16, 8080);
    EXPECT_EQ(u"port 8080", std::u16string(w16));
}

TEST(TextNumbers, ParsersGiveThreeValuedResults) {
    struct Case {
        const char16_t* text;
        bool withRest;
        int result;
        int32_t value;
        size_t restAt; // offset of the rest in the text
    };
    // "-2147483648" is refused. Blanks may surround the number and may follow the sign. Result 1
    // needs a rest pointer, and the rest points at the first unit after the digits, or at the end
    // of the text when the result is 2.
    const Case cases[] = {
        {u" +12 ", false, 2, 12, 0},
        {u"12abc", false, 0, 0, 0},
        {u"12abc", true, 1, 12, 2},
        {u"12 abc", true, 1, 12, 2},
        {u"-2147483648", false, 0, 0, 0},
        {u"2147483647", false, 2, 2147483647, 0},
        {u"-2147483647", true, 2, -2147483647, 11},
        {u"- 5\t", false, 2, -5, 0},
        {u"+", false, 0, 0, 0},
        {u"", false, 0, 0, 0},
        {u"   ", true, 0, 0, 0},
        {u"abc", true, 0, 0, 0},
        {u"3000000000", false, 0, 0, 0},
        {u"007", true, 2, 7, 3},
        {u"1 2", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The value starts at 999 so the test can show it is written only on success.
        int32_t value = 999;
        const char16_t* rest = nullptr;
        EXPECT_EQ(c.result, parseIntW(c.text, &value, c.withRest ? &rest : nullptr))
            << (const char*)wideToNarrowString(strokaW(c.text)).text;
        EXPECT_EQ(c.result ? c.value : 999, value);
        if (c.withRest && c.result) {
            EXPECT_EQ(c.text + c.restAt, rest);
        }
        if (c.withRest && !c.result) {
            EXPECT_EQ(nullptr, rest) << "nothing stored on failure";
        }

        // The narrow parser follows the same rules.
        std::string narrow = wideToNarrowString(strokaW(c.text)).text;
        int32_t narrowValue = 999;
        const char* narrowRest = nullptr;
        EXPECT_EQ(c.result, parseIntA(narrow.c_str(), &narrowValue, c.withRest ? &narrowRest : nullptr));
        EXPECT_EQ(c.result ? c.value : 999, narrowValue);
    }
    // Null text gives 0.
    EXPECT_EQ(0, parseIntW(nullptr, nullptr));
    EXPECT_EQ(2, parseIntW(u"5", nullptr)) << "the value output may be null";
}

TEST(TextNumbers, UnsignedAndHexParsers) {
    uint32_t u = 0;
    // parseUIntW refuses a minus sign and values above 4294967295. Like the signed parser, it
    // allows a blank after '+'.
    EXPECT_EQ(0, parseUIntW(u"-1", &u));
    EXPECT_EQ(2, parseUIntW(u"4294967295", &u));
    EXPECT_EQ(4294967295u, u);
    EXPECT_EQ(0, parseUIntW(u"4294967296", &u));
    EXPECT_EQ(0, parseUIntW(u"42949672950", &u));
    EXPECT_EQ(2, parseUIntW(u"+ 10", &u));
    EXPECT_EQ(10u, u);

    uint8_t b = 0;
    // parseHexByteW keeps the low 8 bits, so 0x1FF gives 0xFF. With a rest pointer, "a0:" gives
    // result 1 and leaves rest on ':'.
    EXPECT_EQ(2, parseHexByteW(u"1FF", &b));
    EXPECT_EQ(0xFF, b) << "wraps modulo 256";
    EXPECT_EQ(0, parseHexByteW(u"-1", &b));
    const char16_t* rest = nullptr;
    EXPECT_EQ(1, parseHexByteW(u"a0:", &b, &rest));
    EXPECT_EQ(0xA0, b);
    EXPECT_EQ(u':', *rest);

    // parseHexW accepts a minus sign and negates modulo 2^32, so -0xFF gives 0xFFFFFF01.
    // "1DeadBeef0" is 0x1DEADBEEF0 and keeps its low 32 bits. "0x10" stops after the '0' with
    // value 0.
    EXPECT_EQ(2, parseHexW(u"-ff", &u));
    EXPECT_EQ(uint32_t(-255), u);
    EXPECT_EQ(2, parseHexW(u"1DeadBeef0", &u));
    EXPECT_EQ(0xEADBEEF0u, u) << "wraps modulo 2^32";
    EXPECT_EQ(0, parseHexW(u"0x10", &u)) << "no prefix";
    EXPECT_EQ(1, parseHexW(u"0x10", &u, &rest));
    EXPECT_EQ(0u, u);

    // Blanks are allowed around a hex number but not inside it.
    EXPECT_EQ(2, parseHexA(" C0a8 ", &u));
    EXPECT_EQ(0xC0A8u, u);
    EXPECT_EQ(0, parseHexA("C0 a8", &u));
    EXPECT_EQ(0, parseHexA(nullptr, &u));
}

TEST(TextNumbers, RuntimeReadersAndDigits) {
    // wideToInt reads a leading number and ignores the rest, and clamps the result to the
    // INT32_MIN..INT32_MAX range. Text that starts with U+0661 gives 0.
    EXPECT_EQ(42, wideToInt(u"  42abc"));
    EXPECT_EQ(-7, wideToInt(u"-7"));
    EXPECT_EQ(0, wideToInt(u"\x0661"
                           u"5"))
        << "a unit above 126 reads as '?'";
    EXPECT_EQ(0, wideToInt(nullptr));
    EXPECT_EQ(INT32_MAX, wideToInt(u"99999999999"));
    EXPECT_EQ(INT32_MIN, wideToInt(u"-99999999999"));
    std::u16string longText = std::u16string(63, u'1') + u"999";
    EXPECT_EQ(INT32_MAX, wideToInt(longText.c_str())) << "read from a 64-byte copy";
    EXPECT_DOUBLE_EQ(2.5, wideToDouble(u"2.5x"));
    EXPECT_DOUBLE_EQ(0.0, wideToDouble(u"\x0416"));
    // digitValue gives 0 to 9 for the decimal digits and -1 for anything else.
    EXPECT_EQ(0, digitValue('0'));
    EXPECT_EQ(9, digitValue('9'));
    EXPECT_EQ(-1, digitValue('a'));
}

TEST(TextVersion, ParsesAndFormats) {
    struct Case {
        const char* text;
        int used;
        int major, minor, build;
    };
    // versionFromText returns the number of characters read, or -1. The build number may have
    // several digits and ends at the first non-digit, so "6.2.8x" gives 5. "10.0.1", a missing
    // build, a comma, empty text and null are refused.
    const Case cases[] = {
        {"5.0.12", 6, 5, 0, 12},      {"5.0.1", 5, 5, 0, 1},  {"10.0.1", -1, 0, 0, 0},
        {"5.4.80 beta", 6, 5, 4, 80}, {"6.2.8x", 5, 6, 2, 8}, {"5.0.", -1, 0, 0, 0},
        {"5,0.1", -1, 0, 0, 0},       {"", -1, 0, 0, 0},      {nullptr, -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int a = -9, b = -9, d = -9;
        EXPECT_EQ(c.used, versionFromText(c.text, &a, &b, &d)) << (c.text ? c.text : "null");
        if (c.used > 0) {
            EXPECT_EQ(c.major, a);
            EXPECT_EQ(c.minor, b);
            EXPECT_EQ(c.build, d);
        }
    }
    char text[16];
    versionToText16(text, 5, 4, 80);
    EXPECT_STREQ("5.4.80", text);
    // "2000000000.2000000000.7" is cut to 15 characters in 16 bytes.
    versionToText16(text, 2000000000, 2000000000, 7);
    EXPECT_STREQ("2000000000.2000", text);
}

// hexDigitToText writes one lower- or upper-case digit, or '?' for values above 15. byteToHex
// always writes two digits, keeping the leading zero of 0x0A.
TEST(TextHex, DigitsAndBytes) {
    char n[3];
    char16_t w[3];
    hexDigitToText(n, 11, false);
    EXPECT_STREQ("b", n);
    hexDigitToTextW(w, 11, true);
    EXPECT_EQ(u"B", std::u16string(w));
    hexDigitToText(n, 16, true);
    EXPECT_STREQ("?", n);
    byteToHex(n, 0x0A, true);
    EXPECT_STREQ("0A", n);
    byteToHexW(w, 0xF3, false);
    EXPECT_EQ(u"f3", std::u16string(w));

    const char* digits = "09afAF";
    const uint8_t values[] = {0, 9, 10, 15, 10, 15};
    // Both cases of a to f read as 10 to 15.
    for (int i = 0; i < 6; ++i) {
        uint8_t v = 99;
        EXPECT_TRUE(hexDigitA(digits[i], &v));
        EXPECT_EQ(values[i], v);
        EXPECT_TRUE(hexDigitW(char16_t(digits[i]), &v));
        EXPECT_EQ(values[i], v);
    }
    uint8_t v = 99;
    // The characters just outside the digit and letter ranges are refused, as is a full-width
    // digit, and v keeps 99.
    for (char c : {'g', 'G', '/', ':', '@', '`', ' '})
        EXPECT_FALSE(hexDigitA(c, &v)) << c;
    EXPECT_FALSE(hexDigitW(u'\xFF10', &v)) << "full-width digit";
    EXPECT_EQ(99, v);
}

TEST(TextCase, FoldsAsciiLettersOnly) {
    EXPECT_TRUE(strEqualNoCase("Templates", "TEMPLATES"));
    EXPECT_FALSE(strEqualNoCase("\xD0\xB0", "\xD0\x90")) << "bytes above 0x7F compare unchanged";
    EXPECT_FALSE(strEqualNoCase("abc", "abcd"));
    EXPECT_FALSE(strEqualNoCase(nullptr, nullptr));
    EXPECT_TRUE(strEqualNoCase("", ""));
    EXPECT_TRUE(strEqualNoCase("[_]", "[_]"));
    EXPECT_FALSE(strEqualNoCase("@", "`")) << "only letters fold";
    EXPECT_TRUE(strokaEqualNoCase(strokaA("All"), "all"));
    EXPECT_EQ('{', asciiToUpper('{'));
    EXPECT_EQ(u'\x0430', asciiToUpperW(u'\x0430'));

    EXPECT_TRUE(wcsStartsWithNoCase(u"Screen1", u"sCREEN"));
    EXPECT_TRUE(wcsStartsWithNoCase(u"x", u""));
    EXPECT_FALSE(wcsStartsWithNoCase(u"Scr", u"screen"));
    EXPECT_FALSE(wcsStartsWithNoCase(nullptr, u""));
    EXPECT_TRUE(endsWithNoCase(u"log.TXT", u".txt"));
    EXPECT_FALSE(endsWithNoCase(u"txt", u".txt"));
    EXPECT_FALSE(endsWithNoCase(u"log.txt", nullptr));
    EXPECT_TRUE(wcsEqual(u"Ab", u"Ab"));
    EXPECT_FALSE(wcsEqual(u"Ab", u"ab"));
    EXPECT_FALSE(wcsEqual(u"", nullptr));

    // Same cursor rule as in the textCompare test: the cursor is unchanged on a miss and moves
    // past the keyword on a match.
    const char16_t* text = u"INCLUDE rest";
    const char16_t* cursor = text;
    EXPECT_FALSE(matchKeywordNoCase(&cursor, "included"));
    EXPECT_EQ(text, cursor);
    EXPECT_TRUE(matchKeywordNoCase(&cursor, "include"));
    EXPECT_EQ(text + 7, cursor);
}

TEST(TextTokens, BlanksSearchAndListTokens) {
    // skipBlanks skips spaces and tabs. trimBlanksW trims both ends in place, and text made only
    // of blanks gets a terminator at index 0.
    EXPECT_STREQ("x ", skipBlanks(" \t x "));
    EXPECT_EQ(nullptr, skipBlanks(static_cast<const char16_t*>(nullptr)));
    char16_t text[] = u" \t a b \t ";
    EXPECT_EQ(u"a b", std::u16string(trimBlanksW(text)));
    char16_t blanks[] = u"   ";
    EXPECT_EQ(u"", std::u16string(trimBlanksW(blanks)));
    EXPECT_EQ(u'\0', blanks[0]);

    const char16_t* hay = u"a=b=c";
    // wcsFindChar never matches the terminator and looks at no more than 4096 units.
    EXPECT_EQ(hay + 1, wcsFindChar(hay, '='));
    EXPECT_EQ(nullptr, wcsFindChar(hay, 'z'));
    EXPECT_EQ(nullptr, wcsFindChar(hay, '\0'));
    std::u16string far = std::u16string(4096, u'a') + u"=";
    EXPECT_EQ(nullptr, wcsFindChar(far.c_str(), '=')) << "looks at 4096 units only";

    // nextListToken splits on ';' and ','. It trims blanks and line breaks around each element but
    // keeps inner spaces, skips empty elements, and returns false once the list is used up.
    auto tokens = [](const char16_t* list) {
        std::vector<std::u16string> found;
        char16_t out[64];
        for (const char16_t* cursor = list; nextListToken(&cursor, out);)
            found.push_back(out);
        return found;
    };
    using list = std::vector<std::u16string>;
    EXPECT_EQ((list{u"a", u"b"}), tokens(u" a ; ,b, "));
    EXPECT_EQ((list{u"x y", u"z"}), tokens(u"x y\r\n;\tz"));
    EXPECT_EQ(list{}, tokens(u" ;, "));
    EXPECT_EQ(list{}, tokens(nullptr));

    // A 64-unit element does not fit in out[64], so the call returns false and leaves the cursor
    // at that element. A 63-unit last element fits and sets the cursor to nullptr.
    std::u16string longList = u"ok;" + std::u16string(64, u'q') + u";next";
    const char16_t* cursor = longList.c_str();
    char16_t out[64];
    ASSERT_TRUE(nextListToken(&cursor, out));
    const char16_t* before = cursor;
    EXPECT_FALSE(nextListToken(&cursor, out)) << "an element of 64 units";
    EXPECT_EQ(before, cursor);
    std::u16string exact = std::u16string(63, u'q');
    cursor = exact.c_str();
    EXPECT_TRUE(nextListToken(&cursor, out));
    EXPECT_EQ(exact, out);
    EXPECT_EQ(nullptr, cursor);

    // configNameStem drops the extension and keeps a name that has none.
    char16_t stem[64];
    EXPECT_TRUE(configNameStem(stem, strokaW(u"office.FDK")));
    EXPECT_EQ(u"office", std::u16string(stem));
    EXPECT_TRUE(configNameStem(stem, strokaW(u"fdk")));
    EXPECT_EQ(u"fdk", std::u16string(stem));
}

TEST(TextCountry, TableOf166Codes) {
    // The codes "AE" at index 0 and "ZA" at index 165 give 166 entries. Matching is
    // case-sensitive, and empty, one-letter, null and unknown codes give -1.
    EXPECT_EQ(134, countryCodeIndex("RU"));
    EXPECT_EQ(-1, countryCodeIndex("ru"));
    EXPECT_EQ(0, countryCodeIndex("AE"));
    EXPECT_EQ(165, countryCodeIndex("ZA"));
    EXPECT_EQ(154, countryCodeIndex("US"));
    EXPECT_EQ(-1, countryCodeIndex(""));
    EXPECT_EQ(-1, countryCodeIndex("R"));
    EXPECT_EQ(-1, countryCodeIndex(nullptr));
    EXPECT_EQ(-1, countryCodeIndex("XX"));
}

} // namespace
