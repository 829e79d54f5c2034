// The DHCP server search page against a real dnsmasq serving DHCP in a second network namespace joined
// to the console's: the server found and listed, then a search that finds nothing.
#include <unistd.h>

#include "arpTable.h"
#include "simulatorNetwork.h"
#include "toolsTest.h"

namespace {

using toolstest::toolsTest;

class DhcpSearch : public toolsTest {};

TEST_F(DhcpSearch, FindsARealDnsmasq) {
    if (!fdktest::fileExists("/usr/sbin/dnsmasq")) GTEST_SKIP() << "dnsmasq-base is not installed";
    termsim::peerNamespace peers("10.77.0.1/24", "10.77.0.2/24");
    ASSERT_TRUE(peers.ok());
    std::string log = dir.file("dnsmasq.log");
    pid_t server =
        peers.start({"/usr/sbin/dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--port=0", "-u", "root",
                     "--interface=" + peers.peerLink, "--bind-interfaces",
                     "--dhcp-range=10.77.0.100,10.77.0.150,255.255.255.0,1h",
                     "--dhcp-leasefile=" + dir.file("leases"), "--log-dhcp", "--log-facility=" + log});
    bool listening = false;
    for (int i = 0; i < 500 && !listening; ++i, usleep(10000))
        listening = fdktest::readFile(log).find("DHCP, IP range") != std::string::npos;
    ASSERT_TRUE(listening) << fdktest::readFile(log);
    // The server's MAC as the neighbour table would have it.
    platform::setArpSource([](std::vector<platform::arpRow>& rows) {
        platform::arpRow row{};
        row.addr = rectest::ipOf("10.77.0.2");
        row.physAddrLen = 6;
        const uint8_t mac[6] = {0x02, 0xDD, 0, 0, 0, 0x02};
        memcpy(row.physAddr, mac, 6);
        row.type = platform::ARP_TYPE_DYNAMIC;
        rows.push_back(row);
        return true;
    });
    startOn("seconddhcp");
    EXPECT_EQ("", textOf("p#result"));
    EXPECT_TRUE(click("button#startSearch"));
    EXPECT_EQ("Найдены DHCP-сервера:", textOf("p#result")); // its closing blank is not text
    EXPECT_EQ("10.77.0.2 (02:DD:00:00:00:02)", textOf("plaintext#text_result"));
    EXPECT_NE(std::string::npos, fdktest::readFile(log).find("DHCPDISCOVER(" + peers.peerLink + ")"));
    std::vector<platform::cursorKind> cursors = desk.cursorChanges();
    ASSERT_FALSE(cursors.empty());
    EXPECT_EQ(platform::cursorKind::wait, cursors.front());
    EXPECT_EQ(platform::cursorKind::arrow, cursors.back());

    // Nothing answers: only the result line changes; the earlier list stays.
    peers.stopStarted(server);
    EXPECT_TRUE(click("button#startSearch"));
    EXPECT_EQ("В сети не обнаружены DHCP-сервера.", textOf("p#result"));
    EXPECT_EQ("10.77.0.2 (02:DD:00:00:00:02)", textOf("plaintext#text_result"));
    platform::setArpSource(nullptr);
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
