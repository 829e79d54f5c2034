// The frames of a terminal log stream, as the log thread takes them from the connection: a head of
// type and length, then the payload, until the bytes run out. Without a log window the records made
// of text frames are freed again.
#include "fuzzCommon.h"
#include "terminalLogStream.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const MAC mac;
    size_t at = 0;
    while (size - at >= 5) {
        uint8_t head[5];
        memcpy(head, data + at, 5);
        at += 5;
        uint8_t type = 0;
        uint32_t length = 0;
        if (readFrameHead(head, type, length) != 0 || length > size - at) break;
        std::vector<uint8_t> payload(data + at, data + at + length); // exactly its size
        handleFrame(mac, type, payload.data(), length);
        at += length;
    }
    return 0;
}
