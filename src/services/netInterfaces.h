// The server's own IPv4 interfaces: one record per local address, read from the kernel at start and
// merged again on demand, and the choice of addresses the boot services and probes work on.
#pragma once

#include <cstdint>

#include "nvvector.h"

struct netInterface {
    uint32_t ip;               // network order
    uint32_t mask;             // 255.255.255.0 until the address table has been read
    uint16_t mtu;              // low 16 bits
    uint8_t mac[6];            // the adapter's hardware address
    char16_t adapterName[128]; // at most 127 units
    uint32_t gateway;          // the adapter's first gateway when inside the subnet, else ip
    uint32_t ifIndex;
};

constexpr uint32_t interfaceTableCapacity = 256;
using interfaceTable = nvvector<netInterface, interfaceTableCapacity>;
// Addresses chosen to serve on, in table order.
using localIpList = nvvector<uint32_t, interfaceTableCapacity>;

// The program-wide table.
extern interfaceTable interfaces;

// At the first call only: builds the table and logs one line a record.
void findInterfaces();
// Empties `table` and fills it from the kernel.
void buildInterfaceTable(interfaceTable& table);
// Merges a fresh table into the program-wide one, keeping the places of addresses that stay; true
// when an address was removed or added.
bool refreshInterfaces();
uint32_t interfaceCount();
// A bad index is an internal error and gives a record of zeros.
const netInterface& interfaceAt(uint32_t index);
const netInterface* interfaceByIp(uint32_t ip);
// The table's addresses to serve on: those of the BindIP list when it has any, else all; only the
// first address of each adapter.
void listLocalIps(localIpList& out);
// False when an address in `chosen` belongs to an adapter of the same name (logged).
bool firstIpOfAdapter(const netInterface& record, const localIpList& chosen);
// The subnet test of a record: address AND mask.
inline bool inSubnetOf(const netInterface& record, uint32_t ip) {
    return (ip & record.mask) == (record.ip & record.mask);
}
