#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <string>
#include <vector>

#include "textConversions.h"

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
