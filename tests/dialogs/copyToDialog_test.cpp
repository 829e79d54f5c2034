// The copy-configuration dialog: the targets offered, the row chosen first, the question before a
// configuration is replaced, and the target's files after the copy.
#include <filesystem>
#include <functional>

#include "copyToDialog.h"
#include "dialogTestSupport.h"
#include "terminalRegistry.h"

namespace {

// kSource has a configuration, kConfigured has another, kEmpty has none but does have identity and
// DHCP files, and kAlsoEmpty has no files at all; the tests rely on these four roles.
const char kSource[] = "00:1A:2B:3C:4D:01";
const char kConfigured[] = "00:1A:2B:3C:4D:02";
const char kEmpty[] = "00:1A:2B:3C:4D:03";
const char kAlsoEmpty[] = "00:1A:2B:3C:4D:04";
constexpr char16_t kCopy[] = u"NVCOPYTO";
// Names template base and connection rdp, which SetUp writes under the data folder so that loading
// the copied file back can resolve them.
const std::string kSourceConfig =
    rectest::utf16le(u"template base\r\nbanner=hello\r\nconnection rdp\r\nserver=h\r\n");
const std::string kOtherConfig = rectest::utf16le(u"keyboard=de\r\n");

class CopyToDialog : public dialogtest::dialogTest {
  public:
    void SetUp() override {
        dialogTest::SetUp();
        // The source is given version 6.2.80, and that version's plugin is used when the copied
        // file is loaded back.
        installVersions();
        fdktest::writeFile(data("templates/base.fdk"), rectest::utf16le(u"bpp=16\r\n"));
        fdktest::writeFile(data("connections/rdp.fdk"), rectest::utf16le(u"server=10.0.0.9\r\n"));
        addTerminal(kSource, {{"ip", "10.0.0.1"}, {"version", "6.2.80"}, {"config.fdk", kSourceConfig}});
        addTerminal(kConfigured, {{"ip", "10.0.0.2"}, {"config.fdk", kOtherConfig}});
        addTerminal(kEmpty, {{"ip", "10.0.0.3"}, {"host", "lab-3"}, {"003.ip", "10.0.0.254"}});
        // Added with no files at all, so it too lacks a configuration; the opening test still
        // expects kEmpty to be chosen.
        addTerminal(kAlsoEmpty, {});
        start();
        source = findTerminalByMacText(u"00:1A:2B:3C:4D:01");
        ASSERT_NE(nullptr, source);
        currentTerminal = source;
    }
    HWND dialog() { return window(kCopy); }
    bool key(int code) { return engine::keyDown(dialog(), UINT(code)); }
    // Rows carry the terminal's MAC in a tlgID attribute, and the selector matches on it.
    HELEMENT row(const char* mac) { return in(kCopy, (std::string("tr[tlgID='") + mac + "']").c_str()); }
    std::string currentRow() {
        HELEMENT r = in(kCopy, "table#copyto_list tr:current");
        // Gives "none" when no row is current, so a failed comparison prints a readable value
        // instead of a null.
        return r ? attr(r, "tlgID") : "none";
    }
    std::string configOf(const char* mac) {
        // "-" marks a missing config.fdk, as distinct from an empty one.
        std::string path = folderOf(mac) + "config.fdk";
        return fdktest::fileExists(path) ? fdktest::readFile(path) : "-";
    }

    terminal* source = nullptr;
};

TEST_F(CopyToDialog, OffersTheOtherTerminalsAndChoosesTheFirstWithoutAConfiguration) {
    std::string shownTitle, intro, current, mark, tooltip, offered;
    platform::rect r;
    bool blocked = false;
    later([&] {
        shownTitle = title(kCopy);
        r = rectOf(dialog());
        blocked = !platform::isWindowEnabled(mainWindowHandle);
        intro = text(in(kCopy, "p"));
        current = currentRow();
        HELEMENT cell = findElement("td", row(kEmpty));
        mark = attr(cell, "class");
        tooltip = attr(cell, "titleid");
        // The source must be absent from its own list, so the string comes out as "configured
        // other".
        offered = std::string(row(kSource) ? "source " : "") + (row(kConfigured) ? "configured " : "") +
                  (row(kAlsoEmpty) ? "other" : "");
        key(27);
    });
    EXPECT_FALSE(copyToDialog());
    EXPECT_EQ("Выберите терминал", shownTitle);
    EXPECT_EQ(placed(500, 500, 150, 250), r);
    EXPECT_TRUE(blocked);
    EXPECT_EQ(
        "Выберите терминал, в который будет скопирован конфигурационный файл терминала 00:1A:2B:3C:4D:01:",
        intro);
    // Both kEmpty and kAlsoEmpty lack a configuration; the first of them, kEmpty, is the current
    // row on opening.
    EXPECT_EQ(kEmpty, current);
    EXPECT_EQ("empty", mark);
    EXPECT_EQ("empty", tooltip);
    EXPECT_EQ("configured other", offered);
    EXPECT_TRUE(mainWindowBack());
}

TEST_F(CopyToDialog, EveryOtherWayOutCopiesNothing) {
    struct {
        const char* name;
        std::function<void(CopyToDialog&)> out;
    } cases[] = {
        {"Esc", [](CopyToDialog& t) { t.key(27); }},
        {"Cancel", [](CopyToDialog& t) { engine::click(t.in(kCopy, "button#copyto_cancel")); }},
        {"close box", [](CopyToDialog& t) { platform::userCloseWindow(t.dialog()); }},
    };
    // Each way out is checked for a false result, a closed window, both targets' files untouched,
    // the current terminal kept and no message boxes.
    for (auto& c : cases) {
        later([&] { c.out(*this); });
        EXPECT_FALSE(copyToDialog()) << c.name;
        EXPECT_EQ(nullptr, dialog()) << c.name;
        EXPECT_EQ("-", configOf(kEmpty)) << c.name;
        EXPECT_EQ(kOtherConfig, configOf(kConfigured)) << c.name;
        EXPECT_EQ(source, currentTerminal) << c.name;
        EXPECT_TRUE(mainWindowBack()) << c.name;
    }
    EXPECT_EQ(std::vector<std::string>{}, boxes());
}

TEST_F(CopyToDialog, TheCopyReplacesOnlyTheTargetsConfiguration) {
    // Read before the copy so that the target's ip file can be shown to be unchanged afterwards.
    std::string ipBefore = fdktest::readFile(folderOf(kEmpty) + "ip");
    // Clicking OK at once copies into the row chosen on opening, kEmpty, which then becomes the
    // current terminal.
    later([&] { engine::click(in(kCopy, "button#copyto_ok")); });
    EXPECT_TRUE(copyToDialog());
    terminal* target = findTerminalByMacText(u"00:1A:2B:3C:4D:03");
    EXPECT_EQ(target, currentTerminal);
    // The target's file reads back to the source's configuration; its identity and DHCP files stay.
    GUIConfigFile loaded;
    char16_t path[260];
    ASSERT_TRUE(target->filePath(path, "config.fdk"));
    // Loads the copied file as the program would, through the source's version plugin, so the
    // content is checked rather than the bytes.
    ASSERT_TRUE(loaded.load(path, findVersionPlugin("6.2.80")));
    EXPECT_EQ(1u, loaded.templateNames.count);
    EXPECT_NE(nullptr, loaded.options.find("banner"));
    ASSERT_EQ(1u, loaded.screens.count);
    EXPECT_EQ("rdp", std::string(loaded.screens.items[0]->connections.items[0]->name.text));
    EXPECT_EQ(ipBefore, fdktest::readFile(folderOf(kEmpty) + "ip"));
    EXPECT_EQ("lab-3", fdktest::readFile(folderOf(kEmpty) + "host"));
    EXPECT_EQ("10.0.0.254", fdktest::readFile(folderOf(kEmpty) + "003.ip"));
    EXPECT_EQ(kSourceConfig, configOf(kSource));
    EXPECT_EQ(std::vector<std::string>{}, boxes());
}

TEST_F(CopyToDialog, ReplacingAConfigurationAsksFirst) {
    const std::string question =
        "Внимание: У выбранного терминала есть непустой конфигурационный файл. Вы уверены, "
        "что хотите заменить его конфигурационным файлом терминала 00:1A:2B:3C:4D:01?";
    std::string open;
    later([&] {
        // Choosing the configured row makes the first Enter ask; Cancel keeps the dialog open, the
        // second Enter asks again and OK copies, hence two identical questions and a true result.
        engine::click(findElement("td", row(kConfigured)));
        key(13);
        open = dialog() ? "open" : "closed";
        key(13);
    });
    desk.queueAnswers({platform::IDCANCEL, platform::IDOK});
    EXPECT_TRUE(copyToDialog());
    EXPECT_EQ("open", open);
    EXPECT_EQ((std::vector<std::string>{question, question}), boxes());
    EXPECT_NE(kOtherConfig, configOf(kConfigured));
    // The target's old keyboard setting, in UTF-16LE, must be gone from the file.
    EXPECT_EQ(std::string::npos, configOf(kConfigured).find(rectest::utf16le(u"keyboard", false)));
}

TEST_F(CopyToDialog, TheListsMenuOpensItAndSelectsTheTarget) {
    // Selects the source in the main window's list before its context menu is used; drain runs the
    // events the click posts.
    ASSERT_TRUE(engine::click(find("option[tlgID='00:1A:2B:3C:4D:01'] div[name='MAC_item']")));
    drain();
    // Queued before the menu opens the dialog, so Enter accepts its default row, kEmpty.
    later([&] { key(13); });
    ASSERT_TRUE(engine::rightClick(entry(kSource)));
    ASSERT_TRUE(engine::click(find("li#terminal_copyto")));
    drain();
    // After the copy, the main list's selection moves to the target.
    EXPECT_EQ(kEmpty, currentMac());
    EXPECT_TRUE(elementState(entry(kEmpty)) & STATE_CURRENT);
    EXPECT_NE("-", configOf(kEmpty));
    EXPECT_TRUE(mainWindowBack());
}

TEST_F(CopyToDialog, ASourceWithoutAConfigurationOpensNothing) {
    // kAlsoEmpty has no config.fdk, so the dialog refuses before it opens.
    currentTerminal = findTerminalByMacText(u"00:1A:2B:3C:4D:04");
    EXPECT_FALSE(copyToDialog());
    EXPECT_EQ(nullptr, dialog());
    ASSERT_EQ(1u, desk.boxes().size());
    // The warning is shown with no owner window.
    EXPECT_EQ(nullptr, desk.boxes()[0].owner);
    EXPECT_EQ("Внимание: Конфигурационный файл для выбранного терминала не создан. Невозможно копировать "
              "конфигурацию в другой терминал.",
              boxes()[0]);
}

TEST_F(CopyToDialog, ACopyThatCannotBeWrittenIsNotReported) {
    // A directory named config.fdk makes writing the copy fail.
    std::filesystem::create_directory(folderOf(kEmpty) + "config.fdk");
    std::string open;
    later([&] {
        key(13);
        open = dialog() ? "open" : "closed";
        engine::click(in(kCopy, "button#copyto_cancel"));
    });
    // OK dismisses the error box; Cancel then closes the dialog, so the result is false and the
    // current terminal stays the source.
    desk.queueAnswer(platform::IDOK);
    EXPECT_FALSE(copyToDialog());
    EXPECT_EQ("open", open);
    EXPECT_EQ(source, currentTerminal);
    // After the failed copy the target's in-memory configuration is still empty as well.
    EXPECT_TRUE(findTerminalByMacText(u"00:1A:2B:3C:4D:03")->config.isEmpty());
    ASSERT_EQ(1u, boxes().size());
    EXPECT_EQ(0u, boxes()[0].find("Ошибка: Невозможно сохранить файл config.fdk."));
}

} // namespace
