/*
 * Computes the WebSocket handshake's accept value and reads and writes frames. webSocketAccept
 * hashes the page's key, with a fixed string appended, using SHA-1 and returns it in base64.
 * takeWebSocketFrame reads one masked frame from buffered bytes, and webSocketFrameBytes writes
 * one unmasked frame. Both use the same length forms: seven bits, 16 bits after 126, or 64 bits
 * after 127.
 */
#include "webSocketFrames.h"

#include <openssl/evp.h>

namespace view {

std::string webSocketAccept(std::string_view key) {
    // The key is 16 random bytes in base64: 24 characters ending in "==".
    if (key.size() != 24 || key.substr(22) != "==") return {};
    for (char c : key.substr(0, 22))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
              c == '/'))
            return {};
    std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A SHA-1 digest is 20 bytes, and any other length gives the same empty answer as a malformed
    // key.
    if (!EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) || length != 20)
        return {};
    // Base64 of 20 bytes is 28 characters plus the terminating zero that EVP_EncodeBlock writes,
    // so 32 bytes is enough.
    unsigned char encoded[32];
    int n = EVP_EncodeBlock(encoded, digest, 20);
    return std::string(reinterpret_cast<char*>(encoded), size_t(n));
}

// Returns the bytes the frame used, 0 while more bytes are needed, or -1 when the frame is
// refused; `out` is written only when a whole frame is read.
long takeWebSocketFrame(std::string_view bytes, size_t maxPayload, webSocketFrame& out) {
    if (bytes.size() < 2) return 0;
    auto byte = [&](size_t i) { return uint8_t(bytes[i]); };
    bool fin = byte(0) & 0x80;
    uint8_t opcode = byte(0) & 0x0F;
    if (byte(0) & 0x70) return -1; // no extension was agreed
    bool control = opcode & 0x08;
    if (opcode != wsContinuation && opcode != wsText && opcode != wsBinary && opcode != wsClose &&
        opcode != wsPing && opcode != wsPong)
        return -1;
    if (!(byte(1) & 0x80)) return -1; // a page masks every frame
    uint64_t length = byte(1) & 0x7F;
    size_t at = 2;
    // For example, 126 followed by 0x01 0x00 gives a length of 256, after four header bytes and
    // before the four mask bytes.
    if (length == 126 || length == 127) {
        size_t size = length == 126 ? 2 : 8;
        if (bytes.size() < at + size) return 0;
        length = 0;
        for (size_t i = 0; i < size; ++i)
            length = (length << 8) | byte(at + i);
        at += size;
    }
    if (control && (!fin || length > 125)) return -1;
    // This check comes before the wait for the payload, so a declared length that is too large is
    // refused at once.
    if (length > maxPayload) return -1;
    if (bytes.size() < at + 4 + length) return 0;
    const size_t mask = at;
    at += 4;
    out.fin = fin;
    out.opcode = opcode;
    out.payload.resize(size_t(length));
    for (size_t i = 0; i < length; ++i)
        out.payload[i] = char(byte(at + i) ^ byte(mask + i % 4));
    return long(at + length);
}

std::string webSocketFrameBytes(uint8_t opcode, std::string_view payload) {
    std::string frame;
    // The first bit (FIN) is always set: each message goes out as a single frame.
    frame += char(0x80 | opcode);
    if (payload.size() < 126) {
        frame += char(payload.size());
    } else if (payload.size() <= 0xFFFF) {
        frame += char(126);
        frame += char(payload.size() >> 8);
        frame += char(payload.size() & 0xFF);
    } else {
        frame += char(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += char((uint64_t(payload.size()) >> shift) & 0xFF);
    }
    frame += payload;
    return frame;
}

} // namespace view
