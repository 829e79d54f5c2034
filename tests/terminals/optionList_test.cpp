/*
 * Tests optionList, the ordered list of keys and UTF-16 values behind terminal and connection
 * configurations, which is held to a level mask. They cover set, get and erase ignoring the case
 * of keys, the refusal of reserved keywords, and checks of a key's name and level against a
 * parameter spec. They also cover merging, assigning, subtracting and deep copying, the cap of two
 * hundred keys, and how checkVersion sorts the keys a version won't take into a parameterTriple's
 * three lists. Internal error reports are compared by tag after the steps that should or should
 * not raise one.
 */
#include <gtest/gtest.h>

#include "modelTestSupport.h"
#include "optionList.h"

using namespace cfgtest;
using namespace modeltest;

namespace {

class OptionList : public loggedConfigTest {};

TEST_F(OptionList, SetReplacesInPlaceIgnoringCaseAndRefusesKeywords) {
    optionList list(sectionTerminal);
    EXPECT_TRUE(list.set("Volume", u"1", nullptr));
    EXPECT_TRUE(list.set("mode", u"a", nullptr));
    // "VOLUME" replaces the value of "Volume" in place; the entry keeps its first spelling and its
    // position, as pairsOf shows.
    EXPECT_TRUE(list.set("VOLUME", u"2", nullptr));
    EXPECT_TRUE(list.set("empty", u"", nullptr));
    // Reserved words are refused in any case and without a report; the only error expected
    // afterwards comes from eraseAt.
    for (const char* reserved : {"template", "Connection", "NEXT"})
        EXPECT_FALSE(list.set(reserved, u"x", nullptr)) << reserved;
    EXPECT_EQ(pairsOf(list), (std::vector<pair>{{"Volume", u"2"}, {"mode", u"a"}, {"empty", u""}}));

    strokaW value(u"stale");
    // An empty value is still an entry: get finds it and overwrites "stale" with the empty text.
    EXPECT_TRUE(list.get("EMPTY", value));
    EXPECT_EQ(text(value), u"");
    EXPECT_FALSE(list.get("missing", value));
    EXPECT_TRUE(list.erase("MODE"));
    EXPECT_FALSE(list.erase("mode"));
    // Once mode is erased two entries remain, so index 2 is out of range; it returns false and
    // raises the one report.
    EXPECT_FALSE(list.eraseAt(2));
    EXPECT_EQ(internalErrors(), (std::vector<std::string>{"nvvector:224"}));
}

TEST_F(OptionList, SetWithSpecChecksNameAndLevel) {
    optionList terminal(sectionTerminal), connection(sectionConnection);
    EXPECT_TRUE(terminal.set("RESOLUTION", u"auto", &testSpec)); // both levels
    EXPECT_TRUE(connection.set("server", u"h", &testSpec));
    // A known key at a level the list lacks is refused quietly, while the unknown key below is
    // refused with a report.
    EXPECT_FALSE(terminal.set("server", u"h", &testSpec)); // connection level only: no report
    EXPECT_TRUE(internalErrors().empty());
    EXPECT_FALSE(terminal.set("nosuch", u"x", &testSpec));
    EXPECT_EQ(internalErrors(), (std::vector<std::string>{"optionList:28"}));
    EXPECT_EQ(pairsOf(terminal), (std::vector<pair>{{"RESOLUTION", u"auto"}}));

    strokaW value;
    // getOr falls back to the spec's default "60" for a missing key, gives empty without a spec,
    // prefers a stored value over the default, and gives empty plus a second report for an unknown
    // name.
    EXPECT_EQ(text(terminal.getOr(value, "refresh", &testSpec)), u"60");
    EXPECT_EQ(text(terminal.getOr(value, "refresh", nullptr)), u"");
    EXPECT_EQ(text(terminal.getOr(value, "resolution", &testSpec)), u"auto");
    EXPECT_EQ(text(terminal.getOr(value, "nosuch", &testSpec)), u"");
    EXPECT_EQ(internalErrors(), (std::vector<std::string>{"optionList:28", "optionList:202"}));
}

TEST_F(OptionList, MergeNeedsASharedLevelAssignTakesTheMask) {
    optionList terminal(sectionTerminal), connection(sectionConnection);
    terminal.set("a", u"1", nullptr);
    connection.set("b", u"2", nullptr);
    connection.set("A", u"3", nullptr);
    // The masks share no level, so merge copies nothing and still returns true.
    EXPECT_TRUE(terminal.merge(connection));
    EXPECT_EQ(pairsOf(terminal), (std::vector<pair>{{"a", u"1"}}));

    optionList both(sectionTerminal | sectionConnection);
    both.merge(terminal);
    both.merge(connection);
    // Merging connection overwrites the value of "a" through "A" but keeps the first spelling and
    // order.
    EXPECT_EQ(pairsOf(both), (std::vector<pair>{{"a", u"3"}, {"b", u"2"}}));

    // assign copies the mask as well as the entries.
    terminal.assign(connection);
    EXPECT_EQ(terminal.mask, sectionConnection);
    EXPECT_EQ(pairsOf(terminal), pairsOf(connection));

    // subtract removes every key found in connection ignoring case, both "a" (via "A") and "b"
    // here.
    both.subtract(connection);
    EXPECT_TRUE(pairsOf(both).empty());

    // Copies are deep.
    optionList copy(connection);
    copy.set("b", u"changed", nullptr);
    EXPECT_EQ(pairsOf(connection), (std::vector<pair>{{"b", u"2"}, {"A", u"3"}}));
    // Self-assignment leaves both entries in place.
    copy.assign(copy);
    EXPECT_EQ(copy.size(), 2u);
}

TEST_F(OptionList, TheTwoHundredAndFirstKeyIsRefusedWithAReport) {
    optionList list(sectionTerminal);
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(list.set(("k" + std::to_string(i)).c_str(), u"v", nullptr));
    // At the cap, K7 matches k7 ignoring case, so it is a replacement, not a 201st key.
    EXPECT_TRUE(list.set("K7", u"replaced", nullptr)); // a known key still takes its new value
    EXPECT_FALSE(list.set("k200", u"v", nullptr));
    EXPECT_EQ(list.size(), 200u);
    EXPECT_FALSE(list.find("k200"));
    EXPECT_EQ(internalErrors(), (std::vector<std::string>{"nvvector:185"}));

    optionList other(sectionTerminal);
    other.set("extra", u"1", nullptr);
    // merge reports failure when a key from the other list cannot be added to a full list.
    EXPECT_FALSE(list.merge(other));
}

TEST_F(OptionList, VersionCheckSortsOffendersByCode) {
    optionList list(sectionTerminal);
    for (const pair& p : std::vector<pair>{{"refresh", u"75"},
                                           {"nosuch", u"1"},
                                           {"server", u"h"},
                                           {"usb", u"maybe"},
                                           {"resolution", u"1024x768"},
                                           {"other", u"2"}})
        list.set(p.first.c_str(), p.second.c_str(), nullptr);

    parameterTriple triple(sectionTerminal);
    triple.unknown.set("old", u"x", nullptr);
    // The triple's earlier "old" entry is gone afterwards, so checkVersion clears the triple
    // before filling it; refresh and resolution fit and appear in no list.
    EXPECT_FALSE(list.checkVersion(&testSpec, &triple));
    EXPECT_EQ(pairsOf(triple.unknown), (std::vector<pair>{{"nosuch", u"1"}, {"other", u"2"}}));
    EXPECT_EQ(pairsOf(triple.wrongLevel), (std::vector<pair>{{"server", u"h"}}));
    EXPECT_EQ(pairsOf(triple.rejected), (std::vector<pair>{{"usb", u"maybe"}}));
    // A null triple is allowed and the result is still false.
    EXPECT_FALSE(list.checkVersion(&testSpec, nullptr));

    // Without a spec nothing is checked and the triple is left as it was.
    EXPECT_TRUE(list.checkVersion(nullptr, &triple));
    EXPECT_EQ(triple.unknown.size(), 2u);

    // The copy is deep: it keeps its entries and mask after the source is cleared.
    parameterTriple copy(triple);
    triple.clear();
    EXPECT_EQ(pairsOf(copy.rejected), (std::vector<pair>{{"usb", u"maybe"}}));
    EXPECT_EQ(copy.wrongLevel.mask, sectionTerminal);

    list.erase("nosuch");
    list.erase("other");
    list.erase("server");
    list.set("usb", u"on", nullptr);
    // Once the offenders are erased and usb holds an accepted value, the check passes and leaves
    // the triple empty.
    EXPECT_TRUE(list.checkVersion(&testSpec, &triple));
    EXPECT_TRUE(triple.empty());
}

} // namespace
