// The DHCP options editor in both modes: its grid, each value editor by type and by code, Save and
// Restore, the ways out, and the option files it writes as the loader reads them back.
#include <algorithm>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "dhcpOptionsDialog.h"
#include "dialogTestSupport.h"
#include "terminalRegistry.h"

namespace {

const char kFirst[] = "00:1A:2B:3C:4D:01";
constexpr char16_t kDhcp[] = u"FDKDHCPOptions";
// Written to the registry in SetUp and mixed into hashHex, so the expected hashes agree with what
// the dialog computes from the registry value.
constexpr uint8_t kSeparator = 0x3A;

class DhcpOptionsDialog : public dialogtest::dialogTest {
  public:
    // The terminal has its own 003.ip and a host file, and the server's dhcp folder holds defaults
    // for 066, 042 and 067; the 067 value carries quote, bracket and ampersand characters to test
    // how a stored value reaches the input.
    void SetUp() override {
        dialogTest::SetUp();
        // Set under the local-machine root before start(); the dialog's password hash must agree
        // with hashHex, which uses the same separator.
        platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
        platform::regSetDwordValue(key, "PasswordHashSeparator", kSeparator);
        platform::regCloseKey(key);
        addTerminal(kFirst, {{"003.ip", "10.0.0.1"}, {"host", "office-1"}});
        fdktest::writeFile(data("dhcp/066.str"), "10.0.0.5");
        fdktest::writeFile(data("dhcp/042.ip"), "10.0.0.7");
        fdktest::writeFile(data("dhcp/067.str"), "a\"b<c&d'e");
        start();
        first = findTerminalByMacText(u"00:1A:2B:3C:4D:01");
        ASSERT_NE(nullptr, first);
        currentTerminal = first;
    }

    HWND dialog() { return window(kDhcp); }
    HELEMENT inDialog(const char* css) { return in(kDhcp, css); }
    // The num attribute is the option code in plain decimal, so code 3 matches num=3 while the
    // row's span shows "003".
    HELEMENT row(uint32_t code) { return inDialog(("tr[num=" + std::to_string(code) + "]").c_str()); }
    // The row's button is its checkbox; STATE_CHECKED on it is what rows() shows as "+".
    HELEMENT box(uint32_t code) { return findElement("button", row(code)); }
    // Clicks a row and runs what the grid posts.
    void pick(uint32_t code) { engine::click(findElement("span", row(code))); }
    // Joins each row's caption with "|", adding "+" when its checkbox is checked, for example "003
    // Маршрутизатор+|006 DNS серверы".
    std::string rows() {
        std::string out;
        for (HELEMENT r : childrenOf(inDialog("table#dhcp_options"))) {
            HELEMENT box = findElement("button", r);
            out += (out.empty() ? "" : "|") + text(findElement("span", r)) +
                   (elementState(box) & STATE_CHECKED ? "+" : "");
        }
        return out;
    }
    // The address list's entries in order, "*" after the current one.
    std::string addresses() {
        std::string out;
        for (HELEMENT o : childrenOf(inDialog("widget#ip_list")))
            out += (out.empty() ? "" : " ") + text(o) + (elementState(o) & STATE_CURRENT ? "*" : "");
        return out;
    }
    std::string currentRow() {
        HELEMENT r = inDialog("table#dhcp_options tr:current");
        return r ? attr(r, "num") : "none";
    }
    bool key(int code) { return engine::keyDown(dialog(), UINT(code)); }
    // Matches on the caption, skips options that carry an id, and gives null when nothing matches.
    HELEMENT optionNamed(HELEMENT select, const char* caption) {
        for (HELEMENT o : childrenOf(select))
            if (text(o) == caption && attr(o, "id") == "") return o;
        return nullptr;
    }
    void then(std::function<void()> step) { later(std::move(step)); }
    // Gives "-" when the file is absent from the first terminal's folder.
    std::string terminalFile(const char* name) {
        std::string path = folderOf(kFirst) + name;
        return fdktest::fileExists(path) ? fdktest::readFile(path) : "-";
    }
    // The option files of a folder as the loader reads them: "code:type:hex" or "code:auto".
    static std::string loaded(const std::string& folder) {
        dhcpOptionSet set;
        // Each byte becomes one UTF-16 unit, so this widening holds only for an ASCII folder path.
        std::u16string wide(folder.begin(), folder.end());
        loadDhcpOptions(set, wide.c_str());
        std::vector<std::pair<uint32_t, std::string>> items;
        for (const dhcpOption& o : set.items) {
            char head[32];
            // The value bytes follow as two hex digits each, and an auto option prints "auto"
            // before any bytes; for example 026 holding 1400 gives "26:5:0578".
            snprintf(head, sizeof head, "%u:%u:", o.code, o.type);
            std::string item = head;
            if (o.isAuto) item += "auto";
            for (uint32_t i = 0; i < o.length; ++i) {
                snprintf(head, sizeof head, "%02x", o.value[i]);
                item += head;
            }
            items.emplace_back(o.code, item);
        }
        // Sorting by code makes the string independent of the order in which the loader returns
        // items.
        std::sort(items.begin(), items.end());
        std::string out;
        for (auto& i : items)
            out += (out.empty() ? "" : " ") + i.second;
        return out;
    }
    // Takes the MD5 of the password, then the MD5 of that 16-byte digest followed by the separator
    // byte and the password again, and returns it as 32 lowercase hex digits.
    static std::string hashHex(const std::string& password) {
        uint8_t inner[16], outer[16];
        EVP_Digest(password.data(), password.size(), inner, nullptr, EVP_md5(), nullptr);
        std::string second(reinterpret_cast<char*>(inner), sizeof inner);
        second += char(kSeparator);
        second += password;
        EVP_Digest(second.data(), second.size(), outer, nullptr, EVP_md5(), nullptr);
        char hex[3];
        std::string out;
        for (uint8_t b : outer) {
            snprintf(hex, sizeof hex, "%02x", b);
            out += hex;
        }
        return out;
    }

    terminal* first = nullptr;
};

TEST_F(DhcpOptionsDialog, OpensOnTheSetItEditsAndBlocksTheMainWindow) {
    std::string shownTitle, grid, current, editor, source;
    platform::rect r;
    bool blocked = false;
    later([&] {
        shownTitle = title(kDhcp);
        r = rectOf(dialog());
        blocked = !platform::isWindowEnabled(mainWindowHandle);
        grid = rows();
        // The grid posts its selection; running the posted events here makes the first row current
        // and fills the editor before they are read.
        engine::runPostedEvents(dialog());
        current = currentRow();
        editor = text(inDialog("input#ip_editValue"));
        source = text(inDialog("i#resultSource"));
        key(27);
    });
    // Code 0 opens on the first row, 003, and true opens the terminal's own set.
    EXPECT_FALSE(DHCP_optionsDialog(0, true));
    EXPECT_EQ("DHCP параметры терминала 00:1A:2B:3C:4D:01", shownTitle);
    EXPECT_EQ(placed(500, 500, 200, 250), r);
    EXPECT_TRUE(blocked);
    // Every option the terminal or the server gives and every predefined one, in rising order.
    EXPECT_EQ(
        "003 Маршрутизатор+|006 DNS серверы|012 Hostname|018 Пароль на Norvex Setup и HTTPS|026 MTU|042+|"
        "066 Имя узла сервера загрузки+|067 Имя файла загрузки+",
        grid);
    EXPECT_EQ("3", current);
    EXPECT_EQ("10.0.0.1", editor);
    // The editor shows where the value comes from; 003 is the terminal's own.
    EXPECT_EQ("Параметр терминала", source);
    EXPECT_TRUE(mainWindowBack());

    later([&] {
        shownTitle = title(kDhcp);
        current = currentRow();
        // The value attribute is compared, so the characters are checked as stored rather than as
        // rendered.
        editor = attr(inDialog("input#str_editValue"), "value");
        key(27);
    });
    // false edits the server-wide set, and a nonzero code opens on that row.
    EXPECT_FALSE(DHCP_optionsDialog(67, false));
    EXPECT_EQ("DHCP параметры по умолчанию", shownTitle);
    EXPECT_EQ("67", current);
    // Quotes, brackets and ampersands of a stored value reach the input unchanged.
    EXPECT_EQ("a\"b<c&d'e", editor);

    currentTerminal = nullptr;
    // With no current terminal, terminal mode opens nothing and shows no box.
    EXPECT_FALSE(DHCP_optionsDialog(0, true));
    EXPECT_EQ(nullptr, dialog());
    EXPECT_EQ(std::vector<std::string>{}, boxes());
}

TEST_F(DhcpOptionsDialog, EachEditorWritesWhatTheLoaderReadsBack) {
    struct {
        uint32_t code;
        std::function<void(DhcpOptionsDialog&)> edit;
        const char* file;
        const char* content;
    } cases[] = {
        {3, [](DhcpOptionsDialog& t) { engine::replaceText(t.inDialog("input#ip_editValue"), "10.0.0.2"); },
         "003.ip", "10.0.0.2"},
        {6,
         [](DhcpOptionsDialog& t) {
             t.pick(6);
             // Toggling the checkbox makes the option the terminal's before values are entered.
             engine::toggle(t.box(6));
             for (const char* a : {"10.0.0.8", "10.0.0.9"}) {
                 engine::replaceText(t.inDialog("input#ip_editValue"), a);
                 engine::click(t.inDialog("button#add_ip"));
             }
             engine::replaceText(t.inDialog("input#ip_editValue"), "10.0.0.10");
         },
         "006.iplist", "10.0.0.8\r\n10.0.0.9\r\n10.0.0.10"},
        {26,
         [](DhcpOptionsDialog& t) {
             t.pick(26);
             engine::toggle(t.box(26));
             engine::replaceText(t.inDialog("input#u16_editValue"), "1400");
         },
         "026.u16", "1400"},
        {67,
         [](DhcpOptionsDialog& t) {
             t.pick(67);
             engine::replaceText(t.inDialog("input#str_editValue"), "pxe/boot.0");
         },
         "067.str", "pxe/boot.0"},
        {12,
         [](DhcpOptionsDialog& t) {
             t.pick(12);
             engine::toggle(t.box(12));
             // The auto button writes "[auto]" as the file's text, which the loader reads as an
             // auto option with no value bytes.
             engine::toggle(t.inDialog("button#bAuto"));
         },
         "012.str", "[auto]"},
    };
    // Every case opens on option 3 and ends with a save, so each edited option's file is checked
    // in its own pass, and the record is checked once all five files exist.
    for (auto& c : cases) {
        later([&] {
            engine::runPostedEvents(dialog());
            c.edit(*this);
            // Enter saves and closes, but in an address list's input it adds the address.
            if (c.code == 3) {
                key(13);
            } else {
                // Apply saves and Esc then closes; the result stays true because a save happened.
                engine::click(inDialog("button#options_apply"));
                key(27);
            }
        });
        EXPECT_TRUE(DHCP_optionsDialog(3, true)) << c.file;
        EXPECT_EQ(c.content, terminalFile(c.file)) << c.file;
        EXPECT_TRUE(mainWindowBack());
    }
    // The terminal's record holds what the files hold.
    std::string folder = folderOf(kFirst);
    EXPECT_EQ("3:1:0a000002 6:2:0a0000080a0000090a00000a 12:3:auto 26:5:0578 67:3:7078652f626f6f742e3000",
              loaded(folder));
    // Five options: 3, 6, 12, 26 and 67, the last now the terminal's own rather than the server's.
    EXPECT_EQ(5u, first->dhcpOptions.count());
    EXPECT_EQ(std::vector<std::string>{}, boxes());
}

TEST_F(DhcpOptionsDialog, NumberEditorsKeepTheirLimits) {
    struct {
        const char* typed;
        bool refused;
        const char* file;
    } cases[] = {{"65535", false, "65535"}, {"65536", true, "-"}, {"", true, "-"}, {"0", false, "-"}};
    for (auto& c : cases) {
        // Removing the file and reloading the record puts the option back to unset before each
        // case.
        std::filesystem::remove(folderOf(kFirst) + "026.u16");
        first->loadDhcp();
        later([&] {
            engine::runPostedEvents(dialog());
            pick(26);
            engine::toggle(box(26));
            engine::replaceText(inDialog("input#u16_editValue"), c.typed);
            key(13);
            // A refused value leaves the dialog open, so Esc closes it.
            if (dialog()) key(27);
        });
        // Only a refused value shows a box, whose OK is queued here.
        if (c.refused) desk.queueAnswer(platform::IDOK);
        size_t before = desk.boxes().size();
        DHCP_optionsDialog(3, true);
        EXPECT_EQ(c.file, terminalFile("026.u16")) << c.typed;
        EXPECT_EQ(before + (c.refused ? 1 : 0), desk.boxes().size()) << c.typed;
        EXPECT_EQ(c.refused ? "Ошибка: Указано неверное значение" : "", c.refused ? boxes().back() : "")
            << c.typed;
    }
}

TEST_F(DhcpOptionsDialog, ANewBinaryOptionKeepsItsZeroBytes) {
    std::string binFile = dir.path() + "bytes.bin";
    // Five bytes with zeros inside; the length form is needed because a plain literal would stop
    // at the first zero.
    fdktest::writeFile(binFile, std::string("\x01\x00\xff\x00\x7f", 5));
    // 64 bytes, one more than a value holds.
    fdktest::writeFile(dir.path() + "big.bin", std::string(64, 'x'));
    std::string bigValue, rowAfterNumber;
    later([&] {
        engine::runPostedEvents(dialog());
        engine::click(inDialog("button#options_add"));
        engine::typeText(inDialog("input#option_num"), "120");
        rowAfterNumber = text(findElement("span", inDialog("tr:current")));
        engine::chooseOption(optionNamed(inDialog("select#option_type"), "Бинарные данные"));
        // The first selection is answered with big.bin and leaves the editor empty; the second is
        // answered with bytes.bin, whose five bytes are what Enter saves.
        engine::click(inDialog("button#binarySelect"));
        bigValue = platform::utf16ToUtf8(elementText(inDialog("plaintext#bin_editValue")));
        engine::click(inDialog("button#binarySelect"));
        key(13);
    });
    desk.queueFileAnswer(fromNativePath(dir.path() + "big.bin"));
    desk.queueFileAnswer(fromNativePath(binFile));
    EXPECT_TRUE(DHCP_optionsDialog(3, true));
    EXPECT_EQ("120", rowAfterNumber);
    EXPECT_EQ("", bigValue);
    EXPECT_EQ(std::string("\x01\x00\xff\x00\x7f", 5), terminalFile("120.bin"));
    // Type 7 goes with the bin file; the loader keeps both zero bytes, and the terminal's 003 is
    // unchanged.
    EXPECT_EQ("3:1:0a000001 120:7:0100ff007f", loaded(folderOf(kFirst)));
}

TEST_F(DhcpOptionsDialog, TheSetupPasswordFillsItsHashAsItIsTyped) {
    std::vector<std::string> hashes;
    later([&] {
        engine::runPostedEvents(dialog());
        pick(18);
        engine::toggle(box(18));
        HELEMENT password = inDialog("input#pass_editValue");
        HELEMENT hash = inDialog("input#str_editValue");
        // Each read follows a keystroke and sees the hash of the whole field so far.
        engine::typeText(password, "s");
        hashes.push_back(text(hash));
        engine::typeText(password, "ecret");
        hashes.push_back(text(hash));
        engine::replaceText(password, "");
        hashes.push_back(text(hash));
        engine::typeText(password, "new pass");
        hashes.push_back(text(hash));
        // The view button turns the password input into a plain text input, recorded as its type.
        engine::click(inDialog("button#view"));
        hashes.push_back(attr(password, "type"));
        key(13);
    });
    EXPECT_TRUE(DHCP_optionsDialog(3, true));
    // Each keystroke gives the hash of what is typed; an emptied field sets no password.
    EXPECT_EQ((std::vector<std::string>{hashHex("s"), hashHex("secret"), "", hashHex("new pass"), "text"}),
              hashes);
    // Only the final hash is stored, in 018.str.
    EXPECT_EQ(hashHex("new pass"), terminalFile("018.str"));
}

TEST_F(DhcpOptionsDialog, BrowsingOptionsStoresNothing) {
    later([&] {
        engine::runPostedEvents(dialog());
        // Moves through server defaults and unset options without editing any of them.
        for (uint32_t code : {66u, 42u, 6u, 18u, 67u, 3u})
            pick(code);
        key(13);
    });
    EXPECT_TRUE(DHCP_optionsDialog(0, true));
    // The server's defaults stay the server's: nothing but the terminal's own option was written.
    EXPECT_EQ("3:1:0a000001", loaded(folderOf(kFirst)));
    EXPECT_EQ(std::vector<std::string>{}, boxes());
}

TEST_F(DhcpOptionsDialog, EveryWayOutGivesItsResult) {
    struct {
        const char* name;
        std::vector<int> answers;
        std::function<void(DhcpOptionsDialog&)> out;
        bool result;
        const char* file; // 003.ip afterwards
        int boxes;
    } cases[] = {
        {"Esc", {}, [](DhcpOptionsDialog& t) { t.key(27); }, false, "10.0.0.1", 0},
        {"Enter", {}, [](DhcpOptionsDialog& t) { t.key(13); }, true, "10.0.0.2", 0},
        {"Close Yes",
         {platform::IDYES},
         [](DhcpOptionsDialog& t) { engine::click(t.inDialog("button#options_cancel")); },
         true,
         "10.0.0.2",
         1},
        {"Close No",
         {platform::IDNO},
         [](DhcpOptionsDialog& t) { engine::click(t.inDialog("button#options_cancel")); },
         false,
         "10.0.0.1",
         1},
        // The close box's No leaves the change unsaved and the dialog reports it.
        {"close box No",
         {platform::IDNO},
         [](DhcpOptionsDialog& t) { platform::userCloseWindow(t.dialog()); },
         true,
         "10.0.0.1",
         1},
        {"Save then Restore",
         {},
         [](DhcpOptionsDialog& t) {
             engine::click(t.inDialog("button#options_apply"));
             engine::click(t.inDialog("button#options_restore"));
             t.key(27);
         },
         true,
         "10.0.0.2",
         0},
    };
    for (auto& c : cases) {
        // The file is reset and the record reloaded so that every case starts from 10.0.0.1.
        fdktest::writeFile(folderOf(kFirst) + "003.ip", "10.0.0.1");
        first->loadDhcp();
        later([&] {
            engine::runPostedEvents(dialog());
            // The change is committed by moving to another option.
            engine::replaceText(inDialog("input#ip_editValue"), "10.0.0.2");
            pick(66);
            c.out(*this);
        });
        for (int a : c.answers)
            desk.queueAnswer(a);
        size_t before = desk.boxes().size();
        EXPECT_EQ(c.result, DHCP_optionsDialog(3, true)) << c.name;
        EXPECT_EQ(c.file, terminalFile("003.ip")) << c.name;
        // ASSERT, so the last box is read only when one was added.
        ASSERT_EQ(before + size_t(c.boxes), desk.boxes().size()) << c.name;
        if (c.boxes) {
            EXPECT_EQ("Внимание: Сохранить изменения?", boxes().back()) << c.name;
        }
        EXPECT_EQ(nullptr, dialog()) << c.name;
        EXPECT_TRUE(mainWindowBack()) << c.name;
    }
}

TEST_F(DhcpOptionsDialog, EnterInAnAddressListAddsTheAddress) {
    std::string listed;
    later([&] {
        engine::runPostedEvents(dialog());
        pick(6);
        engine::toggle(box(6));
        engine::typeText(inDialog("input#ip_editValue"), "10.0.0.8\n");
        listed = text(inDialog("widget#ip_list"));
        engine::click(inDialog("button#up_ip"));
        engine::typeText(inDialog("input#ip_editValue"), "10.0.0.9\n");
        engine::click(inDialog("button#up_ip"));
        // Sent to the dialog rather than the input, Enter saves and closes.
        key(13);
    });
    EXPECT_TRUE(DHCP_optionsDialog(3, true));
    EXPECT_EQ("10.0.0.8", listed);
    EXPECT_EQ("10.0.0.9\r\n10.0.0.8", terminalFile("006.iplist"));
}

TEST_F(DhcpOptionsDialog, TheAddressListsButtonsAndItsLimit) {
    std::string afterMoves, afterRemove, inputAfterRemove, afterDown;
    later([&] {
        engine::runPostedEvents(dialog());
        pick(6);
        engine::toggle(box(6));
        for (const char* a : {"10.0.0.8", "10.0.0.9", "10.0.0.10"}) {
            engine::replaceText(inDialog("input#ip_editValue"), a);
            engine::click(inDialog("button#add_ip"));
        }
        for (int i = 0; i < 3; ++i) // the third Up finds it first already
            engine::click(inDialog("button#up_ip"));
        engine::click(inDialog("button#down_ip"));
        afterMoves = addresses();
        // The removed address goes back into the input, for editing.
        engine::click(inDialog("button#remove_ip"));
        afterRemove = addresses();
        inputAfterRemove = text(inDialog("input#ip_editValue"));
        engine::click(inDialog("button#down_ip"));
        engine::click(inDialog("button#down_ip"));
        afterDown = addresses();
        // Emptied so that Apply does not save the removed address from the input as well.
        engine::replaceText(inDialog("input#ip_editValue"), "");
        engine::click(inDialog("button#options_apply"));
        key(27);
    });
    EXPECT_TRUE(DHCP_optionsDialog(3, true));
    EXPECT_EQ("10.0.0.8 10.0.0.10* 10.0.0.9", afterMoves);
    EXPECT_EQ("10.0.0.8* 10.0.0.9", afterRemove);
    EXPECT_EQ("10.0.0.10", inputAfterRemove);
    EXPECT_EQ("10.0.0.9 10.0.0.8*", afterDown);
    EXPECT_EQ("10.0.0.9\r\n10.0.0.8", terminalFile("006.iplist"));

    // A value holds 63 bytes: 15 addresses are stored, a 16th is refused and nothing is written.
    for (int n : {15, 16}) {
        std::filesystem::remove(folderOf(kFirst) + "006.iplist");
        first->loadDhcp();
        later([&] {
            engine::runPostedEvents(dialog());
            pick(6);
            engine::toggle(box(6));
            for (int i = 1; i <= n; ++i) {
                engine::replaceText(inDialog("input#ip_editValue"), "10.0.1." + std::to_string(i));
                engine::click(inDialog("button#add_ip"));
            }
            engine::click(inDialog("button#options_apply"));
            key(27);
        });
        if (n == 16) desk.queueAnswer(platform::IDOK);
        size_t before = desk.boxes().size();
        DHCP_optionsDialog(3, true);
        std::string file = terminalFile("006.iplist");
        // 15 addresses are 60 bytes and 16 are 64, over 63; 15 lines hold 14 line breaks because
        // the file has no trailing one, and -1 stands for no file.
        EXPECT_EQ(n == 15 ? 14 : -1, file == "-" ? -1 : int(std::count(file.begin(), file.end(), '\n'))) << n;
        ASSERT_EQ(before + (n == 16 ? 1 : 0), desk.boxes().size()) << n;
        if (n == 16) {
            EXPECT_EQ("Ошибка: Указано неверное значение", boxes().back());
        }
    }
}

TEST_F(DhcpOptionsDialog, ATextKeepsTheSixtyTwoCharactersAValueHolds) {
    later([&] {
        engine::runPostedEvents(dialog());
        pick(67);
        // 70 characters are cut to 62 without a box; those 62 and the trailing zero seen in
        // loaded() make the 63 bytes.
        engine::replaceText(inDialog("input#str_editValue"), std::string(70, 'a'));
        engine::click(inDialog("button#options_apply"));
        key(27);
    });
    EXPECT_TRUE(DHCP_optionsDialog(3, true));
    EXPECT_EQ(std::string(62, 'a'), terminalFile("067.str"));
    EXPECT_EQ(std::vector<std::string>{}, boxes());
}

TEST_F(DhcpOptionsDialog, ANewOptionWithoutANumberIsRefusedAndRestoreRemovesIt) {
    std::string afterRestore, current;
    later([&] {
        engine::runPostedEvents(dialog());
        // Add gives a row with no number; Apply refuses it with an error box, and Restore removes
        // it, leaving no "000" row and 066 current.
        engine::click(inDialog("button#options_add"));
        engine::click(inDialog("button#options_apply"));
        engine::click(inDialog("button#options_restore"));
        afterRestore = rows();
        current = currentRow();
        key(27);
    });
    desk.queueAnswer(platform::IDOK);
    // Nothing was saved, so the result is false.
    EXPECT_FALSE(DHCP_optionsDialog(3, true));
    EXPECT_EQ((std::vector<std::string>{"Ошибка: Указано неверное значение"}), boxes());
    EXPECT_EQ(std::string::npos, afterRestore.find("000"));
    EXPECT_EQ("66", current);
    EXPECT_EQ("3:1:0a000001", loaded(folderOf(kFirst)));
}

TEST_F(DhcpOptionsDialog, AFailedSaveSaysSoAndKeepsTheInput) {
    // A folder where an option file has to go: the file cannot be written.
    std::filesystem::create_directory(folderOf(kFirst) + "066.str");
    std::string kept, open;
    later([&] {
        engine::runPostedEvents(dialog());
        pick(66);
        engine::replaceText(inDialog("input#str_editValue"), "10.0.0.6");
        // The save fails, shows its error and keeps the dialog open.
        key(13);
        open = dialog() ? "open" : "closed";
        pick(3);
        pick(66);
        kept = text(inDialog("input#str_editValue"));
        key(27);
    });
    desk.queueAnswer(platform::IDOK);
    EXPECT_FALSE(DHCP_optionsDialog(3, true));
    EXPECT_EQ("open", open);
    EXPECT_EQ("10.0.0.6", kept);
    ASSERT_EQ(1u, desk.boxes().size());
    // The box's caption is compared apart from its text.
    EXPECT_EQ(u"Ошибка", desk.boxes()[0].caption);
    EXPECT_NE(std::string::npos, boxes()[0].find("Невозможно сохранить DHCP параметры"));
}

TEST_F(DhcpOptionsDialog, TheServerWideSetIsSavedIntoTheDhcpFolder) {
    later([&] {
        engine::runPostedEvents(dialog());
        pick(42);
        engine::replaceText(inDialog("input#ip_editValue"), "10.0.0.70");
        key(13);
    });
    // false selects the server-wide set, so the save writes into the data folder's dhcp directory
    // and updates serverDhcpOptions.
    EXPECT_TRUE(DHCP_optionsDialog(0, false));
    EXPECT_EQ("10.0.0.70", fdktest::readFile(data("dhcp/042.ip")));
    ASSERT_NE(nullptr, serverDhcpOptions);
    const dhcpOption* o = findDhcpOption(*serverDhcpOptions, 42);
    ASSERT_NE(nullptr, o);
    // An ip value is four bytes.
    EXPECT_EQ(4u, o->length);
    // The terminal's folder is untouched.
    EXPECT_EQ("3:1:0a000001", loaded(folderOf(kFirst)));
}

} // namespace
