// The ARP table: rows read from the system's table and from an injected source.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "arpTable.h"

using namespace platform;

namespace {

TEST(Arp, ProcTableRowsAndTheInjectedSource) {
    std::vector<arpRow> rows;
    // The header and the line that does not parse give no row, so five lines yield three.
    parseProcArp("IP address       HW type     Flags       HW address            Mask     Device\n"
                 "192.168.1.1      0x1         0x2         aa:bb:cc:dd:ee:0f     *        lo\n"
                 "192.168.1.7      0x1         0x0         00:00:00:00:00:00     *        lo\n"
                 "10.0.0.3         0x1         0x6         00:1a:2b:3c:4d:5e     *        lo\n"
                 "garbage line\n",
                 rows);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].addr, inet_addr("192.168.1.1"));
    // Per the expectations, flags 0x2 read as dynamic, 0x0 as invalid and 0x6 as static.
    EXPECT_EQ(rows[0].type, ARP_TYPE_DYNAMIC);
    EXPECT_EQ(rows[0].physAddrLen, 6u);
    EXPECT_EQ(rows[0].physAddr[0], 0xAA);
    EXPECT_EQ(rows[0].physAddr[5], 0x0F);
    EXPECT_EQ(rows[0].ifIndex, 1u); // lo
    EXPECT_EQ(rows[1].type, ARP_TYPE_INVALID);
    EXPECT_EQ(rows[2].type, ARP_TYPE_STATIC);

    // While a source is set, readArpTable takes its rows; the vector ends with one row, not four,
    // so it is refilled rather than appended to.
    setArpSource([](std::vector<arpRow>& out) {
        out.push_back(arpRow{2, 6, {1, 2, 3, 4, 5, 6}, inet_addr("10.1.1.1"), ARP_TYPE_DYNAMIC});
        return true;
    });
    ASSERT_TRUE(readArpTable(rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ifIndex, 2u);
    // Null puts the system's table back as the source.
    setArpSource(nullptr);
    EXPECT_TRUE(readArpTable(rows)); // the system's table is readable
}

} // namespace
