// The test of a datagram received by the probe for other DHCP servers: a BOOTREPLY with the cookie.
#include "dhcpServerProbe.h"
#include "fuzzCommon.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0; // the probe's receive buffer
    std::vector<uint8_t> datagram(data, data + size);
    isDhcpOffer(datagram.data(), uint32_t(datagram.size()));
    return 0;
}
