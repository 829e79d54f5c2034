// The parameters list of a terminal's page: every parameter set somewhere other than its default, with
// its value, version mark and source; removal of the terminal's own parameter, saved and restored.
#include <gtest/gtest.h>

#include "pageTest.h"

namespace {

using pagetest::configText;

const char kMac[] = "00:1A:2B:3C:4D:01";
const char kOther[] = "00:1A:2B:3C:4D:02";

class ParametersPanel : public pagetest::pageTest {
  protected:
    void SetUp() override {
        pageTest::SetUp();
        writePolicy({u"usb_redirect=on"});
        writeTemplate("office", {u"resolution=1920x1080", u"banner=office"});
        addConfigured(kMac, configText({u"banner=own", u"refresh=200", u"template office", u"connection "}));
        addConfigured(kOther, configText({u"banner=other"}));
    }
    std::vector<std::string> rows() { return childTexts("widget#terminals_templates_options"); }
    HELEMENT row(const char* key) {
        return childWithAttribute(find("widget#terminals_templates_options"), "id",
                                  platform::utf8ToUtf16(key));
    }
};

TEST_F(ParametersPanel, RowsShowValueSourceAndVersionMark) {
    start();
    // In the plug-in's order; parameters at their default have no row.
    EXPECT_EQ((std::vector<std::string>{
                  "resolution=1920x1080 /Шаблон office/", "refresh=200 /Конфигурация терминала/",
                  "usb_redirect=on /Общая политика/", "banner=own /Конфигурация терминала/"}),
              rows());
    // 200 is outside the version's range for "refresh".
    EXPECT_EQ("error_ver", attr(findElement("div", row("refresh")), "titleid"));
    EXPECT_NE(std::string::npos, attr(findElement("div", row("refresh")), "class").find("option_error_ver"));
    EXPECT_EQ("", attr(findElement("div", row("banner")), "titleid"));
    EXPECT_EQ("1920x1080", attr(row("resolution"), "value"));
    EXPECT_TRUE(elementState(row("resolution")) & STATE_CURRENT);
    ASSERT_TRUE(select(kOther));
    EXPECT_EQ((std::vector<std::string>{"usb_redirect=on /Общая политика/",
                                        "banner=other /Конфигурация терминала/"}),
              rows());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(ParametersPanel, KeysAndValuesStayText) {
    // Without a plug-in every key set anywhere is listed, also one the versions do not know.
    addConfigured("00:1A:2B:3C:4D:03", configText({u"x\"><b>y=\"><b>&amp; v", u"banner=own"}), "5.9.99");
    start();
    ASSERT_TRUE(select("00:1A:2B:3C:4D:03"));
    EXPECT_EQ((std::vector<std::string>{"usb_redirect=on /Общая политика/",
                                        "x\"><b>y=\"><b>&amp; v /Конфигурация терминала/",
                                        "banner=own /Конфигурация терминала/"}),
              rows());
    EXPECT_EQ(nullptr, find("widget#terminals_templates_options b"));
    HELEMENT odd = row("x\"><b>y");
    ASSERT_NE(nullptr, odd);
    EXPECT_EQ("\"><b>&amp; v", attr(odd, "value"));
    // Nothing marks a value without a plug-in.
    EXPECT_EQ("", attr(findElement("div", odd), "titleid"));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(ParametersPanel, RemovingAnOwnParameterIsSavedOrRestored) {
    start();
    std::string before = configOf(kMac);
    // A parameter that only a template sets cannot be removed here.
    ASSERT_TRUE(menu(row("resolution"), "options_context", "terminals_options_remove"));
    EXPECT_EQ(0, mainState.configModified);
    // The own value goes; the template's shows again. Nothing is written yet.
    ASSERT_TRUE(menu(row("banner"), "options_context", "terminals_options_remove"));
    EXPECT_EQ("banner=office /Шаблон office/", rows().back());
    EXPECT_EQ(1, mainState.configModified);
    EXPECT_FALSE(disabled("button#save_config"));
    EXPECT_EQ(before, configOf(kMac));
    EXPECT_NE(std::string::npos, value("plaintext#textConfig").find("banner=own"));
    // Restore brings it back.
    ASSERT_TRUE(click("button#restore_config"));
    EXPECT_EQ("banner=own /Конфигурация терминала/", rows().back());
    EXPECT_EQ(0, mainState.configModified);
    EXPECT_TRUE(disabled("button#save_config"));
    EXPECT_EQ(before, configOf(kMac));
    // Save writes it; the file loads back to what the page showed.
    ASSERT_TRUE(menu(row("banner"), "options_context", "terminals_options_remove"));
    ASSERT_TRUE(click("button#save_config"));
    EXPECT_EQ(configText({u"refresh=200", u"template office", u"connection "}), configOf(kMac));
    GUIConfigFile loaded = loadBack(kMac);
    EXPECT_EQ(nullptr, loaded.options.find("banner"));
    EXPECT_EQ(1u, loaded.templates.size());
    EXPECT_EQ(std::string::npos, value("plaintext#textConfig").find("banner=own"));
    EXPECT_EQ(0, mainState.configModified);
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(ParametersPanel, ASaveWithNothingChangedLeavesTheFileAsItWas) {
    start();
    std::string before = configOf(kMac);
    ASSERT_TRUE(engine::keyDown(mainWindowHandle, 'S', CONTROL_KEY_PRESSED));
    drain();
    EXPECT_EQ(before, configOf(kMac));
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
