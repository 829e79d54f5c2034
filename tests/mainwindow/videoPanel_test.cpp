// The video tab of a terminal's page through the sample plug-in: rendered from the effective values,
// a choice that differs is saved as the terminal's own parameters (only where it differs), the second
// monitor follows the chosen workplace, and Restore shows the configuration again.
#include <gtest/gtest.h>

#include "pageTest.h"
#include "videoPanel.h"

namespace {

using pagetest::configText;

const char kMac[] = "00:1A:2B:3C:4D:01";
const char kNoPlugin[] = "00:1A:2B:3C:4D:02";

class VideoPanel : public pagetest::pageTest {
  protected:
    void SetUp() override {
        pageTest::SetUp();
        writeTemplate("office", {u"video=1024x768"});
        writeConnection("rdp", {u"server=10.0.0.5"});
        addConfigured(kMac, configText({u"display=HDMI-1", u"M2_display=DP-1", u"template office",
                                        u"connection ", u"M2_next screen", u"connection rdp"}));
        addConfigured(kNoPlugin, configText({u"connection "}), "5.9.99");
    }
    bool choose(const char* select, const char* value) {
        std::string css = std::string("select#") + select + " option[value='" + value + "']";
        bool chosen = engine::chooseOption(find(css.c_str()));
        drain();
        return chosen;
    }
};

TEST_F(VideoPanel, ChoicesBecomeOwnParametersWhereTheyDiffer) {
    start();
    ASSERT_TRUE(showTab("panel-video"));
    EXPECT_EQ("1024x768", value("i#video_result"));
    EXPECT_EQ("HDMI-1", value("i#display_result"));
    EXPECT_EQ("2", attr(find("#type_result"), "type"));
    EXPECT_FALSE(videoPanelDiffers());
    EXPECT_TRUE(disabled("button#save_video"));
    // A choice equal to the template's value adds nothing; another one becomes the terminal's own.
    ASSERT_TRUE(choose("video", "1280x1024"));
    EXPECT_EQ("1280x1024", value("i#video_result"));
    EXPECT_TRUE(videoPanelDiffers());
    EXPECT_FALSE(disabled("button#save_video"));
    ASSERT_TRUE(choose("bpp", "32")); // the default it has anyway
    ASSERT_TRUE(click("button#save_video"));
    EXPECT_EQ(configText({u"display=HDMI-1", u"M2_display=DP-1", u"video=1280x1024", u"template office",
                          u"connection ", u"M2_next screen", u"connection rdp"}),
              configOf(kMac));
    EXPECT_FALSE(videoPanelDiffers());
    EXPECT_TRUE(disabled("button#save_video"));
    EXPECT_EQ("video=1280x1024 /Конфигурация терминала/",
              childTexts("widget#terminals_templates_options")[0]);
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(VideoPanel, OneMonitorTakesTheSecondOnesParametersAndScreensAway) {
    start();
    ASSERT_TRUE(showTab("panel-video"));
    ASSERT_TRUE(choose("workplace", "0"));
    ASSERT_TRUE(click("button#save_video"));
    EXPECT_EQ(configText({u"display=HDMI-1", u"template office", u"connection "}), configOf(kMac));
    EXPECT_EQ("none", display(find("div[panel=panel-workplace2]")));
    // Restore after a choice shows the configuration again.
    ASSERT_TRUE(choose("video", "1920x1080"));
    EXPECT_TRUE(videoPanelDiffers());
    ASSERT_TRUE(click("button#restore_video"));
    EXPECT_EQ("1024x768", value("i#video_result"));
    EXPECT_FALSE(videoPanelDiffers());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(VideoPanel, LeavingAChangedChoiceAsks) {
    start();
    ASSERT_TRUE(showTab("panel-video"));
    ASSERT_TRUE(choose("video", "1920x1080"));
    // No refills the panel; the file stays.
    std::string before = configOf(kMac);
    desk.queueAnswer(platform::IDNO);
    ASSERT_TRUE(select(kNoPlugin));
    EXPECT_EQ(1u, boxTexts().size());
    EXPECT_EQ(before, configOf(kMac));
    EXPECT_EQ("Нет данных.", text(find("div[name=panel-video]")));
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
