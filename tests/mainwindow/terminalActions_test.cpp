// Choosing a terminal in the list and what happens to its edits: the save question, Save and Restore,
// the check against a config.fdk changed outside the console, a save that fails; and the list's
// actions: find, hide, remove, web interface and the MAC copy.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include "consoleTest.h"
#include "mainWindow.h"
#include "sectionState.h"
#include "terminalActions.h"

namespace {

using consoletest::consoleTest;

const char kFirst[] = "00:1A:2B:3C:4D:01";
const char kSecond[] = "00:1A:2B:3C:4D:02";
const char kThird[] = "00:1A:2B:3C:4D:03";
const std::string kConfig = rectest::utf16le(u"[global]\r\nkeyboard=us\r\n");

class TerminalActions : public consoleTest {
  protected:
    void SetUp() override {
        consoleTest::SetUp();
        addTerminal(kFirst, {{"ip", "10.0.0.1"}, {"host", "office-1"}, {"config.fdk", kConfig}});
        addTerminal(kSecond, {{"ip", "10.0.0.2"}, {"host", "office-2"}, {"config.fdk", kConfig}});
        addTerminal(kThird, {{"ip", "10.1.0.3"}, {"host", "lab-3"}});
    }
    std::string configOf(const char* mac) { return fdktest::readFile(folderOf(mac) + "config.fdk"); }
    // An edit of a panel: the configuration changes in memory and its section is marked.
    void editConfiguration(const char16_t* keyboard) {
        currentTerminal->config.options.set("keyboard", keyboard, nullptr);
        markConfigModified(true);
    }
    std::u16string keyboard() {
        optionRecord* r = currentTerminal->config.options.find("keyboard");
        return r ? std::u16string(r->value.text) : u"-";
    }
    bool select(const char* mac) {
        std::string css = std::string("option[tlgID='") + mac + "'] div[name='MAC_item']";
        bool clicked = engine::click(find(css.c_str()));
        drain();
        return clicked;
    }
    std::string display(HELEMENT he) {
        const char16_t* value = nullptr;
        HTMLayoutGetStyleAttribute(he, "display", &value);
        return consoletest::utf8(value ? value : u"");
    }
    // The file written a minute after the console read it, by someone else.
    void touchLater(const char* mac) {
        int64_t later = platform::systemTimeMs() / 1000 + 60;
        timespec times[2] = {{later, 0}, {later, 0}};
        utimensat(AT_FDCWD, (folderOf(mac) + "config.fdk").c_str(), times, 0);
    }
    const std::string question =
        "Внимание: Конфигурационный файл терминала 00:1A:2B:3C:4D:01 изменен. Сохранить "
        "(YES) или отменить (NO) сделанные изменения?";
};

TEST_F(TerminalActions, SelectingATerminalMakesItCurrentWithItsBaseline) {
    start();
    ASSERT_TRUE(select(kSecond));
    EXPECT_EQ(kSecond, currentMac());
    EXPECT_EQ(kSecond, attr(find("div#main_tabs"), "tlgID"));
    EXPECT_EQ(u"us", std::u16string(mainState.baseline.options.find("keyboard")->value.text));
    EXPECT_TRUE(elementState(find("option[tlgID='00:1A:2B:3C:4D:01'] a")) & STATE_DISABLED);
    EXPECT_FALSE(elementState(find("option[tlgID='00:1A:2B:3C:4D:02'] a")) & STATE_DISABLED);
    EXPECT_EQ("Скрыть", text(find("li#terminal_hide")));
    // A pseudo-terminal hides the DHCP and log tabs and disables what makes no sense for it.
    ASSERT_TRUE(select("BB:BB:BB:BB:BB:BB"));
    EXPECT_EQ(1, mainState.templateRowSelected);
    EXPECT_EQ("none", display(find("div[panel=panel-dhcp]")));
    EXPECT_EQ("none", display(find("div[panel=panel-logs]")));
    EXPECT_TRUE(elementState(find("li#terminal_remove")) & STATE_DISABLED);
    EXPECT_TRUE(elementState(find("select#options_version")) & STATE_DISABLED);
    ASSERT_TRUE(select(kThird));
    EXPECT_FALSE(elementState(find("li#terminal_remove")) & STATE_DISABLED);
    EXPECT_EQ("block", display(find("div[panel=panel-dhcp]")));
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TerminalActions, LeavingUnsavedChangesAsksAndCancelStays) {
    start();
    editConfiguration(u"de");
    desk.queueAnswer(platform::IDCANCEL);
    ASSERT_TRUE(select(kSecond));
    EXPECT_EQ(std::vector<std::string>{question}, boxTexts());
    EXPECT_EQ(kFirst, currentMac());
    EXPECT_TRUE(elementState(entry(kFirst)) & STATE_CURRENT);
    EXPECT_EQ(1, mainState.configModified);
    EXPECT_EQ(kConfig, configOf(kFirst));
    // Yes writes the edit and moves on.
    desk.queueAnswer(platform::IDYES);
    ASSERT_TRUE(select(kSecond));
    EXPECT_EQ(kSecond, currentMac());
    EXPECT_NE(std::string::npos, configOf(kFirst).find(rectest::utf16le(u"keyboard=de", false)));
    EXPECT_EQ(0, mainState.configModified);
    // No throws the edit away: the file is written back from the baseline.
    editConfiguration(u"fr");
    desk.queueAnswer(platform::IDNO);
    ASSERT_TRUE(select(kFirst));
    EXPECT_EQ(kFirst, currentMac());
    EXPECT_NE(std::string::npos, configOf(kSecond).find(rectest::utf16le(u"keyboard=us", false)));
    EXPECT_EQ(std::string::npos, configOf(kSecond).find(rectest::utf16le(u"keyboard=fr", false)));
    EXPECT_EQ(3u, desk.boxes().size());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TerminalActions, SaveAndRestoreWriteTheConfiguration) {
    start();
    editConfiguration(u"de");
    ASSERT_TRUE(engine::keyDown(mainWindowHandle, 'S', CONTROL_KEY_PRESSED));
    drain();
    EXPECT_NE(std::string::npos, configOf(kFirst).find(rectest::utf16le(u"keyboard=de", false)));
    EXPECT_EQ(0, mainState.configModified);
    EXPECT_EQ(u"de", std::u16string(mainState.baseline.options.find("keyboard")->value.text));
    // An edit the console wrote without a new baseline is undone by Restore, without a question.
    currentTerminal->config.options.set("keyboard", u"it", nullptr);
    ASSERT_TRUE(currentTerminal->saveConfig());
    ASSERT_TRUE(engine::keyDown(mainWindowHandle, 'Z', CONTROL_KEY_PRESSED));
    drain();
    EXPECT_EQ(u"de", keyboard());
    EXPECT_NE(std::string::npos, configOf(kFirst).find(rectest::utf16le(u"keyboard=de", false)));
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TerminalActions, AConfigurationChangedOutsideIsNeverSilentlyOverwritten) {
    start();
    editConfiguration(u"de");
    std::string outside = rectest::utf16le(u"[global]\r\nkeyboard=ru\r\n");
    fdktest::writeFile(folderOf(kFirst) + "config.fdk", outside);
    touchLater(kFirst);
    // No: the file stays, and the edit stays marked so that it is asked about again.
    desk.queueAnswer(platform::IDNO);
    ASSERT_TRUE(engine::keyDown(mainWindowHandle, 'S', CONTROL_KEY_PRESSED));
    drain();
    EXPECT_EQ(
        std::vector<std::string>{"Ошибка: Конфигурационный файл терминала 00:1A:2B:3C:4D:01 был изменен "
                                 "извне. Сохранить все равно?"},
        boxTexts());
    EXPECT_EQ(outside, configOf(kFirst));
    EXPECT_EQ(1, mainState.configModified);
    // Leaving asks; Yes then asks about the outside change, and Yes there writes.
    desk.queueAnswers({platform::IDYES, platform::IDYES});
    ASSERT_TRUE(select(kSecond));
    EXPECT_EQ(kSecond, currentMac());
    EXPECT_NE(std::string::npos, configOf(kFirst).find(rectest::utf16le(u"keyboard=de", false)));
    EXPECT_EQ(3u, desk.boxes().size());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TerminalActions, ASaveThatFailsSaysSoAndKeepsTheChangesMarked) {
    start();
    editConfiguration(u"de");
    desk.queueAnswer(platform::IDOK);
    // No file can grow while the limit is 0: every write fails, even as root.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit none = saved;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
    bool keyed = engine::keyDown(mainWindowHandle, 'S', CONTROL_KEY_PRESSED);
    drain();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    ASSERT_TRUE(keyed);
    EXPECT_EQ(std::vector<std::string>{"Ошибка: Невозможно сохранить файл config.fdk. Убедитесь, что у вас "
                                       "достаточно прав для доступа к файлу."},
              boxTexts());
    EXPECT_EQ(kConfig, configOf(kFirst));
    // The configuration was read back from the file; the section stays modified.
    EXPECT_EQ(u"us", keyboard());
    EXPECT_EQ(1, mainState.configModified);
    mainState.configModified = 0;
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TerminalActions, FindFiltersTheListAndSelectingEndsIt) {
    start();
    ASSERT_TRUE(engine::click(find("button#find_terminal")));
    EXPECT_EQ(kFirst, text(find("input#input_filter")));
    ASSERT_TRUE(engine::replaceText(find("input#input_filter"), "10.0."));
    drain();
    auto shown = [&] {
        std::string out;
        for (HELEMENT e : findAll("widget#terminals_widget > option")) {
            const char16_t* display = nullptr;
            HTMLayoutGetStyleAttribute(e, "display", &display);
            if (!display || std::u16string(display) != u"none") out += attr(e, "tlgID").substr(15) + " ";
        }
        return out;
    };
    EXPECT_EQ("01 02 ", shown());
    EXPECT_EQ(1, mainState.listFilterActive);
    ASSERT_TRUE(select(kSecond));
    EXPECT_EQ(0, mainState.listFilterActive);
    EXPECT_EQ("01 02 03 BB CD 5D ", shown());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TerminalActions, HideAndRemove) {
    start();
    // Hiding the current terminal takes its entry out and selects the next one.
    ASSERT_TRUE(engine::rightClick(find("option[tlgID='00:1A:2B:3C:4D:01'] div[name='MAC_item']")));
    ASSERT_TRUE(engine::click(find("li#terminal_hide")));
    drain();
    EXPECT_EQ("1", fdktest::readFile(folderOf(kFirst) + "hidden"));
    EXPECT_EQ(nullptr, entry(kFirst));
    EXPECT_EQ(kSecond, currentMac());
    // A terminal seen afterwards still finds its place: the hidden one left the shown list too.
    addTerminal("00:1A:2B:3C:4D:00");
    MAC seen;
    seen.macFromTextColonA("00:1A:2B:3C:4D:00");
    refreshTerminalByMAC(seen);
    EXPECT_NE(nullptr, entry("00:1A:2B:3C:4D:00"));
    // Removing asks; No keeps everything.
    desk.queueAnswer(platform::IDNO);
    ASSERT_TRUE(engine::rightClick(find("option[tlgID='00:1A:2B:3C:4D:02'] div[name='MAC_item']")));
    ASSERT_TRUE(engine::click(find("li#terminal_remove")));
    drain();
    EXPECT_TRUE(std::filesystem::exists(folderOf(kSecond)));
    // Yes removes only its folder and selects the next terminal; its unsaved changes are not asked about.
    mainState.configModified = 1;
    desk.queueAnswer(platform::IDYES);
    ASSERT_TRUE(engine::rightClick(find("option[tlgID='00:1A:2B:3C:4D:02'] div[name='MAC_item']")));
    ASSERT_TRUE(engine::click(find("li#terminal_remove")));
    drain();
    EXPECT_FALSE(std::filesystem::exists(folderOf(kSecond)));
    EXPECT_TRUE(std::filesystem::exists(folderOf(kThird)));
    EXPECT_EQ(nullptr, entry(kSecond));
    EXPECT_EQ(kThird, currentMac());
    EXPECT_EQ(
        "Внимание: Вы действительно хотите удалить терминал со всеми настройками и конфигурационным файлом?",
        boxTexts().back());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TerminalActions, RemovingATerminalWithARunningViewerKeepsItsRecordForTheViewer) {
    start();
    terminal* t = currentTerminal;
    // The console's ends of a viewer's pipes: it reads the viewer's output and writes to its input.
    int toViewer[2], fromViewer[2];
    ASSERT_EQ(0, pipe(toViewer));
    ASSERT_EQ(0, pipe(fromViewer));
    auto pipes = std::make_shared<viewerPipes>(fromViewer[0], toViewer[1]);
    t->session.attachPipes(pipes);
    desk.queueAnswer(platform::IDYES);
    ASSERT_TRUE(engine::rightClick(find("option[tlgID='00:1A:2B:3C:4D:01'] div[name='MAC_item']")));
    ASSERT_TRUE(engine::click(find("li#terminal_remove")));
    drain();
    EXPECT_EQ(nullptr, entry(kFirst));
    // The viewer was told (one zero byte ends its password wait) and the record is still there for
    // its pipe reader.
    EXPECT_FALSE(t->session.attached());
    char byte = 1;
    EXPECT_EQ(1, read(toViewer[0], &byte, 1));
    EXPECT_EQ(0, byte);
    pipes.reset();
    close(toViewer[0]);
    close(fromViewer[1]);
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TerminalActions, WebInterfaceAndMacCopy) {
    start();
    ASSERT_TRUE(engine::rightClick(find("option[tlgID='00:1A:2B:3C:4D:01'] div[name='MAC_item']")));
    ASSERT_TRUE(engine::click(find("li#webinterface")));
    ASSERT_TRUE(engine::rightClick(find("option[tlgID='00:1A:2B:3C:4D:01'] div[name='MAC_item']")));
    ASSERT_TRUE(engine::click(find("li#mac_copy")));
    EXPECT_EQ(std::vector<std::u16string>{u"http://10.0.0.1"}, desk.openedDocuments());
    std::string clip;
    platform::clipboardText(clip);
    EXPECT_EQ(kFirst, clip);
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
