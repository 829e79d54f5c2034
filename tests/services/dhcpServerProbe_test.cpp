// The probe for other DHCP servers: the DHCPDISCOVER it sends, a real dnsmasq serving DHCP in a second
// namespace, no server at all, replies that are not offers, and a port the probe cannot have.
#include <gtest/gtest.h>

#include <thread>

#include "arpTable.h"
#include "dhcpServerProbe.h"
#include "dnsmasqPeer.h"
#include "netInterfaces.h"
#include "netTestSupport.h"

using namespace nettest;

namespace {

class DhcpProbe : public consoleTest {
  protected:
    std::string text(const char16_t* w) {
        std::string s;
        for (; *w; ++w)
            s += char(*w);
        return s;
    }
};

TEST_F(DhcpProbe, DiscoverMessageLayout) {
    uint8_t m[dhcpDiscoverSize];
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x07};
    buildDhcpDiscover(m, 0x12345678, mac);
    EXPECT_EQ(1, m[0]);
    EXPECT_EQ(1, m[1]);
    EXPECT_EQ(6, m[2]);
    EXPECT_EQ((std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}), std::vector<uint8_t>(m + 4, m + 8));
    EXPECT_EQ(0x80, m[10]);
    EXPECT_EQ(0x07, m[33]);
    const uint8_t options[] = {99, 130, 83, 99, 53, 1,  1,  60, 6,  'n', 'o', 'r', 'v', 'e', 'x', 55,
                               9,  1,   3,  6,  12, 15, 18, 26, 66, 67,  57,  2,   2,   64,  255};
    EXPECT_EQ(std::vector<uint8_t>(options, options + sizeof options),
              std::vector<uint8_t>(m + 236, m + 267));
    for (uint32_t i = 267; i < dhcpDiscoverSize; ++i)
        ASSERT_EQ(0, m[i]) << i;
    // A code already there is not added again; an option that does not fit is refused.
    EXPECT_TRUE(addDhcpOption(m, 53, 1, options));
    EXPECT_EQ(255, m[266]);
    uint8_t big[255] = {};
    EXPECT_TRUE(addDhcpOption(m, 200, 250, big));
    EXPECT_FALSE(addDhcpOption(m, 201, 40, big));
    EXPECT_EQ(1u, internalErrors().size());

    uint8_t offer[300] = {2};
    memcpy(offer + 236, options, 4);
    EXPECT_TRUE(isDhcpOffer(offer, 300));
    EXPECT_TRUE(isDhcpOffer(offer, 240));
    EXPECT_FALSE(isDhcpOffer(offer, 239)); // no room for the cookie
    offer[0] = 1;
    EXPECT_FALSE(isDhcpOffer(offer, 300));
}

TEST_F(DhcpProbe, FindsARealDnsmasq) {
    if (!fdktest::fileExists(fdktest::dnsmasqProgram)) GTEST_SKIP() << "dnsmasq-base is not installed";
    RUN_IN_NAMESPACE([&] {
        peerNamespace peers("10.77.0.1/24", "10.77.0.2/24");
        ASSERT_TRUE(peers.ok());
        std::string log;
        ASSERT_GT(fdktest::startDnsmasq(peers, dir.path(), log), 0) << fdktest::readFile(log);
        fdktest::knowDnsmasqMac();
        findInterfaces();
        char16_t result[1024] = {};
        bool failed = true;
        EXPECT_TRUE(findOtherDhcpServers(result, &failed));
        EXPECT_FALSE(failed);
        EXPECT_EQ("10.77.0.2 (02:DD:00:00:00:02)", text(result));
        EXPECT_TRUE(logged("Found DHCP server 10.77.0.2"));
        EXPECT_TRUE(logged("Sending packet: 548 bytes to 255.255.255.255:67."));
        EXPECT_TRUE(logged("Received 1 valid packets from servers"));
        std::string served = fdktest::readFile(log);
        EXPECT_NE(std::string::npos, served.find("DHCPDISCOVER(" + peers.peerLink + ")")) << served;
        EXPECT_NE(std::string::npos, served.find("vendor class: norvex")) << served;
        platform::setArpSource(nullptr);
    });
}

TEST_F(DhcpProbe, NoServerRepliesThatAreNoOffersAndAPortTaken) {
    RUN_IN_NAMESPACE([&] {
        peerNamespace peers("10.77.0.1/24", "10.77.0.2/24");
        ASSERT_TRUE(peers.ok());
        findInterfaces();
        char16_t result[1024] = u"untouched";
        bool failed = true;
        EXPECT_FALSE(findOtherDhcpServers(result, &failed));
        EXPECT_FALSE(failed);
        EXPECT_EQ("untouched", text(result));
        EXPECT_TRUE(logged("Received 0 valid packets from servers"));

        // A server on the console's own machine answers with a request, a stub and then an offer. Its
        // port is bound before the probe broadcasts, and it waits no longer than a probe could take.
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        timeval patience{30, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_port = htons(67);
        ASSERT_EQ(0, bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at));
        std::thread server([s] {
            uint8_t discover[1024];
            if (recv(s, discover, sizeof discover, 0) != ssize_t(dhcpDiscoverSize)) {
                close(s);
                return;
            }
            sockaddr_in to = {};
            to.sin_family = AF_INET;
            to.sin_port = htons(68);
            to.sin_addr.s_addr = ipOf("10.77.0.255");
            uint8_t reply[300] = {};
            memcpy(reply, discover, sizeof reply);
            sendto(s, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&to), sizeof to); // op 1
            reply[0] = 2;
            sendto(s, reply, 2, 0, reinterpret_cast<sockaddr*>(&to), sizeof to); // too short for a cookie
            sendto(s, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            close(s);
        });
        EXPECT_TRUE(findOtherDhcpServers(result, &failed));
        server.join();
        char mac[macTextSize];
        EXPECT_EQ("10.77.0.1 (" + std::string(macToTextCase(mac, false, interfaceAt(0).mac)) + ")",
                  text(result));
        int invalid = 0;
        for (const std::string& line : programLog())
            invalid += line.find("Received packet not valid answer from dhcp server.") != std::string::npos;
        EXPECT_EQ(2, invalid);

        // Port 68 taken: nothing sent, and the caller learns that the search did not run.
        int squatter = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(68);
        ASSERT_EQ(0, bind(squatter, reinterpret_cast<sockaddr*>(&a), sizeof a));
        EXPECT_FALSE(findOtherDhcpServers(result, &failed));
        EXPECT_TRUE(failed);
        EXPECT_TRUE(logged("ERROR! Port 68 already used by another application."));
        close(squatter);
    });
}

} // namespace
