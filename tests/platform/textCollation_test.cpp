// The desktop's order of texts, letter case ignored: a Russian word list in dictionary order, and the
// rules that order Latin, Cyrillic, digits, punctuation, accents and characters above U+FFFF.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "textCollation.h"

using platform::collationKey;
using platform::compareTextsNoCase;

namespace {

int sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(TextCollation, RussianWordsInDictionaryOrder) {
    std::vector<std::u16string> words = {u"яблоко", u"Ель", u"ёлка", u"жёлудь", u"Елена", u"ёж", u"еда"};
    std::sort(words.begin(), words.end(),
              [](const std::u16string& a, const std::u16string& b) { return compareTextsNoCase(a, b) < 0; });
    EXPECT_EQ((std::vector<std::u16string>{u"еда", u"ёж", u"Елена", u"ёлка", u"Ель", u"жёлудь", u"яблоко"}),
              words);
}

TEST(TextCollation, PairsInBothDirections) {
    const struct {
        const char16_t* a;
        const char16_t* b;
        int order; // of a against b
    } cases[] = {
        {u"Ёж", u"ёж", 0},              // letter case is ignored, Cyrillic included
        {u"ADMIN", u"admin", 0},        //
        {u"еж", u"ёж", -1},             // the accent decides only between otherwise equal words
        {u"ёлка", u"елочка", -1},       // ...so ё is compared as е first
        {u"ёлка", u"жаба", -1},         //
        {u"ёлка", u"яма", -1},          //
        {u"Zeta", u"альфа", -1},        // Latin before Cyrillic
        {u"9", u"a", -1},               // digits before letters, compared one by one
        {u"10", u"9", -1},              //
        {u"{x}", u"0", -1},             // punctuation and symbols before digits
        {u" b", u"a", -1},              //
        {u"e", u"é", -1},               // accented Latin letters beside their base letter
        {u"é", u"f", -1},               //
        {u"É", u"é", 0},                //
        {u"strasse", u"straße", -1},    // ß weighs as "ss"
        {u"straße", u"strast", -1},     //
        {u"co-op", u"coop", -1},        // the hyphen counts only between otherwise equal words
        {u"co-op", u"cop", -1},         //
        {u"ab", u"abc", -1},            // a text before its longer continuations
        {u"", u"a", -1},                //
        {u"", u"", 0},                  //
        {u"a😀", u"ab", -1},             // an emoji is a symbol: before letters
        {u"я", u"𝔄", -1},               // other scripts after Cyrillic
        {u"a\xD800", u"ab", 1},         // a lone surrogate is taken as it stands
        {u"\uFFFF", u"\U00010000", -1}, // characters above U+FFFF by their code point, not their units
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.order, sign(compareTextsNoCase(c.a, c.b))) << "case " << &c - cases;
        EXPECT_EQ(-c.order, sign(compareTextsNoCase(c.b, c.a))) << "case " << &c - cases;
        EXPECT_EQ(c.order, sign(collationKey(c.a).compare(collationKey(c.b))))
            << "key of case " << &c - cases;
    }
}

// Keys order texts as the comparison does, on texts made of the characters whose rules differ:
// letters of each script in both cases, accented and ligature letters, digits, punctuation, the
// characters that weigh nothing, surrogates alone and in pairs.
TEST(TextCollation, KeysOrderTextsAsTheComparisonDoes) {
    const std::u16string alphabet =
        u"aAbzZ09 .{-'\x01\xAD\u200Bé\u00C9ßæÆœĳ\u0178ÿеЕёЁжЖяЯѓЃ\u0460\u0461\u04C1"
        u"αΑ\u4E2D\uFFFF\xD800\xDC00\xD83D\xDE00";
    std::mt19937 random(25);
    auto text = [&] {
        std::u16string out(random() % 6, u' ');
        for (char16_t& c : out)
            c = alphabet[random() % alphabet.size()];
        return out;
    };
    for (int i = 0; i < 20000; ++i) {
        std::u16string a = text(), b = random() % 4 ? text() : a;
        if (!b.empty() && random() % 2) b[random() % b.size()] = alphabet[random() % alphabet.size()];
        ASSERT_EQ(sign(compareTextsNoCase(a, b)), sign(collationKey(a).compare(collationKey(b))))
            << "pair " << i;
    }
}

} // namespace
