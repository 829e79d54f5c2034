/*
 * Tests two text helpers: a UTF-16 comparison that folds only ASCII letter case and finds any null
 * argument unequal, and a formatter bounded to 64 bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "optionsDHCPText.h"

namespace {

TEST(OptionsText, EqualNoCaseFoldsAsciiLettersOnly) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool equal;
    } cases[] = {
        {u"Templates", u"TEMPLATES", true},
        {u"", u"", true},
        {u"abc", u"abcd", false},
        {u"abcd", u"abc", false},
        {u"Жук", u"жук", false},
        {u"a[b", u"A{B", false},
        {nullptr, u"x", false},
        {u"x", nullptr, false},
        {nullptr, nullptr, false},
    };
    // The pair a[b and A{B is unequal because '[' and '{' differ by the same bit as a letter's two
    // cases but are not letters.
    for (const Case& c : cases)
        EXPECT_EQ(c.equal, equalNoCase(c.a, c.b));
}

TEST(OptionsText, Format64CutsAtItsBuffer) {
    char out[64];
    std::string long_(100, 'z');
    format64(out, "%s", long_.c_str());
    // The 100 characters keep 63 in the 64-byte buffer, whose last byte holds the NUL.
    EXPECT_EQ(std::string(63, 'z'), out);
    EXPECT_EQ(6, format64(out, "%03d.%s", 7, "u8"));
    EXPECT_EQ(std::string("007.u8"), out);
}

} // namespace
