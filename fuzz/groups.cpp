// default.fdk of the everyone folder over bytes: the group table is refilled from each input.
#include "groups.h"
#include "fuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    groups::loadFromBytes(data, uint32_t(size));
    for (const terminalGroup& group : groups::table)
        group.displayName();
    groups::clear();
    return 0;
}
