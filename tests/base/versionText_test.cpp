/*
 * Checks versionFromText, which reads "major.minor.build" into three ints and returns the count of
 * characters used or -1, and versionToText16, which formats into 16 bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "versionText.h"

namespace {

TEST(TextVersion, ParsesAndFormats) {
    struct Case {
        const char* text;
        int used;
        int major, minor, build;
    };
    // Reading stops after the build digits, so trailing text is allowed and the count covers only
    // the version; "10.0.1", a missing build and a comma are refused.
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
    versionToText16(text, 2000000000, 2000000000, 7);
    // Sixteen bytes hold 15 characters, so the text is cut after "2000000000.2000".
    EXPECT_STREQ("2000000000.2000", text);
}

} // namespace
