/*
 * Checks the UTF-16 helpers for skipping and trimming blanks, searching a bounded length,
 * splitting lists and taking a config name's stem. nextListToken is driven as a cursor loop: each
 * call copies the next element into a 64-unit buffer and advances the cursor; semicolons and
 * commas separate elements, blanks and line breaks around them are trimmed, blanks inside are kept
 * and empty elements are skipped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textTokens.h"

namespace {

TEST(TextTokens, BlanksSearchAndListTokens) {
    EXPECT_STREQ("x ", skipBlanks(" \t x "));
    EXPECT_EQ(nullptr, skipBlanks(static_cast<const char16_t*>(nullptr)));
    char16_t text[] = u" \t a b \t ";
    EXPECT_EQ(u"a b", std::u16string(trimBlanksW(text)));
    char16_t blanks[] = u"   ";
    // An all-blank text is trimmed in place to the empty string, its first unit becoming the
    // terminator.
    EXPECT_EQ(u"", std::u16string(trimBlanksW(blanks)));
    EXPECT_EQ(u'\0', blanks[0]);

    const char16_t* hay = u"a=b=c";
    EXPECT_EQ(hay + 1, wcsFindChar(hay, '='));
    EXPECT_EQ(nullptr, wcsFindChar(hay, 'z'));
    // Searching for the terminator itself gives null, not a pointer to the end.
    EXPECT_EQ(nullptr, wcsFindChar(hay, '\0'));
    std::u16string far = std::u16string(4096, u'a') + u"=";
    EXPECT_EQ(nullptr, wcsFindChar(far.c_str(), '=')) << "looks at 4096 units only";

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

    std::u16string longList = u"ok;" + std::u16string(64, u'q') + u";next";
    const char16_t* cursor = longList.c_str();
    char16_t out[64];
    ASSERT_TRUE(nextListToken(&cursor, out));
    const char16_t* before = cursor;
    // 64 units plus the terminator do not fit the buffer, so the call fails and leaves the cursor
    // where it was.
    EXPECT_FALSE(nextListToken(&cursor, out)) << "an element of 64 units";
    EXPECT_EQ(before, cursor);
    std::u16string exact = std::u16string(63, u'q');
    cursor = exact.c_str();
    EXPECT_TRUE(nextListToken(&cursor, out));
    EXPECT_EQ(exact, out);
    // After the last element the cursor becomes null, which is what ends the loop in the lambda
    // above.
    EXPECT_EQ(nullptr, cursor);

    char16_t stem[64];
    EXPECT_TRUE(configNameStem(stem, strokaW(u"office.FDK")));
    EXPECT_EQ(u"office", std::u16string(stem));
    // A name without a dot is kept whole.
    EXPECT_TRUE(configNameStem(stem, strokaW(u"fdk")));
    EXPECT_EQ(u"fdk", std::u16string(stem));
}

} // namespace
