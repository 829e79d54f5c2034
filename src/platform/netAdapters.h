// The machine's network adapters and their IPv4 addresses, as the kernel of the calling thread's
// network namespace reports them: names, indexes, hardware addresses and MTUs from getifaddrs and
// SIOCGIFMTU, masks with the addresses, and each adapter's default gateway from the routing table.
// Tests either read the namespace they made or install tables of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct netAdapter {
    uint32_t ifIndex;
    uint32_t mtu;
    uint8_t mac[8]; // the first 6 bytes are the hardware address (0 when it has none)
    std::string name;
    uint32_t gateway;                // its default route's gateway, network order; 0 for none
    std::vector<uint32_t> addresses; // its IPv4 addresses in network order, in the kernel's order
};

struct addressRow {
    uint32_t address; // network order
    uint32_t mask;    // network order
    uint32_t ifIndex;
};

// Adapters in index order, each with its addresses; false (errno set) when the kernel cannot be asked.
bool readNetAdapters(std::vector<netAdapter>& out);
// Every IPv4 address with its mask.
bool readAddressTable(std::vector<addressRow>& out);

// Test seams: installed sources answer the reads from now on; empty ones restore the kernel's.
using netAdapterSource = std::function<bool(std::vector<netAdapter>&)>;
using addressTableSource = std::function<bool(std::vector<addressRow>&)>;
void setNetAdapterSource(netAdapterSource source);
void setAddressTableSource(addressTableSource source);

// The default gateways of a /proc/net/route text: interface name -> the gateway of its default route of
// the lowest metric (network order). Routes to other networks name no default gateway.
std::vector<std::pair<std::string, uint32_t>> parseRouteGateways(const std::string& text);

} // namespace platform
