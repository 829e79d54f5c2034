// The add-terminal dialog: the fields pre-filled from the current terminal, their checks, the
// refusal of a terminal that collides with a registered one, and the folder written on Yes.
#include <filesystem>
#include <functional>

#include "addTerminalDialog.h"
#include "boundedText.h"
#include "dialogTestSupport.h"
#include "terminalRegistry.h"

namespace {

// kFirst is registered in SetUp. kNew differs only in its last pair and is never registered
// beforehand.
const char kFirst[] = "00:1A:2B:3C:4D:01";
const char kNew[] = "00:1A:2B:3C:4D:0A";
// Name under which the dialog's window and elements are looked up.
constexpr char16_t kAdd[] = u"FleetdeskAddTerminal";

class AddTerminalDialog : public dialogtest::dialogTest {
  public:
    // Registers one terminal whose comment is stored as UTF-16LE, then makes it current. The
    // dialog pre-fills its fields from currentTerminal.
    void SetUp() override {
        dialogTest::SetUp();
        installVersions();
        addTerminal(kFirst, {{"ip", "10.0.0.1"},
                             {"host", "office-1"},
                             {"version", "6.2.80"},
                             {"comment", rectest::utf16le(u"Приёмная")}});
        start();
        currentTerminal = findTerminalByMacText(u"00:1A:2B:3C:4D:01");
        ASSERT_NE(nullptr, currentTerminal);
    }
    // Gives null when the dialog is not open, which the tests use to tell open from closed.
    HWND dialog() { return window(kAdd); }
    HELEMENT field(const char* id) { return in(kAdd, (std::string("input#") + id).c_str()); }
    bool key(int code) { return engine::keyDown(dialog(), UINT(code)); }
    // The clear button runs first so the values pre-filled from the current terminal are not mixed
    // with the typed ones.
    void fill(const char* mac, const char* ip, const char* host, const char* comment) {
        engine::click(in(kAdd, "div#addTerminal_clear"));
        engine::typeText(field("MACValue"), mac);
        engine::typeText(field("IPValue"), ip);
        engine::typeText(field("hostValue"), host);
        engine::typeText(field("commentValue"), comment);
    }
};

TEST_F(AddTerminalDialog, OpensWithTheCurrentTerminalsFields) {
    std::string shownTitle, fields, version;
    platform::rect r;
    bool blocked = false;
    // The lambda reads the dialog's window and fields, so it runs while addTerminalDialog is
    // blocked with the dialog open.
    later([&] {
        shownTitle = title(kAdd);
        r = rectOf(dialog());
        blocked = !platform::isWindowEnabled(mainWindowHandle);
        for (const char* id : {"MACValue", "IPValue", "hostValue", "commentValue"})
            fields += text(field(id)) + "|";
        version = text(in(kAdd, "select#options_version caption"));
        // The same MAC is registered already.
        key(13);
        key(27);
    });
    // The one collision box the lambda raises consumes this answer.
    desk.queueAnswer(platform::IDOK);
    EXPECT_EQ(nullptr, addTerminalDialog());
    EXPECT_EQ("Добавить терминал", shownTitle);
    EXPECT_EQ(placed(330, 280, 130, 130), r);
    EXPECT_TRUE(blocked);
    EXPECT_EQ("00:1A:2B:3C:4D:01|10.0.0.1|office-1|Приёмная|", fields);
    EXPECT_EQ("6.2.80", version);
    EXPECT_EQ((std::vector<std::string>{
                  "Ошибка: В списке уже есть терминал, параметры которого совпадают хотя бы с "
                  "одним из указанных параметров"}),
              boxes());
    EXPECT_TRUE(mainWindowBack());
    // Without a current terminal nothing opens.
    currentTerminal = nullptr;
    EXPECT_EQ(nullptr, addTerminalDialog());
    EXPECT_EQ(nullptr, dialog());
}

TEST_F(AddTerminalDialog, EveryCheckOfTheFields) {
    // The last two cases have a new MAC and collide only by IP, or only by host. OFFICE-1 matches
    // the registered office-1 whatever the case.
    struct {
        const char *mac, *ip, *host, *comment;
        const char* box;
    } cases[] = {
        {"00:00:00:00:00:00", "0.0.0.0", "", "",
         "Ошибка: Указан неверный MAC - 00:00:00:00:00:00, ff:ff:ff:ff:ff:ff, 44:44:44:44:44:44.\n"
         "Указан неверный IP - 0, 0xffffffff.\n"},
        {"01:02:03:04:05", "10.0.0.300", "", "",
         "Ошибка: Неверный формат поля MAC.\nНеверный формат поля IP.\n"},
        {"01-02-03-04-05-06", "", "", "", "Ошибка: Неверный формат поля MAC.\n"},
        {"", "255.255.255.255", "", "", "Ошибка: Указан неверный IP - 0, 0xffffffff.\n"},
        {"", "", "", "", "Ошибка: Не указаны параметры.\n"},
        {"", "", "lab-7", "", "Ошибка: Не указано или некорректно указано поле MAC"},
        {"aa:BB:cc:DD:ee:FF", "10.0.0.1", "", "",
         "Ошибка: В списке уже есть терминал, параметры которого совпадают хотя бы с одним из указанных "
         "параметров"},
        {"aa:BB:cc:DD:ee:FF", "", "OFFICE-1", "",
         "Ошибка: В списке уже есть терминал, параметры которого совпадают хотя бы с одним из указанных "
         "параметров"},
    };
    // Taken before the cases, to show that no refused entry is ever registered.
    uint32_t registered = terminalRegistry.all.count;
    for (auto& c : cases) {
        std::string open;
        later([&] {
            fill(c.mac, c.ip, c.host, c.comment);
            engine::click(in(kAdd, "div#addTerminal_ok"));
            // Captured after OK and before Esc, so it records whether a refusal keeps the dialog
            // open.
            open = dialog() ? "open" : "closed";
            key(27);
        });
        desk.queueAnswer(platform::IDOK);
        size_t before = desk.boxes().size();
        EXPECT_EQ(nullptr, addTerminalDialog()) << c.mac;
        EXPECT_EQ("open", open) << c.mac;
        // Each refusal adds exactly one box, and its text is checked as the last one.
        ASSERT_EQ(before + 1, desk.boxes().size()) << c.mac;
        EXPECT_EQ(c.box, boxes().back()) << c.mac;
    }
    EXPECT_EQ(registered, terminalRegistry.all.count);
}

// The 64-character comment is cut to 63, both in the confirmation box and in the comment file.
// That file is written as UTF-16LE, and no config.fdk is written.
TEST_F(AddTerminalDialog, YesWritesTheFolderAndListsTheTerminal) {
    std::string summary;
    std::string comment(64, 'c');
    later([&] {
        fill(kNew, "10.0.0.10", "lab-10", comment.c_str());
        engine::chooseOption(in(kAdd, "select#options_version option[value='5.4.80']"));
        key(13);
    });
    // This answers the confirmation box that lists the new terminal's parameters.
    desk.queueAnswer(platform::IDYES);
    terminal* added = addTerminalDialog();
    ASSERT_NE(nullptr, added);
    ASSERT_EQ(1u, desk.boxes().size());
    EXPECT_EQ(
        "Внимание: Создать терминал с параметрами:\n MAC: 00:1A:2B:3C:4D:0A\n IP: 10.0.0.10\n Host: lab-10\n "
        "Version: 5.4.80\n Comment: " +
            comment.substr(0, 63) + "\n?",
        boxes()[0]);
    EXPECT_EQ(added, findTerminalByMacText(u"00:1A:2B:3C:4D:0A"));
    EXPECT_EQ(findVersionPlugin("5.4.80"), added->plugin);
    EXPECT_EQ("10.0.0.10", fdktest::readFile(folderOf(kNew) + "ip"));
    EXPECT_EQ("lab-10", fdktest::readFile(folderOf(kNew) + "host"));
    EXPECT_EQ("5.4.80", fdktest::readFile(folderOf(kNew) + "version"));
    EXPECT_EQ(rectest::utf16le(std::u16string(63, u'c')), fdktest::readFile(folderOf(kNew) + "comment"));
    EXPECT_FALSE(fdktest::fileExists(folderOf(kNew) + "config.fdk"));
    // The new entry appears in the main list only after pending work is drained.
    drain();
    EXPECT_NE(nullptr, entry(kNew));
    EXPECT_TRUE(mainWindowBack());
}

// Answering No leaves no folder and no registry entry, and closes the dialog.
TEST_F(AddTerminalDialog, NoLeavesNothingBehind) {
    later([&] {
        fill(kNew, "10.0.0.10", "lab-10", "");
        key(13);
    });
    desk.queueAnswer(platform::IDNO);
    EXPECT_EQ(nullptr, addTerminalDialog());
    EXPECT_FALSE(std::filesystem::exists(folderOf(kNew)));
    EXPECT_EQ(nullptr, findTerminalByMacText(u"00:1A:2B:3C:4D:0A"));
    EXPECT_EQ(nullptr, dialog());
}

// Esc, Cancel and the close box each close the dialog with no folder, no new entry and the main
// window given back.
TEST_F(AddTerminalDialog, EveryOtherWayOutAddsNone) {
    struct {
        const char* name;
        std::function<void(AddTerminalDialog&)> out;
    } cases[] = {
        {"Esc", [](AddTerminalDialog& t) { t.key(27); }},
        {"Cancel", [](AddTerminalDialog& t) { engine::click(t.in(kAdd, "div#addTerminal_cancel")); }},
        {"close box", [](AddTerminalDialog& t) { platform::userCloseWindow(t.dialog()); }},
    };
    uint32_t registered = terminalRegistry.all.count;
    for (auto& c : cases) {
        later([&] {
            fill(kNew, "10.0.0.10", "lab-10", "");
            c.out(*this);
        });
        EXPECT_EQ(nullptr, addTerminalDialog()) << c.name;
        EXPECT_EQ(nullptr, dialog()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(folderOf(kNew))) << c.name;
        EXPECT_EQ(registered, terminalRegistry.all.count) << c.name;
        EXPECT_TRUE(mainWindowBack()) << c.name;
    }
    // None of the three exits raises a box.
    EXPECT_EQ(std::vector<std::string>{}, boxes());
}

// The quote, angle bracket, ampersand and apostrophe are shown literally in the field, not taken
// as markup.
TEST_F(AddTerminalDialog, AHostNameFromTheNetworkStaysText) {
    // The copy is bounded by the size of the host field.
    strCopyN(currentTerminal->host, "a\"b<c&d'e", sizeof currentTerminal->host);
    std::string shown;
    later([&] {
        shown = text(field("hostValue"));
        engine::click(in(kAdd, "div#addTerminal_cancel"));
    });
    EXPECT_EQ(nullptr, addTerminalDialog());
    EXPECT_EQ("a\"b<c&d'e", shown);
}

TEST_F(AddTerminalDialog, AFolderThatCannotBeWrittenIsNotListed) {
    // A file where the new terminal's folder has to go.
    fdktest::writeFile(folderOf(kNew).substr(0, folderOf(kNew).size() - 1), "");
    // Set after Yes and the error box, so it records that a failed write keeps the dialog open.
    std::string open;
    later([&] {
        fill(kNew, "10.0.0.10", "", "");
        key(13);
        open = dialog() ? "open" : "closed";
        key(27);
    });
    // The first answer is for the confirmation box and the second for the error box.
    desk.queueAnswers({platform::IDYES, platform::IDOK});
    EXPECT_EQ(nullptr, addTerminalDialog());
    EXPECT_EQ("open", open);
    EXPECT_EQ(nullptr, findTerminalByMacText(u"00:1A:2B:3C:4D:0A"));
    ASSERT_EQ(2u, boxes().size());
    // find giving 0 means the second box's text begins with this message.
    EXPECT_EQ(0u, boxes()[1].find("Ошибка: Невозможно сохранить папку терминала."));
}

// Clicking kFirst's row makes it current. Adding through the main window's button then makes the
// new terminal current and marks its entry.
TEST_F(AddTerminalDialog, TheMainWindowsButtonOpensItAndSelectsTheNewTerminal) {
    ASSERT_TRUE(engine::click(find("option[tlgID='00:1A:2B:3C:4D:01'] div[name='MAC_item']")));
    drain();
    later([&] {
        fill(kNew, "10.0.0.10", "", "");
        key(13);
    });
    desk.queueAnswer(platform::IDYES);
    ASSERT_TRUE(engine::click(find("button#add_terminal")));
    drain();
    EXPECT_EQ(kNew, currentMac());
    EXPECT_TRUE(elementState(entry(kNew)) & STATE_CURRENT);
    EXPECT_TRUE(mainWindowBack());
}

// Six hex pairs joined by the given separator. Five pairs, another separator, the non-hex G, a
// three-digit pair and empty text are refused.
TEST(MacText, SixPairsJoinedByTheSeparator) {
    struct {
        const char* text;
        char separator;
        bool ok;
    } cases[] = {{"aa:BB:cc:DD:ee:FF", ':', true},
                 {"00.1A.2B.3C.4D.5E", '.', true},
                 {"01:02:03:04:05", ':', false},
                 {"01-02-03-04-05-06", ':', false},
                 {"01:02:03:04:05:0G", ':', false},
                 {"01:02:03:04:05:066", ':', false},
                 {"", ':', false}};
    for (auto& c : cases) {
        MAC mac;
        EXPECT_EQ(c.ok, parseMacText(c.text, c.separator, mac)) << c.text;
    }
    MAC mac;
    ASSERT_TRUE(parseMacText("aa:BB:cc:DD:ee:FF", ':', mac));
    // Mixed-case hex gives the same bytes as upper case.
    EXPECT_EQ((std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}),
              std::vector<uint8_t>(mac.bytes, mac.bytes + 6));
}

} // namespace
