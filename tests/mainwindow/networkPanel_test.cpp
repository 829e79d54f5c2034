// The network tab of a terminal's page: the DHCP options the terminal gets with their origin, the
// terminal's own options removed and restored, the boot type, host name and comment saved (with the
// host-name option), a save that fails keeps everything to be saved, and the ignored terminal.
#include <gtest/gtest.h>

#include "pageTest.h"

namespace {

using pagetest::configText;

// The terminal with options of its own; kOther has only an automatic host-name option, so its rows
// fall back to the server's values.
const char kMac[] = "00:1A:2B:3C:4D:01";
const char kOther[] = "00:1A:2B:3C:4D:02";

class NetworkPanel : public pagetest::pageTest {
  protected:
    // Two server-wide defaults are written (003 and 066), and kMac overrides 066 with "[auto]", so
    // the panel shows both origins side by side; its 006 list uses CRLF between addresses, which
    // the row shows joined with ", ".
    void SetUp() override {
        pageTest::SetUp();
        fdktest::writeFile(data("dhcp/003.ip"), "10.0.0.254");
        fdktest::writeFile(data("dhcp/066.str"), "boot-server");
        addTerminal(kMac, {{"ip", "10.0.0.7"},
                           {"host", "term-7"},
                           {"version", "6.2.80"},
                           {"config.fdk", configText({u"connection "})},
                           {"006.iplist", "10.0.0.2\r\n10.0.0.3"},
                           {"012.str", "term-7"},
                           {"018.str", "0123456789abcdef0123456789abcdef"},
                           {"042.str", "\"><b>&x"},
                           {"066.str", "[auto]"}});
        addTerminal(kOther, {{"version", "6.2.80"}, {"012.str", "[auto]"}});
    }
    // Each row's text runs together the code and name, the value, and the origin between slashes,
    // which is what the expected strings below match.
    std::vector<std::string> rows() { return childTexts("widget#terminals_DHCP"); }
    // The num attribute holds the code without its leading zeros: "3" finds option 003, "66" finds
    // 066.
    HELEMENT row(const char* code) {
        return childWithAttribute(find("widget#terminals_DHCP"), "num", platform::utf8ToUtf16(code));
    }
    // The drain lets the handlers that filter the text and set the modified flags run before the
    // test looks; the result is only whether the engine took the text.
    bool type(const char* css, const char* text) {
        bool typed = engine::replaceText(find(css), text);
        drain();
        return typed;
    }
};

TEST_F(NetworkPanel, OptionsWithTheirOrigin) {
    start();
    ASSERT_TRUE(showTab("panel-dhcp"));
    EXPECT_EQ((std::vector<std::string>{
                  "003 Маршрутизатор10.0.0.254/Значение параметра по умолчанию/",
                  "006 DNS серверы10.0.0.2, 10.0.0.3/Параметр терминала/",
                  "012 Hostnameterm-7/Параметр терминала/",
                  "018 Пароль на Norvex Setup и HTTPS********/Параметр терминала/",
                  "042\"><b>&x/Параметр терминала/",
                  "066 Имя узла сервера загрузки[auto]/Параметр терминала/",
              }),
              rows());
    // Option 042's value holds markup characters; no b element inside the widget means it is shown
    // as text, not parsed.
    EXPECT_EQ(nullptr, find("widget#terminals_DHCP b"));
    EXPECT_TRUE(elementState(row("3")) & STATE_CURRENT);
    EXPECT_EQ("10.0.0.7", value("b#terminal_ip"));
    EXPECT_EQ("term-7", value("input#terminal_host"));
    // With no boot_type file the choice shown is value 0.
    EXPECT_TRUE(elementState(find("select#boot_type option[value='0']")) & STATE_CURRENT);
    EXPECT_EQ("block", display(find("widget#terminals_DHCP")));
    EXPECT_EQ("none", display(find("div#div_ignored")));
    // A terminal with nothing of its own gets the server's options; an address of 0 shows "-".
    ASSERT_TRUE(select(kOther));
    EXPECT_EQ((std::vector<std::string>{
                  "003 Маршрутизатор10.0.0.254/Значение параметра по умолчанию/",
                  "012 Hostname[auto]/Параметр терминала/",
                  "066 Имя узла сервера загрузкиboot-server/Значение параметра по умолчанию/"}),
              rows());
    EXPECT_EQ("-", value("b#terminal_ip"));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(NetworkPanel, RemovingAnOptionIsSavedOrRestored) {
    start();
    ASSERT_TRUE(showTab("panel-dhcp"));
    // The click makes 66 the current row before its context menu is used.
    ASSERT_TRUE(engine::click(row("66")));
    ASSERT_TRUE(menu(row("66"), "dhcp_context", "terminals_dhcp_remove"));
    // The server's value shows again; nothing is written yet.
    EXPECT_EQ("066 Имя узла сервера загрузкиboot-server/Значение параметра по умолчанию/", rows().back());
    // dhcpModified stays 1 until a save or a restore, and the file is only deleted by the save.
    EXPECT_EQ(1, mainState.dhcpModified);
    EXPECT_TRUE(std::filesystem::exists(folderOf(kMac) + "066.str"));
    ASSERT_TRUE(click("button#terminals_dhcp_restore"));
    EXPECT_EQ("066 Имя узла сервера загрузки[auto]/Параметр терминала/", rows().back());
    EXPECT_EQ(0, mainState.dhcpModified);
    ASSERT_TRUE(engine::click(row("66")));
    ASSERT_TRUE(click("button#terminals_dhcp_remove"));
    // The save deletes only the removed option's file; 006.iplist keeps its bytes, CRLF included.
    ASSERT_TRUE(click("button#terminals_dhcp_save"));
    EXPECT_FALSE(std::filesystem::exists(folderOf(kMac) + "066.str"));
    EXPECT_EQ("10.0.0.2\r\n10.0.0.3", fdktest::readFile(folderOf(kMac) + "006.iplist"));
    EXPECT_EQ(0, mainState.dhcpModified);
    EXPECT_TRUE(disabled("button#terminals_dhcp_save"));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(NetworkPanel, BootTypeHostAndCommentAreSaved) {
    start();
    ASSERT_TRUE(showTab("panel-dhcp"));
    // The input takes only what a host name may hold.
    ASSERT_TRUE(type("input#terminal_host", "new host/7"));
    // "new host/7" loses the space and the slash; both flags are set because the host name also
    // drives option 012.
    EXPECT_EQ("newhost7", value("input#terminal_host"));
    EXPECT_EQ(1, mainState.hostModified);
    EXPECT_EQ(1, mainState.dhcpModified);
    ASSERT_TRUE(type("input#terminal_comment", "Бухгалтерия 2"));
    ASSERT_TRUE(engine::chooseOption(find("select#boot_type option[value='2']")));
    drain();
    // A refill meanwhile (an option removed) keeps what was typed and chosen.
    ASSERT_TRUE(engine::click(row("42")));
    ASSERT_TRUE(click("button#terminals_dhcp_remove"));
    EXPECT_EQ("newhost7", value("input#terminal_host"));
    EXPECT_EQ("Бухгалтерия 2", value("input#terminal_comment"));
    ASSERT_TRUE(click("button#terminals_dhcp_save"));
    // Boot type value 2 is stored as the text "HTTP".
    EXPECT_EQ("HTTP", fdktest::readFile(folderOf(kMac) + "boot_type"));
    EXPECT_EQ("newhost7", fdktest::readFile(folderOf(kMac) + "host"));
    // The comment is stored as UTF-16LE.
    EXPECT_EQ(rectest::utf16le(u"Бухгалтерия 2"), fdktest::readFile(folderOf(kMac) + "comment"));
    // The terminal's own host-name option follows the name; an automatic one would stay.
    EXPECT_EQ("newhost7", fdktest::readFile(folderOf(kMac) + "012.str"));
    EXPECT_FALSE(std::filesystem::exists(folderOf(kMac) + "042.str"));
    EXPECT_EQ("012 Hostnamenewhost7/Параметр терминала/", rows()[2]);
    EXPECT_EQ("newhost7", text(find("option[tlgID='00:1A:2B:3C:4D:01'] div[name='host_item']")));
    ASSERT_TRUE(select(kOther));
    ASSERT_TRUE(type("input#terminal_host", "other"));
    ASSERT_TRUE(click("button#terminals_dhcp_save"));
    EXPECT_EQ("[auto]", fdktest::readFile(folderOf(kOther) + "012.str"));
    // Boot type 0 again: the file goes.
    ASSERT_TRUE(select(kMac));
    // Selecting kMac again reads the stored boot type back as 2.
    EXPECT_TRUE(elementState(find("select#boot_type option[value='2']")) & STATE_CURRENT);
    ASSERT_TRUE(engine::chooseOption(find("select#boot_type option[value='0']")));
    drain();
    ASSERT_TRUE(click("button#terminals_dhcp_save"));
    // Choosing 0 removes the boot_type file instead of writing one.
    EXPECT_FALSE(std::filesystem::exists(folderOf(kMac) + "boot_type"));
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(NetworkPanel, AFailedSaveStaysToBeSaved) {
    start();
    ASSERT_TRUE(showTab("panel-dhcp"));
    ASSERT_TRUE(type("input#terminal_comment", "kept"));
    ASSERT_TRUE(engine::chooseOption(find("select#boot_type option[value='1']")));
    drain();
    // Something in the way of the boot type file.
    std::filesystem::create_directories(folderOf(kMac) + "boot_type/x");
    ASSERT_TRUE(click("button#terminals_dhcp_save"));
    ASSERT_EQ(1u, boxTexts().size());
    EXPECT_EQ(0u, boxTexts()[0].find("Ошибка: Невозможно сохранить файл "));
    EXPECT_EQ(1, mainState.dhcpModified);
    EXPECT_FALSE(disabled("button#terminals_dhcp_save"));
    EXPECT_EQ("kept", value("input#terminal_comment"));
    // The comment file is not written either, and the flags and typed value stay, so the whole
    // save is still pending.
    EXPECT_FALSE(std::filesystem::exists(folderOf(kMac) + "comment"));
    // Leaving asks, and a failed save keeps the user on the terminal.
    desk.queueAnswers({platform::IDYES, platform::IDOK});
    ASSERT_TRUE(select(kOther));
    EXPECT_EQ(kMac, currentMac());
    // The restore drops the typed comment.
    ASSERT_TRUE(click("button#terminals_dhcp_restore"));
    EXPECT_EQ("", value("input#terminal_comment"));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(NetworkPanel, AnIgnoredTerminalShowsWhy) {
    // With these two files the shown terminal's option list and buttons are hidden and the ignored
    // block is shown until unignore is clicked.
    fdktest::writeFile(data("dhcp/ignore_flag"), "1");
    fdktest::writeFile(data("dhcp/ignore_macs"), std::string(kOther) + "\n");
    start();
    ASSERT_TRUE(showTab("panel-dhcp"));
    EXPECT_EQ("none", display(find("widget#terminals_DHCP")));
    EXPECT_EQ("none", display(find("div#div_dhcpbtns")));
    EXPECT_EQ("block", display(find("div#div_ignored")));
    ASSERT_TRUE(click("button#terminals_dhcp_unignore"));
    EXPECT_EQ("block", display(find("widget#terminals_DHCP")));
    EXPECT_EQ("none", display(find("div#div_ignored")));
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
