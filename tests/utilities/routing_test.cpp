// The tools mode's frame and routing: the list of utilities and the frame of each page, what a user
// without the right to control the boot services sees, the order and letter-case rules of the click
// routing, the edits it watches, and the reactions it carries out itself.
#include "groupsPage.h"
#include "toolsTest.h"
#include "utilitiesEvents.h"
#include "versionsPage.h"

namespace {

using toolstest::toolsTest;
using toolstest::utf8;

class Routing : public toolsTest {
  protected:
    // A page of the test's own in the place of the tools page.
    void showPage(const char16_t* html) {
        ASSERT_TRUE(setElementHtml(find("div#utility_fill"), html));
        drain();
    }
};

TEST_F(Routing, EveryUtilityHasItsEntryAndPage) {
    startOn("dexlink");
    const struct {
        const char* entry;
        int number;
        const char* header; // of its page; null: a page of another work
    } utilities[] = {
        {"dexlink", 1, "Хранение паролей удаленного управления"},
        {"setuppass", 2, "Пароль для входа в Norvex Setup, HTTPS и удаленного управления"},
        {"tftpservice", 3, "Служба TFTP"},
        {"httpservice", 4, "Служба HTTP"},
        {"httpsservice", 5, "Управление сервером по HTTPS"},
        {"dhcpservice", 6, "Служба DHCP"},
        {"interfaces", 7, "Интерфейсы"},
        {"dhcpranges", 8, "Диапазоны IP-адресов DHCP"},
        {"ignorelist", 9, "Список терминалов, игнорируемых службой NVDHCP"},
        {"seconddhcp", 10, "Поиск DHCP-серверов в сети"},
        {"hiddenterminal", 11, "Список скрытых терминалов"},
        {"speed", 12, "Тест скорости RDP"},
        {"versions", 13, "Версии терминалов"},
        {"groupslist", 15, "Список групп терминалов"},
        {"httpboot", 16, "Загрузка по TFTP/HTTP"},
        {"updateImages", 17, "Файлы для обновления"},
        {"cdboot", 0, nullptr},
    };
    std::vector<HELEMENT> entries = findAll("widget#utility_widget > option");
    ASSERT_EQ(std::size(utilities), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& u = utilities[i];
        EXPECT_EQ(u.entry, attr(entries[i], "id"));
        EXPECT_EQ(std::to_string(u.number), attr(entries[i], "utilityID"));
        open(u.entry);
        EXPECT_EQ(u.number, mainState.utilityID);
        if (!u.header) continue;
        EXPECT_EQ(u.header, textOf("div#utility_fill > div.utility_header")) << u.entry;
        EXPECT_NE(nullptr, find("div#utility_fill > div.utility_contents")) << u.entry;
    }
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    // A number without a page shows "Error".
    mainState.utilityID = 14;
    renderUtilityPage();
    EXPECT_EQ("Error", textOf("div#utility_fill"));
    EXPECT_EQ(0, closeAndRun());
}

// Without the right to control the boot services the pages that change the server are disabled and
// say why; the service pages keep their log.
TEST_F(Routing, PagesWithoutTheRightToControlServices) {
    services.administrator = false;
    services.install("Norvex TFTP", platform::SERVICE_RUNNING);
    startOn("interfaces");
    const char* notice = "Запустите конфигуратор под администратором, чтобы использовать эту утилиту.";
    for (const char* entry : {"interfaces", "dhcpranges", "httpboot"}) {
        open(entry);
        EXPECT_TRUE(disabled("div#utility_fill > div.utility_contents")) << entry;
        EXPECT_NE(std::string::npos, textOf("div#utility_fill").find(notice)) << entry;
    }
    open("tftpservice");
    EXPECT_EQ(nullptr, find("button#service_start"));
    EXPECT_NE(std::string::npos,
              textOf("div#utility_fill")
                  .find("Запустите конфигуратор под администратором, чтобы управлять службами."));
    EXPECT_NE(nullptr, find("widget#service_log"));
    // With the right, nothing is disabled and no notice shows.
    services.administrator = true;
    open("interfaces");
    EXPECT_FALSE(disabled("div#utility_fill > div.utility_contents"));
    EXPECT_EQ(std::string::npos, textOf("div#utility_fill").find(notice));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(Routing, OrderAndLetterCaseOfTheClickRows) {
    startOn("hiddenterminal");
    showPage(u"<div .utility_contents>"
             u"<button id=\"openImage\" handleGroupEvent=\"1\">a</button>"
             u"<button class=\"plain\" handleGroupEvent=\"1\">no id</button>"
             u"<input type=\"text\" class=\"plain\" handleGroupEvent=\"1\">"
             u"<button id=\"TERMINALS\">b</button>"
             u"<table id=\"t\"><tr><td>head</td></tr><tr id=\"r5\" groupid=\"5\"><td><button "
             u"id=\"GROUP_DOWN5\">v</button></td></tr><tr id=\"r6\" groupid=\"6\"><td>x</td></tr></table>"
             u"<input type=\"text\" id=\"addr\" name=\"ipedit\">"
             u"</div>");
    // A button without an id does nothing here, not even the groups' changed flag.
    groupsPending.changed = false;
    EXPECT_TRUE(click("button.plain"));
    EXPECT_FALSE(groupsPending.changed);
    // openImage without a version does nothing, and the comparison goes on to the groups' row.
    EXPECT_TRUE(click("button#openImage"));
    EXPECT_TRUE(groupsPending.changed);
    EXPECT_EQ(std::vector<std::u16string>{}, desk.openedDocuments());
    // An edit of an input without an id still counts for the groups.
    groupsPending.changed = false;
    ASSERT_TRUE(type("input.plain", "x"));
    EXPECT_TRUE(groupsPending.changed);
    // Ids match exactly, except the groups' prefixes (and generatecd), which ignore letter case.
    EXPECT_TRUE(click("button#TERMINALS"));
    EXPECT_EQ(uiModeTools, mainState.uiMode);
    EXPECT_TRUE(click("button#GROUP_DOWN5"));
    EXPECT_EQ("r6 r5", attr(findAll("table#t tr")[1], "id") + " " + attr(findAll("table#t tr")[2], "id"));
    // Address inputs are marked while their text is no address.
    ASSERT_TRUE(type("input#addr", "10.0.0"));
    EXPECT_EQ("error_ip", attr(find("input#addr"), "class"));
    ASSERT_TRUE(type("input#addr", "10.0.0.1"));
    EXPECT_EQ("", attr(find("input#addr"), "class"));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(Routing, KeysAreTheMainWindowsAlone) {
    startOn("setuppass");
    KEY_PARAMS key{};
    key.cmd = KEY_DOWN;
    key.key_code = 13;
    EXPECT_FALSE(utilities_onKey(&key));
    EXPECT_EQ(0, closeAndRun());
}

// The reactions of the CD image page's fields: each radio or the medium enables its group of fields.
TEST_F(Routing, FieldGroupsFollowTheirRadiosAndMedium) {
    startOn("hiddenterminal");
    showPage(
        u"<div .utility_contents>"
        u"<select id=\"networkMedia\"><option>Ethernet</option><option>WiFi Wireless</option></select>"
        u"<div id=\"divSSID\"></div><input id=\"SSID\"><div id=\"divChannel\"></div><select id=\"channel\">"
        u"<option>1</option></select>"
        u"<button type=\"radio\" name=\"radioIP\" id=\"radioIPdhcp\" checked>dhcp</button>"
        u"<button type=\"radio\" name=\"radioIP\" id=\"radioIPcd\">cd</button>"
        u"<div id=\"divClientIP\"></div><input id=\"clientIP\"><div id=\"divNetmask\"></div><input "
        u"id=\"netmask\">"
        u"<div id=\"divRouterIP\"></div><input id=\"routerIP\"><div id=\"divNameserverIP\"></div>"
        u"<input id=\"nameserverIP\"><div id=\"divTftpIP\"></div><input id=\"tftpIP\">"
        u"<div id=\"divTftpPrefix\"></div><input id=\"tftpPrefix\">"
        u"<button type=\"radio\" name=\"radioConfig\" id=\"radioConfigDownload\" checked>dl</button>"
        u"<button type=\"radio\" name=\"radioConfig\" id=\"radioConfigCD\">cd</button>"
        u"<div id=\"divConfigSelect\"></div><select id=\"configSelect\"><option>a</option></select>"
        u"<table id=\"individualConfigSelect\"><tr><td>x</td></tr></table><div "
        u"id=\"divIndividualConfigSelect\">"
        u"</div></div>");
    ASSERT_TRUE(engine::chooseOption(findAll("select#networkMedia option")[1]));
    EXPECT_EQ("radio_list", attr(find("div#divSSID"), "class"));
    EXPECT_FALSE(disabled("input#SSID"));
    ASSERT_TRUE(engine::chooseOption(findAll("select#networkMedia option")[0]));
    EXPECT_EQ("radio_list disabled", attr(find("div#divChannel"), "class"));
    EXPECT_TRUE(disabled("select#channel"));

    ASSERT_TRUE(engine::toggle(find("button#radioIPcd")));
    for (const char* css : {"input#clientIP", "input#netmask", "input#routerIP", "input#nameserverIP",
                            "input#tftpIP", "input#tftpPrefix"})
        EXPECT_FALSE(disabled(css)) << css;
    EXPECT_EQ("radio_list", attr(find("div#divTftpPrefix"), "class"));
    ASSERT_TRUE(engine::toggle(find("button#radioIPdhcp")));
    EXPECT_TRUE(disabled("input#tftpPrefix"));
    EXPECT_EQ("radio_list disabled", attr(find("div#divClientIP"), "class"));

    ASSERT_TRUE(engine::toggle(find("button#radioConfigCD")));
    EXPECT_FALSE(disabled("table#individualConfigSelect"));
    EXPECT_EQ("radio_list", attr(find("div#divIndividualConfigSelect"), "class"));
    ASSERT_TRUE(engine::toggle(find("button#radioConfigDownload")));
    EXPECT_TRUE(disabled("select#configSelect"));
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
