/*
 * Checks the case-insensitive and exact comparison helpers. Only ASCII letters fold, so '@' and
 * '`' stay different and bytes above 0x7F compare unchanged. A null argument makes each comparison
 * false, even null against null. matchKeywordNoCase moves its cursor only on a match.
 */
#include <gtest/gtest.h>

#include <string>

#include "textCompare.h"

namespace {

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

    // "included" fails at the space after INCLUDE and leaves the cursor where it was. "include"
    // matches and moves the cursor 7 units forward.
    const char16_t* text = u"INCLUDE rest";
    const char16_t* cursor = text;
    EXPECT_FALSE(matchKeywordNoCase(&cursor, "included"));
    EXPECT_EQ(text, cursor);
    EXPECT_TRUE(matchKeywordNoCase(&cursor, "include"));
    EXPECT_EQ(text + 7, cursor);
}

} // namespace
