// The text tab of a terminal's page: the file shown whole, a text checked before anything is written,
// saved and adopted by the other panels, a broken copy repaired, edits thrown away.
#include <gtest/gtest.h>

#include "clock.h"
#include "pageTest.h"
#include "platformRoot.h"

namespace {

using pagetest::configText;

// Has a readable configuration of its own; kBroken below has only a config.fdk.broken copy, so no
// usable configuration.
const char kMac[] = "00:1A:2B:3C:4D:01";
const char kBroken[] = "00:1A:2B:3C:4D:02";

class TextPanel : public pagetest::pageTest {
  protected:
    // The base SetUp must run first; the terminals and the "office" template are then made for
    // each test, so every test starts from the same files.
    void SetUp() override {
        pageTest::SetUp();
        // Only "office" exists, so a text naming "template office" loads and one naming "nosuch"
        // cannot.
        writeTemplate("office", {u"banner=office"});
        // The text box shows this back as "banner=own\r\nconnection \r\n", so each line ends in
        // CRLF.
        addConfigured(kMac, configText({u"banner=own", u"connection "}));
        addTerminal(kBroken,
                    {{"version", "6.2.80"}, {"config.fdk.broken", configText({u"# Bad line", u"x"})}});
    }
    HELEMENT textBox() { return find("plaintext#textConfig"); }
    // drain() lets the page's handlers run, so mainState and the buttons show the edit before the
    // caller checks them; the result is replaceText's, whether the box took the text.
    bool type(const std::string& text) {
        bool typed = engine::replaceText(textBox(), text);
        drain();
        return typed;
    }
    // Scratch folders the checks left behind.
    std::vector<std::string> scratchLeft() {
        std::vector<std::string> out;
        // rfind with position 0 only matches at the start, so this keeps entries whose names begin
        // with "norvex_tmp".
        for (auto& e : std::filesystem::directory_iterator(platform::userTempFolder()))
            if (e.path().filename().string().rfind("norvex_tmp", 0) == 0) out.push_back(e.path().string());
        return out;
    }
};

TEST_F(TextPanel, ATextThatDoesNotLoadIsNeverWritten) {
    start();
    ASSERT_TRUE(showTab("panel-text"));
    EXPECT_EQ("banner=own\r\nconnection \r\n", value("plaintext#textConfig"));
    std::string before = configOf(kMac);
    // "template nosuch" names a template that was never written, so the check's load fails.
    ASSERT_TRUE(type("banner=typed\ntemplate nosuch\n"));
    EXPECT_EQ(1, mainState.textModified);
    EXPECT_FALSE(disabled("button#save_textconfig"));
    // The check shows the loader's reason above the whole text; the flag stays.
    desk.queueAnswer(platform::IDOK);
    ASSERT_TRUE(click("button#test_textconfig"));
    EXPECT_EQ(
        std::vector<std::string>{"Ошибка: Конфигурационный файл некорректен. Если вы не знаете, что делать, "
                                 "сотрите весь текст и нажмите 'Cохранить'"},
        boxTexts());
    std::string shown = value("plaintext#textConfig");
    // Position 0 means the loader's reason comes first, then a blank line, then the typed text.
    EXPECT_EQ(0u, shown.find("# Template not found: nosuch\r\n\r\n")) << shown;
    EXPECT_NE(std::string::npos, shown.find("banner=typed"));
    EXPECT_EQ(1, mainState.textModified);
    // Saving runs the same check first: nothing is written.
    ASSERT_TRUE(click("button#save_textconfig"));
    // The save shows its own error box, so there are now two boxes, and the file is unchanged.
    EXPECT_EQ(2u, desk.boxes().size());
    EXPECT_EQ(before, configOf(kMac));
    EXPECT_EQ(1, mainState.textModified);
    // Restore shows the file again.
    ASSERT_TRUE(click("button#restore_textconfig"));
    EXPECT_EQ("banner=own\r\nconnection \r\n", value("plaintext#textConfig"));
    EXPECT_EQ(0, mainState.textModified);
    EXPECT_TRUE(disabled("button#save_textconfig"));
    EXPECT_TRUE(disabled("button#restore_textconfig"));
    // Neither the failed check nor the failed save leaves a scratch folder in the user's temp
    // folder.
    EXPECT_EQ(std::vector<std::string>{}, scratchLeft());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TextPanel, ASavedTextBecomesTheConfigurationEverywhere) {
    start();
    ASSERT_TRUE(showTab("panel-text"));
    // The unedited text passes the check.
    ASSERT_TRUE(click("button#test_textconfig"));
    EXPECT_EQ(std::vector<std::string>{"Norvex: Конфигурационный файл успешно проверен"}, boxTexts());
    // A parameter the version does not know is saved after the warning.
    ASSERT_TRUE(type("banner=typed\nno_such=1\ntemplate office\n"));
    ASSERT_TRUE(click("button#save_textconfig"));
    EXPECT_EQ("Внимание: Конфигурационный файл несовместим с указанной версией Norvex.", boxTexts().back());
    // The saved bytes are the typed text in UTF-16LE with its LF line ends kept; no CR is added.
    EXPECT_EQ(rectest::utf16le(u"banner=typed\nno_such=1\ntemplate office\n"), configOf(kMac));
    EXPECT_EQ(0, mainState.textModified);
    EXPECT_EQ((std::vector<std::string>{"banner=typed /Конфигурация терминала/"}),
              childTexts("widget#terminals_templates_options"));
    EXPECT_EQ("office", text(find("ul#templates_list label")));
    EXPECT_NE(nullptr, mainState.baseline.options.find("no_such"));
    // Chosen again, the page holds what was saved.
    ASSERT_TRUE(select(kBroken));
    ASSERT_TRUE(select(kMac));
    EXPECT_EQ("banner=typed\nno_such=1\ntemplate office\n", value("plaintext#textConfig"));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TextPanel, ASaveTheUserDeclinesKeepsTheText) {
    start();
    ASSERT_TRUE(showTab("panel-text"));
    ASSERT_TRUE(type("banner=typed\n"));
    // Someone else wrote the file after the console read it.
    writeTerminalFile(kMac, "config.fdk", configText({u"banner=theirs", u"connection "}));
    // Sixty seconds after now, so the file on disk is newer than the copy the console read.
    int64_t later = platform::systemTimeMs() / 1000 + 60;
    timespec times[2] = {{later, 0}, {later, 0}};
    // utimensat sets access and modification time; with flag 0 the path's link is followed.
    utimensat(AT_FDCWD, (folderOf(kMac) + "config.fdk").c_str(), times, 0);
    // Declines the overwrite question, so neither the file nor the edited text changes.
    desk.queueAnswer(platform::IDNO);
    ASSERT_TRUE(click("button#save_textconfig"));
    EXPECT_EQ(
        std::vector<std::string>{"Ошибка: Конфигурационный файл терминала 00:1A:2B:3C:4D:01 был изменен "
                                 "извне. Сохранить все равно?"},
        boxTexts());
    EXPECT_EQ(configText({u"banner=theirs", u"connection "}), configOf(kMac));
    EXPECT_EQ("banner=typed\n", value("plaintext#textConfig"));
    EXPECT_EQ(1, mainState.textModified);
    // Leaving asks; Yes tries again and the user lets it overwrite.
    desk.queueAnswers({platform::IDYES, platform::IDYES});
    ASSERT_TRUE(select(kBroken));
    EXPECT_EQ(rectest::utf16le(u"banner=typed\n"), configOf(kMac));
    EXPECT_EQ(kBroken, currentMac());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TextPanel, ABrokenCopyIsRepairedBySaving) {
    start();
    ASSERT_TRUE(select(kBroken));
    // A terminal with only a broken copy opens on the text tab, settings tab 4.
    EXPECT_EQ(4, mainState.settingsTab);
    EXPECT_EQ("# Bad line\r\nx\r\n", value("plaintext#textConfig"));
    ASSERT_TRUE(type("banner=fixed\n"));
    ASSERT_TRUE(click("button#save_textconfig"));
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    EXPECT_EQ(rectest::utf16le(u"banner=fixed\n"), configOf(kBroken));
    // Once a good text is saved, the broken copy is deleted.
    EXPECT_FALSE(std::filesystem::exists(folderOf(kBroken) + "config.fdk.broken"));
    EXPECT_EQ("block", display(find("div[panel=panel-templates]")));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TextPanel, ALargeFileIsShownAndSavedWhole) {
    std::u16string text;
    // Each line is "key", its number, "=", 150 x's and CRLF: 158 units for i 0–9, 159 for 10–99
    // and 160 for 100–149. That totals 23,890, plus 13 for the last line, so 23,903 UTF-16 units.
    for (int i = 0; i < 150; ++i)
        text +=
            u"key" + platform::utf8ToUtf16(std::to_string(i)) + u"=" + std::u16string(150, u'x') + u"\r\n";
    text += u"connection \r\n";
    ASSERT_GT(text.size(), 16383u);
    writeTerminalFile(kMac, "config.fdk", rectest::utf16le(text));
    start();
    ASSERT_TRUE(showTab("panel-text"));
    // Lengths are compared in UTF-16 units, so the box holds every unit of the file.
    EXPECT_EQ(text.size(), platform::utf8ToUtf16(value("plaintext#textConfig")).size());
    std::string before = configOf(kMac);
    ASSERT_TRUE(engine::typeText(textBox(), "\n"));
    // Key code 8 is Backspace. The text ends as it began, but the panel still counts it as
    // modified.
    ASSERT_TRUE(engine::keyDown(mainWindowHandle, 8)); // the line break typed, then taken back
    drain();
    EXPECT_EQ(1, mainState.textModified);
    ASSERT_TRUE(click("button#save_textconfig"));
    EXPECT_EQ(0, mainState.textModified);
    // Saving text that equals the file writes the same bytes back.
    EXPECT_EQ(before, configOf(kMac));
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
