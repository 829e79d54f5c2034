// The screens of both monitors on a terminal's page: rendering, connections placed by drag and drop and
// by menus, hidden screens, adding and removing screens, the second monitor's choice, and connection
// files deleted everywhere; what is saved loads back to what the page showed.
#include <gtest/gtest.h>

#include "pageTest.h"

namespace {

using pagetest::configText;

const char kMac[] = "00:1A:2B:3C:4D:01";
const char kOther[] = "00:1A:2B:3C:4D:02";

class ScreensPanels : public pagetest::pageTest {
  protected:
    void SetUp() override {
        pageTest::SetUp();
        writeConnection("rdp", {u"server=10.0.0.5", u"resolution=1024x768"});
        writeConnection("web", {u"server=web", u"autostart_delay=5"});
        writeConnection("odd", {u"displayName=\"><b>&amp;", u"refresh=60"}); // not a connection's parameter
        addConfigured(kMac, configText({u"connection rdp", u"next screen hidden", u"connection web",
                                        u"server=10.0.0.9", u"next screen", u"connection "}));
        addConfigured(kOther, configText({u"M2_display=HDMI-1", u"connection web", u"M2_next screen",
                                          u"connection rdp"}));
    }
    // Each screen of the monitor: the labels of its items joined by "|".
    std::vector<std::string> screens(bool monitor2 = false) {
        std::vector<std::string> out;
        for (HELEMENT list : findAll(monitor2 ? "div#M2_screens ul" : "div#screens ul")) {
            std::string labels;
            for (HELEMENT label : findAll_in(list, "li label"))
                labels += (labels.empty() ? "" : "|") + text(label);
            out.push_back(labels);
        }
        return out;
    }
    std::vector<HELEMENT> findAll_in(HELEMENT scope, const char* css) {
        std::vector<HELEMENT> out;
        HTMLayoutSelectElements(
            scope, css,
            [](HELEMENT he, void* p) {
                static_cast<std::vector<HELEMENT>*>(p)->push_back(he);
                return false;
            },
            &out);
        return out;
    }
    HELEMENT screen(int n, bool monitor2 = false) {
        std::string css =
            std::string("ul#") + (monitor2 ? "M2_" : "") + "connections_list" + std::to_string(n);
        return find(css.c_str());
    }
    HELEMENT source(const char* file, bool monitor2 = false) {
        std::string css =
            std::string("ul#") + (monitor2 ? "M2_" : "") + "connections > li[file='" + file + "']";
        return find(css.c_str());
    }
    std::vector<std::string> sourceLabels() {
        std::vector<std::string> out;
        for (HELEMENT he : findAll("ul#connections > li label"))
            out.push_back(text(he));
        return out;
    }
    HELEMENT placed(int screenNumber, int n) { return findAll_in(screen(screenNumber), "li")[size_t(n)]; }
};

TEST_F(ScreensPanels, ScreensAndConnectionFilesAsShown) {
    start();
    ASSERT_TRUE(showTab("panel-workplace1"));
    EXPECT_EQ((std::vector<std::string>{"rdp", "web", ""}), screens());
    EXPECT_EQ("screen2 hiddenscreen", attr(find("div.screen2"), "class"));
    EXPECT_TRUE(checked("button#screen_hidden2"));
    EXPECT_FALSE(checked("button#screen_hidden1"));
    // The placed web entry: a timer from its file (whose delay the version does not know), its own
    // parameter, its place.
    HELEMENT web = placed(2, 0);
    EXPECT_EQ("connectionVsCorrection error_ver timer", attr(web, "class"));
    EXPECT_EQ("error_ver", attr(web, "titleid"));
    EXPECT_EQ("connectionVsCorrection", attr(placed(1, 0), "class"));
    EXPECT_EQ("2", attr(web, "screen"));
    EXPECT_EQ("1", attr(web, "connection"));
    EXPECT_EQ("connection_fix.png", attr(findElement("img", web), "src"));
    EXPECT_EQ("connection.png", attr(findElement("img", placed(1, 0)), "src"));
    // Monitor 2 of a terminal without screens there: one empty drop list.
    EXPECT_EQ(std::vector<std::string>{""}, screens(true));
    EXPECT_NE(nullptr, screen(1, true));
    // The files, by display name; one that the built-in version refuses is marked.
    EXPECT_EQ((std::vector<std::string>{"\"><b>&amp;", "rdp", "web"}), sourceLabels());
    EXPECT_EQ("connection error_curr", attr(source("odd"), "class"));
    EXPECT_EQ(nullptr, find("ul#connections b"));
    EXPECT_EQ("Экран 1Экран 2Экран 3", text(find("menu#add_source_connection2screen")));
    EXPECT_EQ("\"><b>&amp;", text(find("menu#add_connection2screen li#menuConn[file=odd]")));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(ScreensPanels, ConnectionsPlacedByDragAndDropAreSavedAsShown) {
    start();
    ASSERT_TRUE(showTab("panel-workplace1"));
    // A file dropped on the empty third screen takes its placeholder's place.
    ASSERT_TRUE(drag(source("rdp"), screen(3)));
    EXPECT_EQ((std::vector<std::string>{"rdp", "web", "rdp"}), screens());
    EXPECT_EQ(1, mainState.screensModified);
    EXPECT_FALSE(disabled("button#save_screens_config"));
    // Moved from screen 1 to screen 3 (after the other one there).
    ASSERT_TRUE(drag(placed(1, 0), screen(3)));
    EXPECT_EQ((std::vector<std::string>{"", "web", "rdp|rdp"}), screens());
    // Onto the trash: gone from its screen.
    ASSERT_TRUE(drag(placed(3, 0), find("div[name=panel-workplace1] div#trash")));
    EXPECT_EQ((std::vector<std::string>{"", "web", "rdp"}), screens());
    // A second connection on the hidden screen is refused.
    ASSERT_TRUE(drag(source("web"), screen(2)));
    EXPECT_EQ(std::vector<std::string>{"Ошибка: Скрытый экран может содержать не более 1 соединения"},
              boxTexts());
    EXPECT_EQ((std::vector<std::string>{"", "web", "rdp"}), screens());
    ASSERT_TRUE(click("button#save_screens_config"));
    EXPECT_EQ(configText({u"connection ", u"next screen hidden", u"connection web", u"server=10.0.0.9",
                          u"next screen", u"connection rdp"}),
              configOf(kMac));
    // Chosen again, the page shows what the file holds.
    ASSERT_TRUE(select(kOther));
    ASSERT_TRUE(select(kMac));
    EXPECT_EQ((std::vector<std::string>{"", "web", "rdp"}), screens());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(ScreensPanels, MenusPlaceConnectionsAndEditScreens) {
    start();
    ASSERT_TRUE(showTab("panel-workplace1"));
    // The screen's menu: a file from its submenu.
    ASSERT_TRUE(engine::rightClick(screen(3)));
    ASSERT_TRUE(click("menu#screen_context3 li#menuConn[file=web]"));
    EXPECT_EQ((std::vector<std::string>{"rdp", "web", "web"}), screens());
    // The file's menu: onto a screen chosen from its submenu.
    ASSERT_TRUE(engine::rightClick(source("rdp")));
    ASSERT_TRUE(click("menu#connections_source_context li#menuScreen[screen='3']"));
    EXPECT_EQ((std::vector<std::string>{"rdp", "web", "web|rdp"}), screens());
    // Hiding a screen with two connections is refused; with one it is taken.
    ASSERT_TRUE(engine::rightClick(screen(3)));
    ASSERT_TRUE(click("menu#screen_context3 button#screen_hidden3"));
    EXPECT_FALSE(checked("button#screen_hidden3"));
    EXPECT_EQ(std::vector<std::string>{"Ошибка: Скрытый экран может содержать не более 1 соединения"},
              boxTexts());
    ASSERT_TRUE(engine::rightClick(screen(1)));
    ASSERT_TRUE(click("menu#screen_context1 button#screen_hidden1"));
    EXPECT_EQ("screen1 hiddenscreen", attr(find("div.screen1"), "class"));
    // A fourth screen, then no fifth.
    ASSERT_TRUE(click("button#add_screen"));
    EXPECT_EQ(4u, screens().size());
    EXPECT_EQ(2u, findAll("div#screens div.screens").size()); // two rows of two
    ASSERT_TRUE(click("button#add_screen"));
    EXPECT_EQ("Внимание: Добавить более 4 экранов невозможно.", boxTexts().back());
    // Removing screen 2 by its menu.
    ASSERT_TRUE(menu(screen(2), "screen_context2", "screen_remove"));
    EXPECT_EQ((std::vector<std::string>{"rdp", "web|rdp", ""}), screens());
    ASSERT_TRUE(engine::keyDown(mainWindowHandle, 'S', CONTROL_KEY_PRESSED));
    drain();
    EXPECT_EQ(configText({u"first screen hidden", u"connection rdp", u"next screen", u"connection web",
                          u"connection rdp", u"next screen", u"connection "}),
              configOf(kMac));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(ScreensPanels, SecondMonitor) {
    start();
    // Without a second monitor there is no tab for it.
    EXPECT_EQ("none", display(find("div[panel=panel-workplace2]")));
    EXPECT_EQ("Экраны", text(find("div[panel=panel-workplace1]")));
    ASSERT_TRUE(select(kOther));
    EXPECT_EQ("block", display(find("div[panel=panel-workplace2]")));
    EXPECT_EQ("Монитор 2", text(find("div[panel=panel-workplace2]")));
    ASSERT_TRUE(showTab("panel-workplace2"));
    EXPECT_EQ(1, mainState.monitor2Context);
    EXPECT_TRUE(checked("button#radio_second_monitor"));
    EXPECT_EQ((std::vector<std::string>{"rdp"}), screens(true));
    // Adding a screen there: a menu's ids carry the prefix.
    ASSERT_TRUE(menu(screen(1, true), "M2_screen_context1", "M2_screen_new"));
    EXPECT_EQ((std::vector<std::string>{"rdp", ""}), screens(true));
    EXPECT_EQ(1, mainState.screensModifiedM2);
    ASSERT_TRUE(drag(source("web", true), screen(2, true)));
    EXPECT_EQ((std::vector<std::string>{"rdp", "web"}), screens(true));
    ASSERT_TRUE(click("button#M2_save_screens_config"));
    EXPECT_EQ(configText({u"M2_display=HDMI-1", u"connection web", u"M2_next screen", u"connection rdp",
                          u"M2_next screen", u"connection web"}),
              configOf(kOther));
    // One desktop over both displays: the second monitor's screens go when it is applied.
    ASSERT_TRUE(click("button#radio_extend_desktop"));
    EXPECT_EQ("none", display(find("div#M2_panels")));
    EXPECT_EQ("block", display(find("div#div_M2_noscreens")));
    ASSERT_TRUE(click("button#apply_type"));
    EXPECT_EQ(configText({u"M2_display=HDMI-1", u"connection web"}), configOf(kOther));
    EXPECT_EQ(0, mainState.screensModifiedM2);
    // And separate screens again: one empty screen.
    ASSERT_TRUE(click("button#radio_second_monitor"));
    ASSERT_TRUE(click("button#apply_type"));
    EXPECT_EQ(configText({u"M2_display=HDMI-1", u"connection web", u"M2_next screen", u"connection "}),
              configOf(kOther));
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(ScreensPanels, DeletingAConnectionFileEmptiesItsEntriesEverywhere) {
    start();
    desk.queueAnswer(platform::IDYES);
    ASSERT_TRUE(showTab("panel-workplace1"));
    ASSERT_TRUE(menu(source("rdp"), "connections_source_context", "connections_source_remove"));
    EXPECT_EQ(std::vector<std::string>{"Внимание: Вы действительно хотите удалить соединение?"}, boxTexts());
    EXPECT_FALSE(std::filesystem::exists(data("connections/rdp.fdk")));
    EXPECT_EQ((std::vector<std::string>{"\"><b>&amp;", "web"}), sourceLabels());
    EXPECT_EQ(configText({u"connection ", u"next screen hidden", u"connection web", u"server=10.0.0.9",
                          u"next screen", u"connection "}),
              configOf(kMac));
    EXPECT_EQ(configText({u"M2_display=HDMI-1", u"connection web", u"M2_next screen", u"connection "}),
              configOf(kOther));
    // The baseline lost it on both monitors: a restore writes no name that has no file.
    EXPECT_EQ(1, mainState.screensModified);
    ASSERT_TRUE(click("button#restore_screens_config"));
    EXPECT_EQ(configText({u"connection ", u"next screen hidden", u"connection web", u"server=10.0.0.9",
                          u"next screen", u"connection "}),
              configOf(kMac));
    ASSERT_TRUE(select(kOther));
    EXPECT_EQ(std::vector<std::string>{""}, screens(true));
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
