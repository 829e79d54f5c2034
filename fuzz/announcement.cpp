// The announcement parser over one received datagram, as the listener hands it over. Without the key
// setting a signature never verifies, so every other path of the parser stays reachable.
#include "fuzzCommon.h"
#include "udpHello.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) return 0; // a datagram is at most this long
    std::vector<uint8_t> datagram(data, data + size);
    udpHello hello;
    hello.ip = 0x0100000A;
    hello.readUdpHello(datagram.data(), uint32_t(datagram.size()));
    return 0;
}
