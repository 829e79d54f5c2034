/*
 * Checks countryCodeIndex over its table of 166 two-letter codes: indices run from 0 to 165, and
 * lowercase, short, empty, null or unknown codes give -1.
 */
#include <gtest/gtest.h>

#include <string>

#include "countryCodes.h"

namespace {

TEST(TextCountry, TableOf166Codes) {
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
