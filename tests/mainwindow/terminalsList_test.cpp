// The terminals list: the exact HTML of an entry and of its columns, the columns menu, the day marks of
// the last access, the list's operations on a running main window (insert, update, online marks, the
// columns menu closing), and terminals the simulator announces taking their places.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>

#include "allocator.h"
#include "clock.h"
#include "consoleTest.h"
#include "engineInput.h"
#include "ipv4.h"
#include "loadEverything.h"
#include "mainPage.h"
#include "mainWindow.h"
#include "netInterfaces.h"
#include "simulatorNetwork.h"
#include "terminalMessages.h"
#include "terminalsList.h"
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using consoletest::consoleTest;
using consoletest::utf8;

class TerminalsList : public consoleTest {
  protected:
    void SetUp() override {
        consoleTest::SetUp();
        const char* tz = getenv("TZ");
        savedTz = tz ? tz : "";
        hadTz = tz != nullptr;
    }
    void TearDown() override {
        if (hadTz)
            setenv("TZ", savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        consoleTest::TearDown();
    }
    void useZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    terminal* loaded(const char* mac) {
        loadTerminals();
        MAC m;
        m.macFromTextColonA(mac);
        return findTerminalByMac(m);
    }
    std::string entryHtml(const terminal* t) { return utf8(terminalEntryHtml(*t, currentAccessDays())); }

    std::string savedTz;
    bool hadTz = false;
};

const char kOffice[] = "00:1A:2B:3C:4D:01";

TEST_F(TerminalsList, EntryOfATerminalWithEveryColumn) {
    addTerminal(kOffice, {{"ip", "10.0.0.1"},
                          {"host", "office-1"},
                          {"version", "6.3.1"},
                          {"platform", "x86"},
                          {"comment", rectest::utf16le(u"Бухгалтерия")},
                          {"lastlogin", rectest::utf16le(u"ivanov")},
                          {"config.fdk", rectest::utf16le(u"[global]\r\n")}});
    terminal* t = loaded(kOffice);
    ASSERT_NE(nullptr, t);
    currentTerminal = nullptr;
    EXPECT_EQ(
        "<option class=\"\" tlgID=\"00:1A:2B:3C:4D:01\"><div class=\"div_h\"><div class=\"div_images\">"
        "<div class=\"platform_img\"><img src=\"x86.png\" title=\"X86\" titleid=\"X86\" /></div>"
        "<div class=\"config_img\"><img src=\"config.png\" title=\"config\" titleid=\"config\"  /></div>"
        "</div>\n<div class=\"div_col\">\n<div class=\"div_h\">"
        "<div name=\"MAC_item\" class = \"MAC_item sortProperty\">00:1A:2B:3C:4D:01&nbsp;&nbsp;</div>"
        "<div name=\"IP_item\" class=\"IP_item\"><a target=\"blank\" href=\"http://10.0.0.1\">"
        "10.0.0.1</a></div><div><a href=\"dexlink:10.0.0.1\">Dexlink</a></div></div>"
        "<div name=\"host_item\" class=\"host_item\">office-1</div>"
        "<div name=\"comment_item\" class=\"comment_item\">Бухгалтерия</div>"
        "<div name=\"lastlogin_item\" class=\"lastlogin_item\">ivanov</div>"
        "<div class=\"div_h\"><div class=\"accesstime\">Сегодня</div>"
        "<div name=\"version_item\" class=\"version_item\">v.6.3.1&nbsp;&nbsp;</div></div></div></div>\n"
        "</option>\n",
        entryHtml(t));
    // The current terminal's entry says so, its row the same (its links' state is set apart); sorting by
    // host marks the host cell.
    std::string row = utf8(terminalRowHtml(*t, currentAccessDays()));
    currentTerminal = t;
    EXPECT_EQ(row, utf8(terminalRowHtml(*t, currentAccessDays())));
    currentListSettings.sortColumn = 3;
    std::string current = entryHtml(t);
    EXPECT_NE(std::string::npos, current.find("<option class=\"\" current  tlgID="));
    EXPECT_NE(std::string::npos, current.find("class = \"MAC_item\">"));
    EXPECT_NE(std::string::npos, current.find("class=\"host_item sortProperty\">office-1"));
}

TEST_F(TerminalsList, ColumnsFollowTheSettings) {
    addTerminal(kOffice, {{"ip", "10.0.0.1"}, {"host", "office-1"}, {"platform", "Pi64bit"}});
    terminal* t = loaded(kOffice);
    terminal* usb = loaded("BB:BB:BB:BB:BB:BB");
    ASSERT_TRUE(t && usb);
    listSettings& s = currentListSettings;
    s.showIP = 0;
    s.showTime = 0;
    s.showVersion = 0;
    s.sortColumn = 2;
    // Without the IP column no link is shown; the plain IP cell needs the IP column.
    std::string row = utf8(terminalRowHtml(*t, currentAccessDays()));
    EXPECT_EQ(
        "<div class=\"div_h\"><div class=\"div_images\"><div class=\"platform_img\"><img src=\"pi_64.png\" "
        "title=\"pi_64\" titleid=\"pi_64\" /></div><div class=\"config_img\"><img src=\"config_none.png\" "
        "title=\"no config\" titleid=\"noconfig\" /></div></div>\n<div class=\"div_col\">\n"
        "<div name=\"MAC_item\" class = \"MAC_item\">00:1A:2B:3C:4D:01&nbsp;&nbsp;</div>"
        "<div name=\"host_item\" class=\"host_item\">office-1</div><div class=\"div_h\"></div></div></div>\n",
        row);
    s.showMAC = 0;
    s.showIP = 1;
    row = utf8(terminalRowHtml(*t, currentAccessDays()));
    EXPECT_NE(std::string::npos,
              row.find("<div name=\"IP_item\" class=\"IP_item sortProperty\">10.0.0.1</div>"));
    EXPECT_EQ(std::string::npos, row.find("MAC_item"));
    // A pseudo-terminal keeps its name without the MAC column, and has no access time.
    s.showTime = 1;
    std::string boot = utf8(terminalEntryHtml(*usb, currentAccessDays()));
    EXPECT_NE(std::string::npos, boot.find(" tmplt tlgID=\"BB:BB:BB:BB:BB:BB\">"));
    EXPECT_NE(std::string::npos, boot.find("<img src=\"usb.png\" title=\"usb\" titleid=\"usb\" />"));
    EXPECT_NE(std::string::npos, boot.find("class = \"MAC_item\">Загрузочный USB&nbsp;&nbsp;</div>"));
    EXPECT_NE(std::string::npos, boot.find("<div class=\"accesstime\"></div>"));
}

TEST_F(TerminalsList, TextFromTerminalsCannotChangeThePage) {
    addTerminal(kOffice, {{"host", "a\"><b>x"}, {"version", "1&2"}, {"lastlogin", rectest::utf16le(u"<i>")}});
    terminal* t = loaded(kOffice);
    ASSERT_NE(nullptr, t);
    std::string row = utf8(terminalRowHtml(*t, currentAccessDays()));
    EXPECT_NE(std::string::npos, row.find(">a&quot;&gt;&lt;b&gt;x</div>"));
    EXPECT_NE(std::string::npos, row.find(">&lt;i&gt;</div>"));
    EXPECT_NE(std::string::npos, row.find(">v.1&amp;2&nbsp;&nbsp;</div>"));
}

TEST_F(TerminalsList, LastAccessDaysFollowTheAdministratorsCalendar) {
    useZone("MSK-3");
    addTerminal(kOffice);
    terminal* t = loaded(kOffice);
    ASSERT_NE(nullptr, t);
    // 2026-03-10 07:00 in Moscow is 04:00 UTC; the folder was written at 01:00 Moscow (22:00 UTC the
    // day before): it is "today" for the administrator, though yesterday in UTC.
    accessDays days{20260310, 20260309};
    struct {
        int64_t folderTime;
        const char* expected;
    } cases[] = {
        {1773093600, "Сегодня"},    // 2026-03-10 01:00 MSK
        {1773007200, "Вчера"},      // 2026-03-09 01:00 MSK
        {1772920800, "08.03.2026"}, // 2026-03-08 01:00 MSK
    };
    for (auto& c : cases) {
        setFolderTime(kOffice, c.folderTime);
        EXPECT_EQ(c.expected, utf8(terminalAccessTime(*t, days)));
    }
    // A folder that is gone gives no text and one line in the program log.
    std::filesystem::remove_all(folderOf(kOffice));
    EXPECT_EQ("", utf8(terminalAccessTime(*t, days)));
    ASSERT_FALSE(programLog().empty());
    EXPECT_NE(std::string::npos, programLog().back().find("Unable to open "));
}

TEST_F(TerminalsList, ColumnsMenu) {
    EXPECT_EQ(
        "<li><button type=\"checkbox\" class=\"menu_li\" id=\"showMAC\" checked >MAC - уникальный "
        "ID</button></li>"
        "<li><button type=\"checkbox\" class=\"menu_li\" id=\"showIP\" checked >IP</button></li>"
        "<li><button type=\"checkbox\" class=\"menu_li\" id=\"showHost\" checked >Host</button></li>"
        "<li><button type=\"checkbox\" class=\"menu_li\" id=\"showNote\" checked >Комментарий</button></li>"
        "<li><button type=\"checkbox\" class=\"menu_li\" id=\"showLastlogin\" checked >Последний "
        "логин</button></li>"
        "<li><button type=\"checkbox\" class=\"menu_li\" id=\"showOnline\" checked >В сети</button></li>"
        "<li><button type=\"checkbox\" class=\"menu_li\" id=\"showTime\" checked >Время последнего "
        "обращения</button></li>"
        "<li><button type=\"checkbox\" class=\"menu_li\" id=\"showVersion\" checked >Версия</button></li>"
        "<li>&nbsp;Сортировать:<select id=\"sort_terminals\" style=\"width:16em\">"
        "<option id=\"sort_mac\"  selected >MAC</option><option id=\"sort_ip\" >IP</option>"
        "<option id=\"sort_host\" >Host</option><option id=\"sort_comment\" >Comment</option>"
        "<option id=\"sort_lastlogin\" >Последний логин</option>"
        "<option id=\"sort_time\" >Время последнего обращения</option></select></li>"
        "<li>&nbsp;&nbsp;Показывать:<select id=\"filter_terminals\" style=\"width:16em\">"
        "<option value=\"1\" selected >Все кроме скрытых</option><option value=\"2\">Только Norvex</option>"
        "<option value=\"3\">Только настроенные Norvex (с конфигом)</option>"
        "<option value=\"5\">Все, в том числе скрытые</option></select></li>",
        buildListMenuUtf8());
    currentListSettings.showIP = 0;
    currentListSettings.showHost = 0;
    currentListSettings.sortColumn = 6;
    currentListSettings.filterColumn = 5;
    std::string menu = buildListMenuUtf8();
    EXPECT_NE(std::string::npos, menu.find("id=\"showIP\">IP</button>"));
    EXPECT_EQ(std::string::npos, menu.find("sort_ip"));
    EXPECT_EQ(std::string::npos, menu.find("sort_host"));
    EXPECT_NE(std::string::npos, menu.find("<option id=\"sort_lastlogin\"  selected >"));
    EXPECT_NE(std::string::npos, menu.find("<option value=\"5\" selected >"));
}

TEST_F(TerminalsList, TerminalSeenOnTheNetwork) {
    addTerminal(kOffice, {{"ip", "10.0.0.1"}});
    start();
    // An unknown terminal that announced itself: its folder holds its identity.
    addTerminal("00:1A:2B:3C:4D:00", {{"ip", "10.0.0.9"}, {"host", "new-one"}});
    auto* block = static_cast<uint8_t*>(fdkheap::allocate(6));
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x00};
    std::memcpy(block, mac, 6);
    EXPECT_EQ(1, platform::sendMessage(mainWindowHandle, terminalNotice, 0, LPARAM(block)));
    EXPECT_EQ("00:1A:2B:3C:4D:00 00:1A:2B:3C:4D:01 BB:BB:BB:BB:BB:BB CD:CD:CD:CD:CD:CD 5D:5D:5D:5D:5D:5D",
              listed());
    HELEMENT added = entry("00:1A:2B:3C:4D:00");
    EXPECT_EQ("online", attr(added, "class"));
    EXPECT_EQ("new-one", text(find("option[tlgID='00:1A:2B:3C:4D:00'] div[name='host_item']")));
    // The known one changes its host: its entry is rendered again and moves after the new one by MAC.
    addTerminal(kOffice, {{"host", "renamed"}});
    block = static_cast<uint8_t*>(fdkheap::allocate(6));
    std::memcpy(block, currentTerminal->mac.bytes, 6);
    platform::sendMessage(mainWindowHandle, terminalNotice, 0, LPARAM(block));
    EXPECT_EQ("renamed", text(find("option[tlgID='00:1A:2B:3C:4D:01'] div[name='host_item']")));
    EXPECT_EQ("online", attr(entry(kOffice), "class"));
    // The online marks count down with the minute timer and go after three ticks.
    for (int i = 0; i < 2; ++i)
        terminalsList_onlineTick();
    EXPECT_EQ("online", attr(added, "class"));
    terminalsList_onlineTick();
    EXPECT_EQ("", attr(added, "class"));
    // A notice without its MAC block is an internal error and nothing else.
    platform::sendMessage(mainWindowHandle, terminalNotice, 0, 0);
    EXPECT_FALSE(internalErrors().empty());
    EXPECT_EQ(0, closeAndRun());
}

// A terminal announces itself every half minute: its row keeps its elements while it shows the same,
// so a click on its link that is on its way from a page still finds the link; a change draws it anew.
TEST_F(TerminalsList, AnAnnouncementThatChangesNothingKeepsTheRowsElements) {
    useZone("UTC0");
    addTerminal(kOffice, {{"ip", "10.0.0.1"}, {"host", "office"}, {"version", "6.3.1"}});
    start();
    const char link[] = "option[tlgID='00:1A:2B:3C:4D:01'] a[href='dexlink:10.0.0.1']";
    auto announced = [] {
        auto* block = static_cast<uint8_t*>(fdkheap::allocate(6));
        std::memcpy(block, currentTerminal->mac.bytes, 6);
        return platform::sendMessage(mainWindowHandle, terminalNotice, 0, LPARAM(block));
    };
    ASSERT_TRUE(currentTerminal && find(link));
    elementRef shown(find(link));
    // The first announcement after the list was built, and the next ones.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(1, announced());
        EXPECT_EQ(shown.get(), find(link)) << "the same row was drawn again, announcement " << i;
    }
    // The host changed: the row shows it, with new elements.
    addTerminal(kOffice, {{"host", "renamed"}});
    EXPECT_EQ(1, announced());
    EXPECT_EQ("renamed", text(find("option[tlgID='00:1A:2B:3C:4D:01'] div[name='host_item']")));
    EXPECT_NE(shown.get(), find(link));
    EXPECT_NE(nullptr, find(link));
    // A part written alone leaves the row showing other than the HTML it was last given: the next
    // announcement, whose HTML is that one, puts the part back as its folder has it.
    setFolderTime(kOffice, 1000000000); // 2001-09-09
    EXPECT_EQ(1, announced());
    const char icon[] = "option[tlgID='00:1A:2B:3C:4D:01'] div.platform_img img";
    const char day[] = "option[tlgID='00:1A:2B:3C:4D:01'] div.accesstime";
    const char version[] = "option[tlgID='00:1A:2B:3C:4D:01'] div.version_item";
    auto iconSource = [&] { return attr(find(icon), "src"); };
    auto dayText = [&] { return text(find(day)); };
    auto versionText = [&] { return text(find(version)); };
    const struct {
        const char* part;
        std::function<void()> write; // writes the part alone
        std::function<std::string()> shows;
        std::string written, announced;
    } parts[] = {
        {"platform icon",
         [&] {
             currentTerminal->platform = platformX86;
             terminalsList_updatePlatformImage(currentTerminal, entry(kOffice));
         },
         iconSource, "x86.png", "terminal_for_list.png"},
        {"access times",
         [&] {
             setFolderTime(kOffice, 1100000000); // 2004-11-09
             terminalsList_refreshAccessTimes();
             setFolderTime(kOffice, 1000000000);
         },
         dayText, "09.11.2004", "09.09.2001"},
        // A version chosen on the page, while the folder still names the one before.
        {"version",
         [&] {
             currentTerminal->copyVersionName("7.0");
             terminalsList_updateVersion(currentTerminal, entry(kOffice));
         },
         versionText, "v.7.0", "v.6.3.1\u00a0\u00a0"},
    };
    for (const auto& p : parts) {
        SCOPED_TRACE(p.part);
        p.write();
        ASSERT_EQ(p.written, p.shows());
        EXPECT_EQ(1, announced());
        EXPECT_EQ(p.announced, p.shows());
    }
    EXPECT_EQ(0, closeAndRun());
}

// Choosing a terminal enables its row's links and disables those of the row chosen before, in place:
// the rows show the same as they would drawn anew, so the next announcements of either draw neither
// again, and a click on the chosen row's link on its way is not lost.
TEST_F(TerminalsList, AChosenTerminalsAnnouncementKeepsTheRowsElements) {
    const char kOther[] = "00:1A:2B:3C:4D:02";
    addTerminal(kOffice, {{"ip", "10.0.0.1"}, {"host", "office"}});
    addTerminal(kOther, {{"ip", "10.0.0.2"}, {"host", "lab"}});
    start();
    auto link = [](const char* mac) {
        return std::string("option[tlgID='") + mac + "'] a[href^='dexlink:']";
    };
    auto announced = [](const char* mac) {
        auto* block = static_cast<uint8_t*>(fdkheap::allocate(6));
        MAC m;
        m.macFromTextColonA(mac);
        std::memcpy(block, m.bytes, 6);
        return platform::sendMessage(mainWindowHandle, terminalNotice, 0, LPARAM(block));
    };
    // Each row announced once while the first terminal is the current one: both rows' HTML is known.
    ASSERT_EQ(kOffice, currentMac());
    EXPECT_EQ(1, announced(kOffice));
    EXPECT_EQ(1, announced(kOther));
    for (const char* chosen : {kOther, kOffice, kOther}) {
        SCOPED_TRACE(chosen);
        const char* other = chosen == kOther ? kOffice : kOther;
        std::string css = std::string("option[tlgID='") + chosen + "'] div[name='MAC_item']";
        ASSERT_TRUE(engine::click(find(css.c_str())));
        drain();
        ASSERT_EQ(chosen, currentMac());
        elementRef chosenLink(find(link(chosen).c_str())), otherLink(find(link(other).c_str()));
        ASSERT_TRUE(chosenLink.get() && otherLink.get());
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(1, announced(chosen));
            EXPECT_EQ(1, announced(other));
            EXPECT_EQ(chosenLink.get(), find(link(chosen).c_str()))
                << "the chosen row was drawn again, " << i;
            EXPECT_EQ(otherLink.get(), find(link(other).c_str()))
                << "the row chosen before was drawn again, " << i;
        }
        EXPECT_FALSE(elementState(find(link(chosen).c_str())) & STATE_DISABLED);
        EXPECT_TRUE(elementState(find(link(other).c_str())) & STATE_DISABLED);
    }
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TerminalsList, AnAnnouncementOnTheNetworkReachesTheList) {
    start();
    termsim::announcement a;
    termsim::parseMac("00:1A:2B:3C:4D:07", a.mac);
    a.host = "lab-7";
    a.platform = 1;
    ipFromTextA("127.0.0.7", &a.address);
    termsim::bytes datagram = termsim::buildAnnouncement(a, nullptr);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(779);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(ssize_t(datagram.size()),
              sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to));
    close(fd);
    HELEMENT added = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (added = entry("00:1A:2B:3C:4D:07")) != nullptr; }));
    EXPECT_EQ("lab-7", text(find("option[tlgID='00:1A:2B:3C:4D:07'] div[name='host_item']")));
    EXPECT_EQ("online", attr(added, "class"));
    EXPECT_EQ("lab-7", fdktest::readFile(folderOf("00:1A:2B:3C:4D:07") + "host"));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TerminalsList, TerminalSeenInTheToolsModeGetsNoEntry) {
    addTerminal(kOffice);
    start();
    ASSERT_TRUE(engine::click(find("button#tools")));
    EXPECT_EQ(uiModeTools, mainState.uiMode);
    EXPECT_EQ(nullptr, find("widget#terminals_widget"));
    EXPECT_NE(nullptr, find("widget#utility_widget option#dexlink[utilityID='1']"));
    MAC mac;
    mac.macFromTextColonA("00:1A:2B:3C:4D:0F");
    terminal* t = refreshTerminalByMAC(mac);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(3, t->onlineCountdown);
    ASSERT_TRUE(engine::click(find("button#terminals")));
    EXPECT_NE(nullptr, entry("00:1A:2B:3C:4D:0F"));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TerminalsList, ColumnsMenuClosingSavesAndRebuilds) {
    addTerminal("00:1A:2B:3C:4D:01", {{"host", "b"}});
    addTerminal("00:1A:2B:3C:4D:02", {{"host", "a"}});
    start();
    // Closing the menu without a change neither saves nor rebuilds.
    ASSERT_TRUE(engine::click(find("button#menu_terminals")));
    ASSERT_TRUE(engine::keyDown(mainWindowHandle, 27));
    drain();
    EXPECT_EQ(0xDEADu, userDword("sortColumn"));
    // Sorting by host puts "a" first and stores the settings.
    ASSERT_TRUE(engine::click(find("button#menu_terminals")));
    ASSERT_TRUE(engine::toggle(find("button#showVersion")));
    ASSERT_TRUE(engine::chooseOption(find("option#sort_host")));
    ASSERT_TRUE(engine::keyDown(mainWindowHandle, 27));
    drain();
    EXPECT_EQ(3u, userDword("sortColumn"));
    EXPECT_EQ(0u, userDword("showVersion"));
    EXPECT_EQ("00:1A:2B:3C:4D:02 00:1A:2B:3C:4D:01", listed().substr(0, 35));
    EXPECT_EQ(0, closeAndRun());
}

} // namespace

namespace {

// The minute and hour timers of the main window on the virtual clock.
class ListTimers : public TerminalsList {};

TEST_F(ListTimers, OnlineMarksAndAccessTimesFollowTheClock) {
    useZone("UTC0");
    platform::VirtualClockScope clock;
    addTerminal(kOffice, {{"ip", "10.0.0.1"}});
    start();
    MAC mac;
    mac.macFromTextColonA(kOffice);
    refreshTerminalByMAC(mac);
    EXPECT_EQ("online", attr(entry(kOffice), "class"));
    for (int minute = 1; minute <= 3; ++minute) {
        clock->advance(60000);
        drain();
        EXPECT_EQ(minute < 3 ? "online" : "", attr(entry(kOffice), "class")) << minute;
    }
    // The hourly timer rewrites the last-access texts: a folder written long ago shows its date.
    setFolderTime(kOffice, 1000000000); // 2001-09-09
    clock->advance(3600000);
    drain();
    EXPECT_EQ("09.09.2001", text(find("option[tlgID='00:1A:2B:3C:4D:01'] div.accesstime")));
    EXPECT_EQ(0, closeAndRun());
}

} // namespace

namespace {

// Terminals played by the simulator behind a veth pair, each announcing itself once to the console.
class AnnouncedTerminals : public TerminalsList {
  protected:
    void SetUp() override {
        TerminalsList::SetUp();
        if (IsSkipped()) return;
        peers = std::make_unique<termsim::peerNamespace>("10.77.0.1/24", "10.77.0.2/24");
        ASSERT_TRUE(peers->ok());
        refreshInterfaces(); // this process's earlier consoles had other interfaces
    }
    void TearDown() override {
        peers.reset();
        TerminalsList::TearDown();
    }
    // The simulator plays the terminals of `lines` (its --terminals form); true once each has its entry.
    bool announce(const std::string& lines, const std::vector<const char*>& macs) {
        std::string list = dir.file("simulated");
        fdktest::writeFile(list, lines);
        if (termsim::startSimulator(*peers, std::string(FDK_TOOLS_DIR) + "fdk_terminal_sim", dir.path(),
                                    {"--terminals", list, "--announce-to", "10.77.0.1"}) <= 0)
            return false;
        return pumpUntil([&] {
            bool all = true;
            for (const char* mac : macs)
                all = all && entry(mac);
            return all;
        });
    }
    // The MACs of the registry's shown list, joined by blanks.
    std::string shownOrder() {
        std::string out;
        char text[18];
        for (uint32_t i = 0; i < terminalRegistry.shown.count; ++i)
            out += (out.empty() ? "" : " ") +
                   std::string(terminalRegistry.shown.items[i]->mac.macToTextInto(text, false));
        return out;
    }

    std::unique_ptr<termsim::peerNamespace> peers;
};

// New terminals take their place by their announced address, and so do the ones after them.
TEST_F(AnnouncedTerminals, NewTerminalsTakeTheirPlaceInAListSortedByAddress) {
    addTerminal("00:1A:2B:3C:4D:15", {{"ip", "10.77.0.15"}});
    addTerminal("00:1A:2B:3C:4D:25", {{"ip", "10.77.0.25"}});
    storeUserDword("sortColumn", 2);
    start();
    ASSERT_TRUE(
        announce("00:1A:2B:3C:4D:30 10.77.0.30 t30 1\n00:1A:2B:3C:4D:10 10.77.0.10 t10 1\n"
                 "00:1A:2B:3C:4D:20 10.77.0.20 t20 1\n00:1A:2B:3C:4D:05 10.77.0.5 t05 1\n",
                 {"00:1A:2B:3C:4D:30", "00:1A:2B:3C:4D:10", "00:1A:2B:3C:4D:20", "00:1A:2B:3C:4D:05"}));
    const std::string byAddress = "00:1A:2B:3C:4D:05 00:1A:2B:3C:4D:10 00:1A:2B:3C:4D:15 00:1A:2B:3C:4D:20 "
                                  "00:1A:2B:3C:4D:25 00:1A:2B:3C:4D:30 BB:BB:BB:BB:BB:BB CD:CD:CD:CD:CD:CD "
                                  "5D:5D:5D:5D:5D:5D";
    EXPECT_EQ(byAddress, listed());
    EXPECT_EQ(byAddress, shownOrder());
    EXPECT_EQ(0, closeAndRun());
}

// A login with characters above U+FFFF reaches the list whole.
TEST_F(AnnouncedTerminals, LoginBeyondTheBasicPlaneIsShown) {
    start();
    ASSERT_TRUE(announce("00:1A:2B:3C:4D:07 10.77.0.7 lab-7 1 Анна 😀\n", {"00:1A:2B:3C:4D:07"}));
    EXPECT_EQ("Анна 😀", text(find("option[tlgID='00:1A:2B:3C:4D:07'] div[name='lastlogin_item']")));
    EXPECT_EQ(rectest::utf16le(u"Анна 😀"), fdktest::readFile(folderOf("00:1A:2B:3C:4D:07") + "lastlogin"));
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
