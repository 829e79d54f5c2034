// The tabs of a terminal's page: the guard that asks before leaving a panel with unsaved changes (and
// brings the panel back on Cancel), the tab names read without letter case, the empty configuration
// created from the no-configuration panel, and the keys in the list, in it and after a click in the log.
#include <gtest/gtest.h>

#include "engineView.h"
#include "pageTest.h"
#include "terminalTabs.h"

namespace {

using pagetest::configText;

const char kMac[] = "00:1A:2B:3C:4D:01";
const char kNoFile[] = "00:1A:2B:3C:4D:02";
const char kNoVersion[] = "00:1A:2B:3C:4D:03";

class TerminalTabs : public pagetest::pageTest {
  protected:
    void SetUp() override {
        pageTest::SetUp();
        addConfigured(kMac, configText({u"banner=own", u"connection "}));
        addTerminal(kNoFile, {{"version", "6.2.80"}});
        addTerminal(kNoVersion, {});
    }
    const std::string question =
        "Внимание: Конфигурационный файл терминала 00:1A:2B:3C:4D:01 изменен. Сохранить "
        "(YES) или отменить (NO) сделанные изменения?";
};

TEST_F(TerminalTabs, LeavingAModifiedPanelAsksAndCancelReturnsToIt) {
    start();
    ASSERT_TRUE(showTab("panel-text"));
    ASSERT_TRUE(engine::typeText(find("plaintext#textConfig"), "x=1\n"));
    drain();
    ASSERT_TRUE(showTab("panel-dhcp"));
    EXPECT_EQ(std::vector<std::string>{question}, boxTexts()); // the box had no answer: Cancel
    EXPECT_EQ(4, mainState.settingsTab);
    EXPECT_EQ(1, mainState.textModified);
    EXPECT_NE(std::string::npos, value("plaintext#textConfig").find("x=1"));
    // With the network panel modified too, Cancel still brings the text back first.
    mainState.hostModified = 1;
    markDhcpModified(true);
    ASSERT_TRUE(showTab("panel-logs"));
    EXPECT_EQ(4, mainState.settingsTab);
    // Showing the modified panel's own tab asks nothing.
    ASSERT_TRUE(showTab("panel-text"));
    EXPECT_EQ(2u, boxTexts().size());
    // No throws both away and the new tab stays.
    desk.queueAnswer(platform::IDNO);
    ASSERT_TRUE(showTab("panel-logs"));
    EXPECT_EQ(6, mainState.settingsTab);
    EXPECT_EQ(0, mainState.textModified);
    EXPECT_EQ(0, mainState.dhcpModified);
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TerminalTabs, TabNamesIgnoreLetterCase) {
    start();
    HELEMENT header = find("div[panel=panel-dhcp]");
    HTMLayoutSetAttributeByName(header, "panel", u"PANEL-DHCP");
    onSettingsTabShown(header);
    EXPECT_EQ(5, mainState.settingsTab);
    HTMLayoutSetAttributeByName(header, "panel", u"panel-nothing");
    onSettingsTabShown(header);
    EXPECT_EQ(5, mainState.settingsTab);
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TerminalTabs, AnEmptyConfigurationIsCreated) {
    start();
    ASSERT_TRUE(select(kNoFile));
    EXPECT_EQ(7, mainState.settingsTab);
    EXPECT_EQ("00:1A:2B:3C:4D:02", text(find("code#mac2")));
    ASSERT_TRUE(click("button#create_config"));
    EXPECT_EQ(configText({u"connection "}), configOf(kNoFile));
    EXPECT_EQ(0, mainState.settingsTab);
    EXPECT_EQ("none", display(find("div[panel=panel-noConfig]")));
    EXPECT_EQ("block", display(find("div[panel=panel-templates]")));
    EXPECT_EQ("connection \r\n", value("plaintext#textConfig"));
    // Without a version only the text tab shows (and never the no-configuration one).
    ASSERT_TRUE(select(kNoVersion));
    EXPECT_EQ("none", display(find("div[panel=panel-noConfig]")));
    createTerminalConfig();
    drain();
    EXPECT_TRUE(std::filesystem::exists(folderOf(kNoVersion) + "config.fdk"));
    EXPECT_EQ(4, mainState.settingsTab);
    EXPECT_EQ("none", display(find("div[panel=panel-templates]")));
    EXPECT_EQ(0, closeAndRun());
}

// The keys move the list's current entry and the list shows it, also after a click in a terminal's log:
// the log takes the mouse only, and the keys stay with the list.
TEST_F(TerminalTabs, KeysMoveTheListAndItShowsTheEntryTheyMakeCurrent) {
    start();
    for (bool inLog : {false, true}) {
        SCOPED_TRACE(inLog ? "after a click in the log" : "in the list");
        ASSERT_TRUE(select(kMac));
        if (inLog) {
            ASSERT_TRUE(showTab("panel-logs"));
            ASSERT_TRUE(click("div[name=panel-logs] widget[type=logview]"));
            drain();
        }
        engine::scrolledIntoView(mainWindowHandle);
        ASSERT_TRUE(engine::keyDown(mainWindowHandle, 40));
        drain();
        EXPECT_EQ(kNoFile, attr(find("div#main_tabs"), "tlgID"));
        uint64_t entry = 0;
        HTMLayoutGetElementUID(find("option[tlgID='00:1A:2B:3C:4D:02']"), &entry);
        EXPECT_EQ(std::vector<uint64_t>{entry}, engine::scrolledIntoView(mainWindowHandle));
    }
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
