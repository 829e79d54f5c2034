/*
 * Checks the decimal and hex text helpers in both directions: formatting integers and doubles into
 * narrow and UTF-16 buffers, including fixed-size variants that cut long output, and parsing text
 * into integers with a three-valued result. The parser cases set the contract: 2 when the whole
 * text is a number with blanks allowed around it, 1 when a rest pointer was requested and other
 * text follows the digits, and 0 otherwise, with neither the value nor the rest written. The
 * runtime readers are more lenient: they read a leading number, ignore what follows and saturate
 * instead of failing.
 */
#include <gtest/gtest.h>

#include <string>

#include "textConversions.h"
#include "textNumbers.h"

namespace {

TEST(TextNumbers, SignedAndUnsignedDecimalText) {
    struct Case {
        int32_t value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"}, {7, "7"}, {-1, "-1"}, {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const Case& c : cases) {
        // Twelve units hold the longest case, "-2147483648" (11 characters), plus its terminator.
        char narrow[12];
        char16_t wide[12];
        EXPECT_STREQ(c.text, itoaA(narrow, c.value));
        // The wide result is compared with the narrow expectation widened, so one table serves
        // both widths.
        EXPECT_EQ(std::u16string(narrowToWideString(c.text).text), itoaW(wide, c.value));
        EXPECT_STREQ(c.text, intToString(c.value).text);
        // Compares with the buffer itoaW just filled, so the two wide paths must agree.
        EXPECT_EQ(std::u16string(wide), intToWide(c.value).text);
    }
    char narrow[12];
    char16_t wide[12];
    EXPECT_STREQ("4294967295", utoaA(narrow, 4294967295u));
    EXPECT_EQ(u"0", std::u16string(utoaW(wide, 0)));
    EXPECT_EQ(u"255", std::u16string(byteToDecimalW(wide, 255)));
    // Six fraction digits are expected, as printf's %f gives.
    EXPECT_EQ(u"3.500000", std::u16string(doubleToWide(3.5).text));

    // Thirteen '#' and the terminator fill all 14 bytes, so any write past the 10-byte limit would
    // show at index 10.
    char ten[10 + 4] = "#############";
    intToText10(ten, INT32_MIN);
    // Ten bytes hold nine characters and the terminator, so "-2147483648" keeps only "-21474836".
    EXPECT_STREQ("-21474836", ten) << "cut to the 10-byte buffer";
    EXPECT_EQ('#', ten[10]);
    char sixtyFour[64];
    intToText64(sixtyFour, -5);
    EXPECT_STREQ("-5", sixtyFour);

    // "ip=" and "-12" use 6 units, leaving 9 before the terminator, so "4294967295" is cut to
    // "429496729" and the text ends at 15 characters.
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
    // A result of 2 allows blanks around the number and between sign and digits ("- 5\t"); with 1
    // the rest points at the first unit after the digits, even a blank ("12 abc" gives offset 2);
    // on 2 with a rest pointer it points at the terminator (offset 11 for "-2147483647"); a second
    // number ("1 2") counts as trailing text.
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
        // The 999 sentinel shows whether the parser wrote the value despite failing.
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
    // Null text gives 0, and a null value output is accepted too.
    EXPECT_EQ(0, parseIntW(nullptr, nullptr));
    EXPECT_EQ(2, parseIntW(u"5", nullptr)) << "the value output may be null";
}

TEST(TextNumbers, UnsignedAndHexParsers) {
    uint32_t u = 0;
    // The unsigned parser takes no minus sign, though a plus with a blank after it is allowed (see
    // "+ 10").
    EXPECT_EQ(0, parseUIntW(u"-1", &u));
    EXPECT_EQ(2, parseUIntW(u"4294967295", &u));
    EXPECT_EQ(4294967295u, u);
    // One past the maximum and ten times the maximum both fail, so overflow is caught on the last
    // digit as well as on length.
    EXPECT_EQ(0, parseUIntW(u"4294967296", &u));
    EXPECT_EQ(0, parseUIntW(u"42949672950", &u));
    EXPECT_EQ(2, parseUIntW(u"+ 10", &u));
    EXPECT_EQ(10u, u);

    uint8_t b = 0;
    // Unlike the decimal parsers, the hex ones keep the low bits instead of failing: "1FF" is
    // 0x1FF and the byte parser keeps 0xFF.
    EXPECT_EQ(2, parseHexByteW(u"1FF", &b));
    EXPECT_EQ(0xFF, b) << "wraps modulo 256";
    // The byte parser refuses a minus, while parseHexW below accepts one and negates modulo 2^32,
    // so "-ff" gives 2^32 - 255.
    EXPECT_EQ(0, parseHexByteW(u"-1", &b));
    const char16_t* rest = nullptr;
    EXPECT_EQ(1, parseHexByteW(u"a0:", &b, &rest));
    EXPECT_EQ(0xA0, b);
    EXPECT_EQ(u':', *rest);

    EXPECT_EQ(2, parseHexW(u"-ff", &u));
    EXPECT_EQ(uint32_t(-255), u);
    EXPECT_EQ(2, parseHexW(u"1DeadBeef0", &u));
    EXPECT_EQ(0xEADBEEF0u, u) << "wraps modulo 2^32";
    // The "0" is read and reading stops at 'x', so the whole-text form fails while the rest form
    // gives 1 with value 0.
    EXPECT_EQ(0, parseHexW(u"0x10", &u)) << "no prefix";
    EXPECT_EQ(1, parseHexW(u"0x10", &u, &rest));
    EXPECT_EQ(0u, u);

    EXPECT_EQ(2, parseHexA(" C0a8 ", &u));
    EXPECT_EQ(0xC0A8u, u);
    // A blank between digits ends the number, leaving trailing text, so the whole-text form fails.
    EXPECT_EQ(0, parseHexA("C0 a8", &u));
    EXPECT_EQ(0, parseHexA(nullptr, &u));
}

TEST(TextNumbers, RuntimeReadersAndDigits) {
    // Leading blanks are skipped and anything after the digits is ignored.
    EXPECT_EQ(42, wideToInt(u"  42abc"));
    EXPECT_EQ(-7, wideToInt(u"-7"));
    // The '?' stops the read before the '5', so no digits are found and the result is 0.
    EXPECT_EQ(0, wideToInt(u"\x0661"
                           u"5"))
        << "a unit above 126 reads as '?'";
    EXPECT_EQ(0, wideToInt(nullptr));
    // Values out of range clamp to the int32_t limits instead of failing.
    EXPECT_EQ(INT32_MAX, wideToInt(u"99999999999"));
    EXPECT_EQ(INT32_MIN, wideToInt(u"-99999999999"));
    // The text is 66 digits, so even a read cut to the copy's size still overflows and clamps.
    std::u16string longText = std::u16string(63, u'1') + u"999";
    EXPECT_EQ(INT32_MAX, wideToInt(longText.c_str())) << "read from a 64-byte copy";
    EXPECT_DOUBLE_EQ(2.5, wideToDouble(u"2.5x"));
    EXPECT_DOUBLE_EQ(0.0, wideToDouble(u"\x0416"));
    EXPECT_EQ(0, digitValue('0'));
    EXPECT_EQ(9, digitValue('9'));
    // Only '0' to '9' count; hex letters give -1.
    EXPECT_EQ(-1, digitValue('a'));
}

} // namespace
