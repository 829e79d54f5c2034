// The DHCP address pools of the file "ip_range" in the DHCP data folder: one range a line,
// "first-last" with dotted addresses; one address alone, or 0.0.0.0 on one side, is a range of one.
// Only ranges inside the subnet of an interface the DHCP service serves are kept.
#pragma once

#include <cstdint>
#include <vector>

#include "netInterfaces.h"

struct ipRange {
    uint32_t first; // network order
    uint32_t last;  // not below first as host-order numbers
};
using ipRangeList = std::vector<ipRange>;

// Appends the pools of ip_range in file order; a missing file gives none.
void loadIpRanges(ipRangeList& list);
// Parses one line and appends its range when an interface serves it. True when the line was well
// formed, whether or not it was kept.
bool addIpRange(const char* line, ipRangeList& list);
// The interface of the program-wide bound-socket table whose subnet holds the range, or null.
const netInterface* interfaceOfRange(const ipRange& range);
// A terminal's fixed address must lie in a subnet the DHCP service serves: the check the terminal
// record's setIP asks (the program installs it at start).
bool ipInServedSubnet(uint32_t ip);
