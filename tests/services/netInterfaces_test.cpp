// The interface table from the kernel's adapters (installed tables, and the kernel of a test
// namespace), the BindIP list from the registry, the addresses to serve and the socket sets.
#include <gtest/gtest.h>

#include <cstring>

#include "bindIPsList.h"
#include "netAdapters.h"
#include "netInterfaces.h"
#include "netTestSupport.h"
#include "socketSet.h"

using namespace nettest;

namespace {

// The test MAC is 02 00 00 00 00 followed by the index byte, so indexes below 256 give distinct
// MACs. A missing gateway is stored as 0.
platform::netAdapter adapter(uint32_t index, const char* name, uint32_t mtu, std::vector<const char*> ips,
                             const char* gateway = nullptr) {
    platform::netAdapter a{};
    a.ifIndex = index;
    a.name = name;
    a.mtu = mtu;
    a.mac[0] = 0x02;
    a.mac[5] = uint8_t(index);
    for (const char* ip : ips)
        a.addresses.push_back(ipOf(ip));
    a.gateway = gateway ? ipOf(gateway) : 0;
    return a;
}

// The fixture feeds the platform its adapters and rows vectors, so each test sets them before it
// builds or refreshes the table.
class Interfaces : public consoleTest {
  protected:
    void SetUp() override {
        consoleTest::SetUp();
        // The lambda copies adapters on every call, so changing the vector between two calls
        // changes what the next read sees.
        platform::setNetAdapterSource([this](std::vector<platform::netAdapter>& out) {
            out = adapters;
            return true;
        });
        platform::setAddressTableSource([this](std::vector<platform::addressRow>& out) {
            out = rows;
            return true;
        });
        // The global table and the bind list are reset so that nothing carries over from an
        // earlier test.
        interfaces.count = 0;
        bindAddresses.clear();
    }
    void TearDown() override {
        // The sources are removed before the fixture goes, because the lambdas capture this.
        platform::setNetAdapterSource(nullptr);
        platform::setAddressTableSource(nullptr);
        interfaces.count = 0;
        bindAddresses.clear();
        consoleTest::TearDown();
    }
    // BindIP is written as a single string value; the multi-string form is set directly in its own
    // test.
    void setBindIP(const std::string& value) {
        platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
        platform::regSetString(key, "BindIP", value.c_str());
        platform::regCloseKey(key);
    }
    std::vector<std::string> served() {
        localIpList ips;
        listLocalIps(ips);
        std::vector<std::string> out;
        char text[16];
        for (uint32_t i = 0; i < ips.count; ++i)
            out.push_back(inet_ntop(AF_INET, &ips.items[i], text, sizeof text));
        return out;
    }
    std::vector<platform::netAdapter> adapters;
    std::vector<platform::addressRow> rows;
};

TEST_F(Interfaces, TableKeepsUsableAddressesWithTheirMasksAndGateways) {
    adapters = {adapter(1, "lo", 65536, {"127.0.0.1"}),
                adapter(2, "eth0", 1500, {"192.168.1.5", "192.168.1.6", "169.254.3.4"}, "192.168.1.1"),
                adapter(3, "eth1", 9000, {"10.0.0.2"}, "172.16.0.1"), adapter(4, "down", 0, {"10.9.0.1"}),
                adapter(5, "wan", 1400, {"172.20.0.9"})};
    rows = {{ipOf("192.168.1.5"), ipOf("255.255.255.0"), 2}, {ipOf("10.0.0.2"), ipOf("255.0.0.0"), 3}};
    buildInterfaceTable(interfaces);
    ASSERT_EQ(4u, interfaceCount());
    const netInterface& first = interfaceAt(0);
    EXPECT_EQ(ipOf("192.168.1.5"), first.ip);
    EXPECT_EQ(ipOf("255.255.255.0"), first.mask);
    EXPECT_EQ(ipOf("192.168.1.1"), first.gateway);
    EXPECT_EQ(1500, first.mtu);
    EXPECT_EQ(std::u16string(u"eth0"), std::u16string(first.adapterName));
    EXPECT_EQ(ipOf("255.255.255.0"), interfaceAt(1).mask); // not in the address table: /24
    EXPECT_EQ(ipOf("10.0.0.2"), interfaceAt(2).gateway);   // its gateway lies outside its subnet
    EXPECT_EQ(ipOf("172.20.0.9"), interfaceAt(3).gateway); // no gateway at all
    // The mtu-0 adapter's address is not in the table, so looking it up gives nullptr.
    EXPECT_EQ(nullptr, interfaceByIp(ipOf("10.9.0.1")));

    // One address per adapter; the skipped one is logged.
    EXPECT_EQ((std::vector<std::string>{"192.168.1.5", "10.0.0.2", "172.20.0.9"}), served());
    EXPECT_TRUE(logged("Skip IP 192.168.1.6. On adapter eth0 already used IP 192.168.1.5."));

    // Index 4 equals the count of four, one past the last entry.
    EXPECT_EQ(0u, interfaceAt(4).ip); // out of range: an internal error and zeros
    EXPECT_EQ(1u, internalErrors().size());
}

TEST_F(Interfaces, BindIPChoosesTheAddressesToServe) {
    adapters = {adapter(2, "eth0", 1500, {"192.168.1.5", "192.168.1.6"}),
                adapter(3, "eth1", 1500, {"10.0.0.1"})};
    buildInterfaceTable(interfaces);
    setBindIP("192.168.1.6");
    bindAddresses.load();
    // With a single address in the list, only that address is served or bindable, even though it
    // is eth0's second address.
    EXPECT_EQ(std::vector<std::string>{"192.168.1.6"}, served());
    EXPECT_TRUE(isBindableIp(ipOf("192.168.1.6")));
    EXPECT_FALSE(isBindableIp(ipOf("192.168.1.5")));

    setBindIP("10.0.0.1\r\n192.168.1.5");
    bindAddresses.load();
    EXPECT_EQ(2u, bindAddresses.size());
    // The served order follows the interface table, with eth0 before eth1, not the order of the
    // BindIP list.
    EXPECT_EQ((std::vector<std::string>{"192.168.1.5", "10.0.0.1"}), served());

    setBindIP("10.0.0.1\nbad line\n10.0.0.2");
    bindAddresses.load();
    EXPECT_EQ(1u, bindAddresses.size());
    EXPECT_TRUE(logged("Incorrect line in BindIP list: bad line\n10.0.0.2."));

    platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
    platform::regSetMultiString(key, "BindIP", {"10.0.0.1", "10.0.0.3"});
    platform::regCloseKey(key);
    bindAddresses.load();
    // A multi-string value is accepted too, and its order is kept: entry 1 is 10.0.0.3.
    EXPECT_EQ(2u, bindAddresses.size());
    EXPECT_EQ(ipOf("10.0.0.3"), bindAddresses.at(1));

    setBindIP(std::string(300, '1'));
    bindAddresses.load();
    EXPECT_EQ(0u, bindAddresses.size());
    EXPECT_TRUE(logged("No BindIP key found in registry."));
    // With an empty list every private address is bindable.
    for (auto [ip, bindable] : std::vector<std::pair<const char*, bool>>{{"10.1.2.3", true},
                                                                         {"172.31.255.1", true},
                                                                         {"172.32.0.1", false},
                                                                         {"192.168.0.1", true},
                                                                         {"8.8.8.8", false}})
        EXPECT_EQ(bindable, isBindableIp(ipOf(ip))) << ip;
}

TEST_F(Interfaces, RefreshKeepsThePlacesOfAddressesThatStay) {
    adapters = {adapter(2, "eth0", 1500, {"192.168.1.5"}), adapter(3, "eth1", 1500, {"10.0.0.1"}),
                adapter(4, "eth2", 1500, {"10.1.0.1"})};
    buildInterfaceTable(interfaces);
    // In the new set eth1 is gone, eth3 is new, eth2's mtu has changed, and the adapters come in
    // another order.
    adapters = {adapter(4, "eth2", 1400, {"10.1.0.1"}), adapter(5, "eth3", 1500, {"10.2.0.1"}),
                adapter(2, "eth0", 1500, {"192.168.1.5"})};
    EXPECT_TRUE(refreshInterfaces());
    ASSERT_EQ(3u, interfaceCount());
    EXPECT_EQ(ipOf("192.168.1.5"), interfaceAt(0).ip);
    EXPECT_EQ(ipOf("10.1.0.1"), interfaceAt(1).ip);
    // The entry that stays takes its adapter's new mtu.
    EXPECT_EQ(1400, interfaceAt(1).mtu);
    EXPECT_EQ(ipOf("10.2.0.1"), interfaceAt(2).ip);
    EXPECT_TRUE(logged("Delete old interface IP=10.0.0.1, not found in Windows."));
    EXPECT_TRUE(logged("Added new interface IP=10.2.0.1, found in Windows."));
    // A second refresh over the same adapters finds nothing that changed and returns false.
    EXPECT_FALSE(refreshInterfaces());
}

// The kernel of a namespace the test made.
class KernelInterfaces : public consoleTest {};

TEST_F(KernelInterfaces, TableOfANamespaceAndItsSocketSets) {
    RUN_IN_NAMESPACE([&] {
        peerNamespace peers("10.77.0.1/24", "10.77.0.2/24");
        ASSERT_TRUE(peers.ok());
        // A second address on the same link makes two interfaces, since loopback is left out.
        ASSERT_EQ(0, system(("ip addr add 10.77.0.9/24 dev " + peers.consoleLink).c_str()));
        findInterfaces();
        ASSERT_EQ(2u, interfaceCount()); // loopback is never there
        EXPECT_EQ(ipOf("10.77.0.1"), interfaceAt(0).ip);
        EXPECT_EQ(ipOf("255.255.255.0"), interfaceAt(0).mask);
        // The default route has no gateway, so the gateway is the interface's own address.
        EXPECT_EQ(ipOf("10.77.0.1"), interfaceAt(0).gateway); // a default route without a gateway
        EXPECT_EQ(1500, interfaceAt(0).mtu);
        EXPECT_EQ(std::u16string(peers.consoleLink.begin(), peers.consoleLink.end()),
                  std::u16string(interfaceAt(0).adapterName));
        EXPECT_TRUE(logged("Found interface 10.77.0.1/255.255.255.0 mtu 1500 mac "));

        // One socket per served address, hearing broadcasts on its interface.
        socketSet set(6868, 6869);
        // One socket is bound for each of the two served addresses, both on port 6868.
        ASSERT_TRUE(set.bindLocalIps());
        ASSERT_EQ(2u, set.count());
        EXPECT_TRUE(logged("Bind at 10.77.0.1:6868."));
        // From the peer's namespace, one broadcast datagram is sent to port 6868.
        ASSERT_EQ(0, peers.run("timeout 30 /usr/bin/python3 -c \"import socket;s=socket.socket(2,2);"
                               "s.setsockopt(1,6,1);s.sendto(b'x',('255.255.255.255',6868))\""));
        pollfd fds[socketSet::pollCapacity];
        uint32_t n = 0;
        set.addToPollSet(fds, n);
        // Adding the set a second time leaves n at 2.
        set.addToPollSet(fds, n); // no socket twice
        EXPECT_EQ(2u, n);
        EXPECT_EQ(1, poll(fds, n, int(fdktest::arrival.count())));
        EXPECT_TRUE(set.isReadable(0, fds, n));
        EXPECT_FALSE(set.isReadable(1, fds, n));

        // A port already taken: the advice lines, an internal error and false.
        int squatter = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(6870);
        // The squatter binds port 6870 on any address before the set tries it.
        ASSERT_EQ(0, bind(squatter, reinterpret_cast<sockaddr*>(&a), sizeof a));
        socketSet busy(6870, 0);
        EXPECT_FALSE(busy.bindLocalIps());
        // The entry that failed keeps -1 as its socket.
        EXPECT_EQ(-1, busy.entryAt(0).sock);
        EXPECT_TRUE(logged("ERROR! Port 6870 already used by another application."));
        EXPECT_TRUE(logged("netstat -abnp udp"));
        close(squatter);
    });
}

} // namespace
