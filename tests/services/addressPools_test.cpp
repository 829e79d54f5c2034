// Address pools ("ip_range") and the routers' files of the DHCP data folder, with their load rules.
#include <gtest/gtest.h>

#include <filesystem>

#include "ipRanges.h"
#include "netAdapters.h"
#include "netTestSupport.h"
#include "routers.h"
#include "socketSet.h"
#include "terminal.h"

using namespace nettest;

namespace {

class AddressPools : public consoleTest {
  protected:
    void SetUp() override {
        consoleTest::SetUp();
        // `lab` starts as a copy of `eth`, so it keeps the same MTU and only changes its index,
        // name, address and gateway.
        platform::setNetAdapterSource([](std::vector<platform::netAdapter>& out) {
            platform::netAdapter eth{};
            eth.ifIndex = 2;
            eth.name = "eth0";
            eth.mtu = 1500;
            eth.addresses = {ipOf("192.168.1.1")};
            eth.gateway = ipOf("192.168.1.254");
            platform::netAdapter lab = eth;
            lab.ifIndex = 3;
            lab.name = "eth1";
            lab.addresses = {ipOf("10.0.0.1")};
            lab.gateway = 0;
            out = {eth, lab};
            return true;
        });
        // Each row ties an address to its mask and to the ifIndex of the matching adapter.
        platform::setAddressTableSource([](std::vector<platform::addressRow>& out) {
            out = {{ipOf("192.168.1.1"), ipOf("255.255.255.0"), 2},
                   {ipOf("10.0.0.1"), ipOf("255.255.255.0"), 3}};
            return true;
        });
        // The table is built only after both sources are installed, since it reads from them.
        buildInterfaceTable(interfaces);
        interfaceSockets.clear();
        interfaceSockets.appendUnbound(ipOf("192.168.1.1"));
        interfaceSockets.appendUnbound(ipOf("10.0.0.1"));
        // Router entries left by earlier tests are dropped, so the entry counts below start from
        // zero.
        forgetRouters();
        // Other tests install a check of their own, or none.
        setIpSubnetCheck(ipInServedSubnet);
    }
    // The sources and table are reset so that later tests do not see these adapters.
    void TearDown() override {
        platform::setNetAdapterSource(nullptr);
        platform::setAddressTableSource(nullptr);
        interfaces.count = 0;
        interfaceSockets.clear();
        consoleTest::TearDown();
    }
    std::vector<std::pair<std::string, std::string>> load() {
        ipRangeList list;
        loadIpRanges(list);
        std::vector<std::pair<std::string, std::string>> out;
        char a[16], b[16];
        for (const ipRange& r : list)
            out.emplace_back(inet_ntop(AF_INET, &r.first, a, sizeof a),
                             inet_ntop(AF_INET, &r.last, b, sizeof b));
        return out;
    }
    std::string dhcp(const std::string& name) { return data + "dhcp/" + name; }
};

TEST_F(AddressPools, RangesOfTheServedSubnetsAreKept) {
    fdktest::writeFile(dhcp("ip_range"), "192.168.1.100-192.168.1.199\n"
                                         "# a comment\n"
                                         "10.0.0.50\n"
                                         "10.0.0.60-0.0.0.0\n"
                                         "0.0.0.0-10.0.0.70\n"
                                         "10.0.0.90-10.0.0.80\n"
                                         "192.168.1.10-192.168.2.10\n"
                                         "172.16.0.1-172.16.0.9\n"
                                         "garbage\n"
                                         "10.0.0.100--10.0.0.110\n");
    // Kept ranges come out in file order.
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"192.168.1.100", "192.168.1.199"},
                                                                {"10.0.0.50", "10.0.0.50"},
                                                                {"10.0.0.60", "10.0.0.60"},
                                                                {"10.0.0.70", "10.0.0.70"},
                                                                {"10.0.0.100", "10.0.0.110"}}),
              load());
    EXPECT_TRUE(logged("sysiprange: Error in IP range line: '10.0.0.90-10.0.0.80'."));
    EXPECT_TRUE(logged("sysiprange: Error in IP range line: 'garbage'."));
    EXPECT_TRUE(logged(
        "WARNING! sysiprange: Range '192.168.1.10-192.168.2.10' contains IPs is from different subnets."));

    ipRangeList list;
    // Both ends zero is refused, and so is any part longer than 63 characters.
    EXPECT_FALSE(addIpRange("0.0.0.0-0.0.0.0", list));
    EXPECT_FALSE(addIpRange((std::string(64, '1') + "-10.0.0.1").c_str(), list)); // a part over 63
    EXPECT_TRUE(list.empty());

    // Without bound-socket entries no range is kept, and no fixed address is in a served subnet.
    interfaceSockets.clear();
    EXPECT_TRUE(load().empty());
    terminal t(macOf("00:1A:2B:00:00:01"));
    EXPECT_EQ(3, t.setIP(ipOf("10.0.0.5"), false));
    interfaceSockets.appendUnbound(ipOf("10.0.0.1"));
    EXPECT_EQ(0, t.setIP(ipOf("10.0.0.5"), false));
}

TEST_F(AddressPools, RouterFilesAreLoadedRepairedAndWritten) {
    fdktest::writeFile(dhcp("router_10.0.0.1"), "10.0.0.254");
    fdktest::writeFile(dhcp("router_192.168.1.1"), "192.168.1.254"); // the gateway itself
    fdktest::writeFile(dhcp("router_10.5.0.1"), "0.0.0.0");
    fdktest::writeFile(dhcp("router_10.6.0.1"), "not an address");
    fdktest::writeFile(dhcp("router_notes"), "10.0.0.1");
    // These lookups read the folder, which is why the file checks come after them.
    EXPECT_EQ(ipOf("10.0.0.254"), routerOfInterface(*interfaceByIp(ipOf("10.0.0.1"))));
    EXPECT_EQ(ipOf("192.168.1.254"), routerOfInterface(*interfaceByIp(ipOf("192.168.1.1"))));
    EXPECT_FALSE(fdktest::fileExists(dhcp("router_192.168.1.1")));
    EXPECT_FALSE(fdktest::fileExists(dhcp("router_10.5.0.1")));
    EXPECT_FALSE(fdktest::fileExists(dhcp("router_10.6.0.1")));
    EXPECT_TRUE(fdktest::fileExists(dhcp("router_notes")));

    // Set twice: one entry, the file holds the last one.
    EXPECT_TRUE(setRouterOfInterface(ipOf("192.168.1.1"), ipOf("255.255.255.0"), ipOf("192.168.1.2")));
    EXPECT_TRUE(setRouterOfInterface(ipOf("192.168.1.1"), ipOf("255.255.255.0"), ipOf("192.168.1.3")));
    EXPECT_EQ("192.168.1.3", fdktest::readFile(dhcp("router_192.168.1.1")));
    EXPECT_EQ(2u, routers.entries.count);
    EXPECT_FALSE(setRouterOfInterface(ipOf("192.168.1.1"), ipOf("255.255.255.0"), ipOf("10.0.0.1")));
    EXPECT_EQ("192.168.1.3", fdktest::readFile(dhcp("router_192.168.1.1")));

    // The interface's own address, or 0, clears.
    EXPECT_TRUE(setRouterOfInterface(ipOf("192.168.1.1"), ipOf("255.255.255.0"), ipOf("192.168.1.1")));
    EXPECT_FALSE(fdktest::fileExists(dhcp("router_192.168.1.1")));
    // Once cleared, the interface falls back to its adapter's gateway.
    EXPECT_EQ(ipOf("192.168.1.254"), routerOfInterface(*interfaceByIp(ipOf("192.168.1.1"))));
    EXPECT_TRUE(setRouterOfInterface(ipOf("10.0.0.1"), ipOf("255.255.255.0"), 0));
    EXPECT_FALSE(fdktest::fileExists(dhcp("router_10.0.0.1")));
    EXPECT_EQ(0u, routers.entries.count);
    EXPECT_TRUE(internalErrors().empty());
}

} // namespace
