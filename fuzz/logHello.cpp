// The log hello over one received body (at most 127 bytes), checked against a terminal whose MAC the
// first six bytes give. No data folder is set, so a hello that passes is saved nowhere.
#include "fuzzCommon.h"
#include "terminalLogStream.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6 || size > 6 + 127) return 0;
    MAC mac;
    memcpy(mac.bytes, data, 6);
    terminalID record(mac);
    std::vector<uint8_t> body(data + 6, data + size);
    readNV5Hello(body.data(), uint32_t(body.size()), &record, true);
    return 0;
}
