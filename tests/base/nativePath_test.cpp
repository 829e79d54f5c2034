/*
 * Checks conversion between UTF-16 paths and UTF-8 native paths. ASCII, multi-byte and
 * surrogate-pair characters and the empty string round-trip both ways. An invalid unit on either
 * side becomes U+FFFD, and a null pointer gives an empty string.
 */
#include <gtest/gtest.h>

#include "nativePath.h"

namespace {

TEST(NativePath, RoundTripsAndReplacesBadUnits) {
    struct Case {
        std::u16string wide;
        std::string utf8;
    };
    const Case cases[] = {
        {u"/var/lib/norvex/terminals/00.11.22.33.44.55/", "/var/lib/norvex/terminals/00.11.22.33.44.55/"},
        {u"/data/Шаблоны/", "/data/\xD0\xA8\xD0\xB0\xD0\xB1\xD0\xBB\xD0\xBE\xD0\xBD\xD1\x8B/"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.utf8, toNativePath(c.wide));
        EXPECT_EQ(c.wide, fromNativePath(c.utf8));
    }
    EXPECT_EQ("a\xEF\xBF\xBD"
              "b",
              toNativePath(u"a\xD800"
                           u"b"));
    EXPECT_EQ(u"a\xFFFD"
              u"b",
              fromNativePath("a\xC0"
                             "b"));
    EXPECT_EQ("", toNativePath(static_cast<const char16_t*>(nullptr)));
}

} // namespace
