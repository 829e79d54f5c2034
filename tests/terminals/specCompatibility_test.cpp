// A configuration checked against the parameter tables of two real plug-ins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "optionList.h"
#include "versionPlugins.h"
#include "specTestSupport.h"
#include "testsupport.h"

namespace {

// Loads the 6.2.80 and 5.4.80 sample plug-ins from the test's bin folder, resetting the plug-in
// list before and after so that none outlives a test.
class SpecCompatibility : public fdktest::LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        resetVersionPlugins();
        for (const char* version : {"6.2.80", "5.4.80"})
            spectest::installAndLoad(dir.file("bin/"), version, version);
        newer = findVersionPlugin("6.2.80");
        older = findVersionPlugin("5.4.80");
        ASSERT_TRUE(newer && older);
    }
    void TearDown() override {
        resetVersionPlugins();
        LoggedTest::TearDown();
    }
    // Keys in list order, to compare each of the triple's lists.
    static std::vector<std::string> keys(const optionList& list) {
        std::vector<std::string> all;
        for (uint32_t i = 0; i < list.size(); ++i)
            all.push_back(list.items.items[i]->key.text);
        return all;
    }
    versionPlugin* newer = nullptr;
    versionPlugin* older = nullptr;
};

TEST_F(SpecCompatibility, TerminalOptionsSortedIntoTheThreeLists) {
    optionList options(sectionTerminal);
    for (auto [key, value] : {std::pair{"refresh", u"100"},
                              {"bpp", u"32"},
                              {"usb_redirect", u"on"},
                              {"server", u"host"},
                              {"resolution", u"auto"},
                              {"debug_level", u"3"}})
        options.set(key, value, nullptr);

    parameterTriple triple(sectionTerminal);
    // The newer version knows all six keys, and only server is out of place at terminal level.
    EXPECT_FALSE(options.checkVersion(newer, &triple));
    EXPECT_TRUE(keys(triple.unknown).empty());
    EXPECT_EQ(std::vector<std::string>{"server"}, keys(triple.wrongLevel));
    EXPECT_TRUE(keys(triple.rejected).empty());

    // The older version lacks usb_redirect, refuses refresh 100 and bpp 32, and still puts server
    // at the wrong level.
    EXPECT_FALSE(options.checkVersion(older, &triple));
    EXPECT_EQ(std::vector<std::string>{"usb_redirect"}, keys(triple.unknown));
    EXPECT_EQ(std::vector<std::string>{"server"}, keys(triple.wrongLevel));
    EXPECT_EQ((std::vector<std::string>{"refresh", "bpp"}), keys(triple.rejected));

    options.erase("server");
    // Without server every value fits the newer table, and a null triple is allowed.
    EXPECT_TRUE(options.checkVersion(newer, nullptr));
}

TEST_F(SpecCompatibility, ConnectionLevelFollowsEachVersionsFlags) {
    optionList correcting(sectionConnection);
    // Given a plug-in, set checks the level: the newer one allows resolution at connection level,
    // and both versions mark server as connection level.
    EXPECT_TRUE(correcting.set("resolution", u"1024x768", newer));
    EXPECT_TRUE(correcting.set("server", u"host", older));
    EXPECT_FALSE(correcting.set("refresh", u"60", newer)); // terminal level only
    EXPECT_TRUE(correcting.checkVersion(newer, nullptr));
    // The older table has resolution at terminal level only, so the same value is at the wrong
    // level for a connection but fits a terminal.
    EXPECT_EQ(optionWrongLevel,
              checkOptionAgainstSpec("resolution", strokaW(u"1024x768"), older, sectionConnection));
    EXPECT_EQ(optionFits, checkOptionAgainstSpec("resolution", strokaW(u"1024x768"), older, sectionTerminal));
    EXPECT_TRUE(internalErrors().empty());
    // Unlike the quiet level refusal above, a key the version doesn't know raises a report.
    EXPECT_FALSE(correcting.set("usb_redirect", u"on", older)); // unknown: reported
    EXPECT_EQ(1u, internalErrors().size());
}

} // namespace
