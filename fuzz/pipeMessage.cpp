// The log pipe's messages as one connection reads them, then the store of their text: the input is a
// run of messages, each a length byte (times 16, plus the next byte) and its bytes, read with the
// connection's source carried from message to message. Each log text is stored as the log window
// stores it (split, decoded), and its bracketed address parsed as the routing does.
#include "fuzzCommon.h"
#include "logPipe.h"
#include "logRouting.h"
#include "logStore.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t source = pipeNoSource;
    logBuffer buffer;
    size_t at = 0;
    while (at + 2 <= size) {
        size_t n = size_t(data[at]) * 16 + data[at + 1];
        at += 2;
        if (n > size - at) n = size - at;
        // A heap copy of exactly the message, so a read past its end is seen.
        std::unique_ptr<uint8_t[]> message(new uint8_t[n ? n : 1]);
        memcpy(message.get(), data + at, n);
        at += n;
        pipeMessage m = parsePipeMessage(message.get(), n, source);
        if (m.what != pipeMessage::logLines) continue;
        std::string text(reinterpret_cast<const char*>(m.text), m.n);
        appendLogText(buffer, text.c_str());
        uint32_t ip = 0;
        MAC mac;
        size_t length = 0;
        logging_parseLineAddress(text.c_str(), &ip, &mac, &length);
    }
    return 0;
}
