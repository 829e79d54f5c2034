// Routing of log records: service lines to the service logs and, by their bracketed address, to the
// terminals' logs; re-reads; terminals met for the first time; terminal lines by MAC or IPv4.
#include <gtest/gtest.h>

#include <cstring>

#include "arpTable.h"
#include "logRouting.h"
#include "logTestSupport.h"
#include "netInterfaces.h"

using logtest::texts;
using rectest::ipOf;
using rectest::macOf;

namespace {

// Records from the hooks set in the fixture and in RereadLinesAreTakenNotStored, in the order they
// fired. It is a global because those lambdas capture nothing. SetUp clears it for each test.
std::vector<std::string> updates;

// Sets up a log window in terminals mode where every address passes the subnet check and the ARP
// lookup answers from the fixture's `arp` rows, so each test decides what the ARP table knows.
class LogRouting : public logtest::logWindowTest {
  protected:
    void SetUp() override {
        logWindowTest::SetUp();
        updates.clear();
        windowHooks.inTerminalsMode = [] { return true; };
        // Each terminal list update is recorded by the text of the terminal's last MAC byte, e.g.
        // "01" for 00:1A:2B:3C:4D:01.
        windowHooks.terminalsList_updateTerminal = [](terminal* t) {
            updates.push_back(rectest::lastByte(t));
        };
        setIpSubnetCheck([](uint32_t) { return true; });
        // The lambda captures `this`, so rows that arpEntry adds after SetUp are still seen by
        // later lookups.
        platform::setArpSource([this](std::vector<platform::arpRow>& rows) {
            rows = arp;
            return true;
        });
    }
    void TearDown() override {
        platform::setArpSource(nullptr);
        setIpSubnetCheck(nullptr);
        // TerrminalsMetInTheLogsAreCreated sets an interface, so the count goes back to zero for
        // the next test.
        interfaces.count = 0;
        logWindowTest::TearDown();
    }
    void arpEntry(const char* ip, const char* mac) {
        platform::arpRow row{1, 6, {}, ipOf(ip), platform::ARP_TYPE_DYNAMIC};
        memcpy(row.physAddr, macOf(mac).bytes, 6);
        arp.push_back(row);
    }
    // Selectors start at 1 and the array at 0, so the DHCP selector 2 reads serviceLogs[1].
    const logBuffer& dhcpLog() const { return serviceLogs[logSelectorDHCP - 1]; }

    std::vector<platform::arpRow> arp;
};

TEST_F(LogRouting, ServiceLinesReachTheTerminalTheyName) {
    terminal* byIp = add("00:1A:2B:3C:4D:01", ipOf("10.0.0.7"));
    terminal* byMac = add("00:1A:2B:3C:4D:02");
    // `copied` is the line as the terminal gets it: the bracketed address is replaced by the
    // service's name. The ARP table is empty, so an unknown address matches nobody and no terminal
    // is created. Loopback, an all-zero MAC, an over-long bracket, a bracket that is not first or
    // has no end, and an empty bracket reach only the service log.
    struct {
        const char* line;
        terminal* to; // null: the service log only
        const char* copied;
    } cases[] = {
        {"[10.0.0.7] DHCPOFFER", byIp, "[DHCP] DHCPOFFER"},
        {"[00:1a:2b:3c:4d:02] lease", byMac, "[DHCP] lease"},
        {"[10.0.0.8] nobody has it", nullptr, nullptr},
        {"[127.0.0.1] loopback", nullptr, nullptr},
        {"[00:00:00:00:00:00] no terminal", nullptr, nullptr},
        {"[0123456789012345678901234567890] long", nullptr, nullptr},
        {" [10.0.0.7] not at the start", nullptr, nullptr},
        {"[10.0.0.7 no end", nullptr, nullptr},
        {"[] empty", nullptr, nullptr},
    };
    std::vector<std::string> dhcp;
    for (const auto& c : cases) {
        serviceLine(logSourceDHCP, c.line);
        dhcp.push_back(c.line);
    }
    EXPECT_EQ(texts(dhcpLog()), dhcp) << "the service log keeps every line as it came";
    EXPECT_EQ(texts(byIp->log), (std::vector<std::string>{"[DHCP] DHCPOFFER"}));
    EXPECT_EQ(texts(byMac->log), (std::vector<std::string>{"[DHCP] lease"}));
    // The count stays at the two added terminals, so none of the unmatched lines made one.
    EXPECT_EQ(terminalRegistry.all.count, 2u);
    EXPECT_TRUE(internalErrors().empty()) << ::testing::PrintToString(internalErrors());

    // Each service names itself; several lines of one record go together.
    serviceLine(logSourceHTTPS, "[10.0.0.7] GET /config.fdk\nsecond line");
    // In a record of several lines, only the first line has its bracket replaced by the service
    // name. The lines after it are copied as they are.
    EXPECT_EQ(texts(byIp->log),
              (std::vector<std::string>{"[DHCP] DHCPOFFER", "[HTTPS] GET /config.fdk", "second line"}));
}

TEST_F(LogRouting, TerminalsMetInTheLogsAreCreated) {
    terminal* known = add("00:1A:2B:3C:4D:01");
    arpEntry("10.0.0.9", "00:1A:2B:3C:4D:01");
    arpEntry("10.0.0.10", "00:1A:2B:3C:4D:03");
    // One local interface whose MAC is ...:04, which stands for the server's own MAC below.
    interfaces.count = 1;
    memcpy(interfaces.items[0].mac, macOf("00:1A:2B:3C:4D:04").bytes, 6);

    // The ARP table knows the address's MAC: the terminal takes the address.
    serviceLine(logSourceTFTP, "[10.0.0.9] RRQ pxelinux.0");
    EXPECT_EQ(known->ip, ipOf("10.0.0.9"));
    EXPECT_EQ(fdktest::readFile(folderOf("00:1A:2B:3C:4D:01") + "ip"), "10.0.0.9");
    EXPECT_EQ(texts(known->log), (std::vector<std::string>{"[TFTP] RRQ pxelinux.0"}));
    EXPECT_EQ(updates, (std::vector<std::string>{"01"}));

    // An address or MAC nobody has yet: a new terminal with its folder and the line.
    serviceLine(logSourceTFTP, "[10.0.0.10] RRQ boot.cfg");
    serviceLine(logSourceDHCP, "[00:1A:2B:3C:4D:05] DISCOVER");
    serviceLine(logSourceDHCP, "[00:1A:2B:3C:4D:04] DISCOVER from the server itself");
    // The known terminal plus three new ones: one found through ARP, one by MAC, and the server.
    ASSERT_EQ(terminalRegistry.all.count, 4u);
    terminal* fromArp = findTerminalByMac(macOf("00:1A:2B:3C:4D:03"));
    terminal* fromMac = findTerminalByMac(macOf("00:1A:2B:3C:4D:05"));
    terminal* server = findTerminalByMac(macOf("00:1A:2B:3C:4D:04"));
    ASSERT_TRUE(fromArp && fromMac && server);
    EXPECT_EQ(fromArp->ip, ipOf("10.0.0.10"));
    EXPECT_EQ(fdktest::readFile(folderOf("00:1A:2B:3C:4D:03") + "ip"), "10.0.0.10");
    EXPECT_EQ(texts(fromArp->log), (std::vector<std::string>{"[TFTP] RRQ boot.cfg"}));
    EXPECT_EQ(texts(fromMac->log), (std::vector<std::string>{"[DHCP] DISCOVER"}));
    EXPECT_TRUE(fdktest::fileExists(folderOf("00:1A:2B:3C:4D:05")));
    EXPECT_EQ(fromMac->hidden, 0);
    EXPECT_EQ(server->hidden, 1) << "the server's own MAC is not listed";
}

TEST_F(LogRouting, RereadLinesAreTakenNotStored) {
    terminal* known = add("00:1A:2B:3C:4D:01", ipOf("10.0.0.7"));
    currentTerminal = known;
    int panels = 0;
    // The panel hook writes into the same `updates`, so the check below also fixes the order:
    // first the list update, then the panel refill for the current terminal.
    windowHooks.fillTerminalDHCPPanel = [] { updates.push_back("dhcp panel"); };
    // The files exist before the reread line, so the reread loads host "lab-7" from them.
    writeTerminalFile("00:1A:2B:3C:4D:01", "host", "lab-7");
    writeTerminalFile("00:1A:2B:3C:4D:01", "ip", "10.0.0.7");

    serviceLine(logSourceHTTP, "[10.0.0.7] reread");
    EXPECT_STREQ(known->host, "lab-7");
    EXPECT_EQ(updates, (std::vector<std::string>{"01", "dhcp panel"}));
    // An unknown MAC with reread still creates a terminal.
    serviceLine(logSourceDHCP, "[00:1A:2B:3C:4D:09] reread identity");
    EXPECT_NE(findTerminalByMac(macOf("00:1A:2B:3C:4D:09")), nullptr);
    // An unknown address with reread finds no ARP row, so no terminal is made.
    serviceLine(logSourceDHCP, "[10.0.0.99] reread");
    EXPECT_EQ(terminalRegistry.all.count, 2u) << "an unknown address alone makes no terminal";
    // Reread lines are acted on but kept in no service log.
    EXPECT_EQ(dhcpLog().count, 0u);
    EXPECT_EQ(serviceLogs[logSelectorHTTP - 1].count, 0u);

    // Not a reread: the loopback bracket and a line without a bracket are ordinary lines.
    serviceLine(logSourceDHCP, "[127.0.0.1] reread");
    serviceLine(logSourceDHCP, "please ] reread");
    EXPECT_EQ(texts(dhcpLog()), (std::vector<std::string>{"[127.0.0.1] reread", "please ] reread"}));
    (void)panels;
}

TEST_F(LogRouting, TerminalRecords) {
    terminal* known = add("00:1A:2B:3C:4D:01", ipOf("10.0.0.7"));
    // 15 bytes: "hello", the two-byte UTF-8 Я, CRLF, and "second". This gives two lines decoded
    // from UTF-8.
    ASSERT_TRUE(logging_postTerminalLine(known->mac, "hello\xd0\xaf\r\nsecond", 15));
    // The post itself succeeds; only the handling drops the line.
    ASSERT_TRUE(logging_postTerminalLine(macOf("00:1A:2B:3C:4D:02"), "nobody", 6));
    uint32_t ip = ipOf("10.0.0.7");
    // A terminal-source line addressed by IP goes to the terminal with that IP. Its own bracket
    // text is kept, and no service name is put in its place.
    ASSERT_TRUE(postLoggingRecord(newAddressRecord(logSourceTerminal, ip, "[viewer] started", 16)));
    ASSERT_TRUE(postLoggingRecord(newAddressRecord(logSourceTerminal, ipOf("10.0.0.8"), "lost", 4)));
    pump();
    EXPECT_EQ(logtest::lines(known->log),
              (std::vector<std::u16string>{u"helloЯ", u"second", u"[viewer] started"}));
    EXPECT_EQ(terminalRegistry.all.count, 1u) << "a line for an unknown MAC is dropped";
    EXPECT_TRUE(internalErrors().empty()) << ::testing::PrintToString(internalErrors());

    // Records of an unknown kind or source are reported and freed.
    ASSERT_TRUE(postLoggingRecord(newAddressRecord(9, 0, "x", 1)));
    ASSERT_TRUE(postLoggingRecord(newAddressRecord(255, 0, "Log connection closed.", 22)));
    // The first byte of a record is its kind. It is overwritten from 1 to 7, so one of the three
    // reports is for an unknown kind.
    uint8_t* odd = newAddressRecord(2, 0, "y", 1);
    odd[0] = 7;
    ASSERT_TRUE(postLoggingRecord(odd));
    pump();
    EXPECT_EQ(internalErrors().size(), 3u);
}

} // namespace
