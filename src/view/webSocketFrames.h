// The WebSocket as the view's server speaks it (RFC 6455): the handshake's answer key, the frames a page
// sends (masked, bounded), as a function over bytes (fuzzed), and the frames the server sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace view {

enum webSocketOpcode : uint8_t {
    wsContinuation = 0x0,
    wsText = 0x1,
    wsBinary = 0x2,
    wsClose = 0x8,
    wsPing = 0x9,
    wsPong = 0xA,
};

// Sec-WebSocket-Accept for the page's Sec-WebSocket-Key; empty when the key is not 16 bytes in base64.
std::string webSocketAccept(std::string_view key);

struct webSocketFrame {
    bool fin = false;
    uint8_t opcode = 0;
    std::string payload; // unmasked
};

// Takes the frame at the front of `bytes`: the bytes it used when a whole frame is there, 0 while more
// is needed, -1 for a frame no page sends: unmasked, with reserved bits or an unknown opcode, a control
// frame that is fragmented or longer than 125 bytes, or a payload longer than `maxPayload`.
long takeWebSocketFrame(std::string_view bytes, size_t maxPayload, webSocketFrame& out);

// A whole frame from the server (unmasked).
std::string webSocketFrameBytes(uint8_t opcode, std::string_view payload);

} // namespace view
