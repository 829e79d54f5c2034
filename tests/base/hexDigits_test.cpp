/*
 * Checks the hex helpers: one digit or one byte written as narrow or UTF-16 text in either letter
 * case, with an out-of-range digit shown as '?'. It also checks parsing of single digits, which
 * accepts both letter cases.
 */
#include <gtest/gtest.h>

#include <string>

#include "hexDigits.h"

namespace {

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
    for (int i = 0; i < 6; ++i) {
        uint8_t v = 99;
        EXPECT_TRUE(hexDigitA(digits[i], &v));
        EXPECT_EQ(values[i], v);
        EXPECT_TRUE(hexDigitW(char16_t(digits[i]), &v));
        EXPECT_EQ(values[i], v);
    }
    uint8_t v = 99;
    for (char c : {'g', 'G', '/', ':', '@', '`', ' '})
        EXPECT_FALSE(hexDigitA(c, &v)) << c;
    // A non-ASCII code unit is refused as well, and v still holds 99, so none of the refused
    // characters wrote to it.
    EXPECT_FALSE(hexDigitW(u'\xFF10', &v)) << "full-width digit";
    EXPECT_EQ(99, v);
}

} // namespace
