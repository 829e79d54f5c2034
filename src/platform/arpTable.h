// The neighbour (ARP) table: which hardware address answers for which IPv4 address. Read from
// /proc/net/arp unless a test installs its own rows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Row types as the program knows them.
constexpr uint32_t ARP_TYPE_OTHER = 1;
constexpr uint32_t ARP_TYPE_INVALID = 2; // incomplete: no hardware address known
constexpr uint32_t ARP_TYPE_DYNAMIC = 3;
constexpr uint32_t ARP_TYPE_STATIC = 4;

struct arpRow {
    uint32_t ifIndex;
    uint32_t physAddrLen;
    uint8_t physAddr[8];
    uint32_t addr; // IPv4 in network byte order
    uint32_t type;
};

// The whole table, unsorted; false when it cannot be read.
bool readArpTable(std::vector<arpRow>& rows);

// Test seam: `source` answers readArpTable from now on; an empty one restores the system's table.
using arpSource = std::function<bool(std::vector<arpRow>&)>;
void setArpSource(arpSource source);

// The rows of a /proc/net/arp text (its header line first); lines that do not parse are skipped.
void parseProcArp(const std::string& text, std::vector<arpRow>& rows);

} // namespace platform
