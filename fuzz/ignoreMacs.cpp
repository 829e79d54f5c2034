// The DHCP ignore list's `ignore_macs` text over bytes.
#include "DHCPIgnoreMACs.h"
#include "fuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    ignoreMacList list;
    list.loadMacsFromBytes(data, uint32_t(size));
    return 0;
}
