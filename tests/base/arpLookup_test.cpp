/*
 * Checks the ARP lookups in both directions. The fixture installs a table as the platform's ARP
 * source and removes it after each test. findIpOfMac needs exactly one usable row for the MAC,
 * while findMacOfIp takes the first usable row for the address.
 */
#include "arpLookup.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <vector>

#include "arpTable.h"
#include "testsupport.h"

namespace {

class ArpLookups : public fdktest::LoggedTest {
  protected:
    void TearDown() override {
        // The source is cleared before the base teardown, so one test's rows cannot reach the next
        // test.
        platform::setArpSource(nullptr);
        LoggedTest::TearDown();
    }
    static void table(std::vector<platform::arpRow> rows) {
        platform::setArpSource([rows](std::vector<platform::arpRow>& out) {
            out = rows;
            return true;
        });
    }
    static platform::arpRow row(const char* ip, std::vector<uint8_t> mac,
                                uint32_t type = platform::ARP_TYPE_DYNAMIC) {
        // inet_addr gives the address in network byte order, and the MAC length is taken from the
        // vector's size.
        platform::arpRow r{1, uint32_t(mac.size()), {}, inet_addr(ip), type};
        std::copy(mac.begin(), mac.end(), r.physAddr);
        return r;
    }
};

TEST_F(ArpLookups, IpOfMac) {
    MAC mac;
    ASSERT_TRUE(mac.macFromTextA("00:1a:2b:3c:4d:5e", ':'));
    std::vector<uint8_t> bytes(mac.bytes, mac.bytes + 6);
    table({row("10.0.0.9", bytes, platform::ARP_TYPE_INVALID), row("10.0.0.2", {1, 2, 3, 4, 5, 6}),
           row("10.0.0.3", bytes)});
    uint32_t ip = 1;
    EXPECT_TRUE(findIpOfMac(mac, &ip));
    EXPECT_EQ(ip, inet_addr("10.0.0.3"));
    auto log = programLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("] Search in ARP table for MAC 00:1A:2B:3C:4D:5E"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("] Found in ARP table for IP 10.0.0.3"), std::string::npos) << log[1];

    table({row("10.0.0.3", bytes), row("10.0.0.4", bytes)});
    // Two dynamic rows with the same MAC make the lookup fail.
    EXPECT_FALSE(findIpOfMac(mac, &ip)) << "ambiguous";
    table({});
    EXPECT_FALSE(findIpOfMac(mac, &ip));
    EXPECT_EQ(ip, 0u);
    EXPECT_FALSE(findIpOfMac(mac, nullptr));
    EXPECT_EQ(internalErrors(), std::vector<std::string>{"misc3:364"});
}

TEST_F(ArpLookups, MacOfIp) {
    table({row("10.0.0.5", {0, 0, 0, 0, 0, 0}), row("10.0.0.5", {0x44, 0x44, 0x44, 0x44, 0x44, 0x44}),
           row("10.0.0.5", {1, 2, 3, 4, 5, 6}, platform::ARP_TYPE_INVALID),
           row("10.0.0.6", {9, 9, 9, 9, 9, 9}), row("10.0.0.5", {0xAA, 2, 3, 4, 5, 6}),
           row("10.0.0.5", {0xBB, 2, 3, 4, 5, 6})});
    MAC mac;
    EXPECT_TRUE(findMacOfIp(&mac, inet_addr("10.0.0.5")));
    char text[18];
    EXPECT_STREQ(mac.macToTextInto(text, false), "AA:02:03:04:05:06");
    EXPECT_FALSE(findMacOfIp(&mac, inet_addr("10.0.0.7")));
    EXPECT_FALSE(findMacOfIp(&mac, 0));
    // One internal-error record is expected after these two failed lookups.
    EXPECT_EQ(internalErrors(), std::vector<std::string>{"misc3:432"});
}

} // namespace
