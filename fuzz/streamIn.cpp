// The binary stream reader under a script of reads: the first bytes choose the reads (one byte each,
// up to the first 0xFF), the rest is the received buffer they read from. The buffer is a heap copy of
// exactly its size so any read past its end is seen.
#include "fuzzCommon.h"
#include "streamInOps.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t opsEnd = 0;
    while (opsEnd < size && opsEnd < 64 && data[opsEnd] != 0xFF)
        ++opsEnd;
    size_t bodyStart = opsEnd < size ? opsEnd + 1 : size;
    std::vector<uint8_t> body(data + bodyStart, data + size);
    uint8_t* copy = body.empty() ? nullptr : new uint8_t[body.size()];
    if (copy) memcpy(copy, body.data(), body.size());

    streamIn in(copy, uint32_t(body.size()));
    for (size_t i = 0; i < opsEnd; ++i) {
        uint8_t op = data[i];
        switch (op % 8) {
        case 0:
            in.readU8(__FILE__, __LINE__);
            break;
        case 1:
            in.readU32(__FILE__, __LINE__);
            break;
        case 2: {
            uint8_t buffer[256];
            in.readBytes(buffer, op >> 3);
            break;
        }
        case 3: {
            MAC mac;
            in.readMac(mac);
            break;
        }
        case 4: {
            uint8_t signature[64];
            in.readSignature(signature);
            break;
        }
        case 5: {
            char text[16];
            in.readString16(text);
            break;
        }
        case 6: {
            char text[32];
            in.readString32(text);
            break;
        }
        case 7:
            in.skip(op >> 3);
            break;
        }
    }
    delete[] copy;
    return 0;
}
