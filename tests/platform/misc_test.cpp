// Random numbers, the ARP table and service control.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <thread>
#include <unistd.h>

#include "arpTable.h"
#include "random.h"
#include "serviceControl.h"

using namespace platform;

namespace {

// The generator's state is kept per thread, so seeding here sets only the test thread's sequence,
// and the same seed always gives the same values.
TEST(Random, RuntimeSequenceAndRangePerThread) {
    seedRandom(1);
    std::vector<int> seq;
    for (int i = 0; i < 5; ++i)
        seq.push_back(nextRandom());
    // Seed 1 must give exactly this sequence, so any change to the generator's arithmetic fails
    // here first.
    EXPECT_EQ(seq, (std::vector<int>{41, 18467, 6334, 26500, 19169}));

    seedRandom(12345);
    EXPECT_EQ(nextRandom(), 7584);
    // low starts at the top of the range and high at zero, so the first draw moves both; over
    // 100000 draws both ends, 0 and RANDOM_MAX, must come up, which shows the range is inclusive.
    int low = RANDOM_MAX, high = 0;
    for (int i = 0; i < 100000; ++i) {
        int r = nextRandom();
        low = std::min(low, r);
        high = std::max(high, r);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, RANDOM_MAX);

    int other = -1;
    // The lambda writes other by reference, so it is read only after join.
    std::thread([&] { other = nextRandom(); }).join(); // a new thread starts at seed 1
    EXPECT_EQ(other, 41);
}

TEST(Arp, ProcTableRowsAndTheInjectedSource) {
    std::vector<arpRow> rows;
    // The header and the garbage line yield no rows, so four data-looking lines give three rows;
    // flags 0x2, 0x0 and 0x6 map to dynamic, invalid and static as checked below.
    parseProcArp("IP address       HW type     Flags       HW address            Mask     Device\n"
                 "192.168.1.1      0x1         0x2         aa:bb:cc:dd:ee:0f     *        lo\n"
                 "192.168.1.7      0x1         0x0         00:00:00:00:00:00     *        lo\n"
                 "10.0.0.3         0x1         0x6         00:1a:2b:3c:4d:5e     *        lo\n"
                 "garbage line\n",
                 rows);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].addr, inet_addr("192.168.1.1"));
    EXPECT_EQ(rows[0].type, ARP_TYPE_DYNAMIC);
    EXPECT_EQ(rows[0].physAddrLen, 6u);
    EXPECT_EQ(rows[0].physAddr[0], 0xAA);
    EXPECT_EQ(rows[0].physAddr[5], 0x0F);
    // The Device column is turned into an interface index rather than kept as text.
    EXPECT_EQ(rows[0].ifIndex, 1u); // lo
    EXPECT_EQ(rows[1].type, ARP_TYPE_INVALID);
    EXPECT_EQ(rows[2].type, ARP_TYPE_STATIC);

    // An injected source replaces the system table; rows holds only the source's row afterwards,
    // so the three parsed rows do not survive the read.
    setArpSource([](std::vector<arpRow>& out) {
        out.push_back(arpRow{2, 6, {1, 2, 3, 4, 5, 6}, inet_addr("10.1.1.1"), ARP_TYPE_DYNAMIC});
        return true;
    });
    ASSERT_TRUE(readArpTable(rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ifIndex, 2u);
    // A null source brings back the system's own table.
    setArpSource(nullptr);
    EXPECT_TRUE(readArpTable(rows)); // the system's table is readable
}

TEST(ServiceControl, ScriptedStatesAndAdministration) {
    scriptedServices fake;
    fake.install("Norvex DHCP", SERVICE_STOPPED, 2);
    setServiceBackend(&fake);

    // These rights go beyond enumerating, so without an administrator the manager refuses them.
    const uint32_t adminRights = SC_MANAGER_QUERY_LOCK_STATUS | SC_MANAGER_MODIFY_BOOT_CONFIG;
    EXPECT_EQ(openServiceManager(adminRights), nullptr);
    scHandle manager = openServiceManager(SC_MANAGER_ENUMERATE_SERVICE);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(openService(manager, "Norvex TFTP", SERVICE_QUERY_STATUS), nullptr);
    // An unknown service name fails with errno set to ENOENT.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(openService(manager, "Norvex DHCP", SERVICE_ALL_ACCESS), nullptr)
        << "starting needs an administrator";

    fake.administrator = true;
    scHandle service = openService(manager, "Norvex DHCP", SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(requestServiceStart(service));
    // A second start request fails while the first is still in effect.
    EXPECT_FALSE(requestServiceStart(service));
    std::vector<uint32_t> states;
    for (int i = 0; i < 4; ++i) {
        uint32_t s = 0;
        ASSERT_TRUE(queryServiceState(service, s));
        states.push_back(s);
    }
    // The scripted service reports start pending twice before running, and stays running on later
    // queries.
    EXPECT_EQ(states, (std::vector<uint32_t>{SERVICE_START_PENDING, SERVICE_START_PENDING, SERVICE_RUNNING,
                                             SERVICE_RUNNING}));
    uint32_t state = 0;
    EXPECT_TRUE(requestServiceStop(service, state));
    EXPECT_EQ(state, SERVICE_STOP_PENDING);
    EXPECT_TRUE(closeServiceHandle(service));
    EXPECT_TRUE(closeServiceHandle(manager));
    // The backend counts open handles, so every handle opened above must be closed exactly once.
    EXPECT_EQ(fake.openHandles, 0);
    setServiceBackend(nullptr);

    // The system's manager: the administrative rights need root.
    scHandle system = openServiceManager(adminRights);
    // On the real system the administrative manager opens exactly when the effective user is root.
    EXPECT_EQ(system != nullptr, geteuid() == 0);
    if (system) {
        EXPECT_TRUE(closeServiceHandle(system));
    }
}

} // namespace
