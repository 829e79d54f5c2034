/*
 * Parses an announcement datagram: a type byte, the version and host strings, a MAC that must be
 * real, then tagged fields until the bytes run out. Any short or malformed field makes the parse
 * false. The signature tag must take exactly the remaining 64 bytes and is checked over everything
 * before its tag byte. The last-login field is descrambled only when its length is even and from 2
 * to 126.
 */
#include "udpHello.h"

#include <cstring>

#include "ipv4.h"
#include "programLog.h"
#include "streamInOps.h"
#include "terminalID.h"
#include "terminalSignature.h"
#include "textFormat.h"
#include "versionText.h"

namespace {

constexpr const char* fdkModule = "udpHello";

constexpr uint32_t loginMaxBytes = 126;

// Tag 8: the units come reversed, each XORed with a MAC byte and an address byte.
void unscrambleLogin(udpHello& hello, const uint8_t* bytes, uint32_t length) {
    // Each 16-bit unit is little-endian. Unit i is XORed with MAC byte (i+5)%6 as the high byte
    // and address byte (i+3)%4, in memory order, as the low byte, then stored at position
    // units-1-i. So unit 0 uses MAC byte 5 and address byte 3 and becomes the last character.
    uint32_t units = length / 2;
    const uint8_t* ipb = reinterpret_cast<const uint8_t*>(&hello.ip);
    for (uint32_t i = 0; i < units; ++i) {
        uint16_t u = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        // The address is hello.ip at the moment tag 8 is read, so a tag 6 before it changes the
        // key.
        uint16_t key = uint16_t(hello.mac.bytes[(i + 5) % 6] * 256 + ipb[(i + 3) % 4]);
        hello.lastlogin[units - 1 - i] = char16_t(u ^ key);
    }
    // At most 63 units, so the terminator fits in the 64.
    hello.lastlogin[units] = 0;
}

} // namespace

void versionToText(char* out, uint32_t capacity, int major, int minor, int build) {
    sprintfN(out, capacity, "%d.%d.%d", major, minor, build);
}

bool normaliseVersionText(char* text, uint32_t capacity) {
    int major, minor, build;
    if (versionFromText(text, &major, &minor, &build) < 0) return false;
    versionToText(text, capacity, major, minor, build);
    return true;
}

bool udpHello::readUdpHello(const uint8_t* data, uint32_t length) {
    badSignature = false;
    streamIn in(data, length);
    if (in.readU8(fdkModule, __LINE__) != announcementType) return false;
    if (in.remaining < 4) {
        in.readU32(fdkModule, __LINE__); // the short-stream report
        return false;
    }
    // Version: 1 to 32 bytes ending in NUL; a length of 0 leaves it empty, which the form test refuses.
    if (!in.readString32(version) || !normaliseVersionText(version, sizeof version)) return false;
    if (!in.readString32(host)) return false;
    if (!in.readMac(mac) || !macIsReal(mac)) return false;

    while (in.remaining > 0) {
        const uint8_t* tagAt = in.pos;
        uint8_t tag = in.readU8(fdkModule, __LINE__);
        switch (tag) {
        case helloTagDhcpAddress:
        case helloTagAddress: {
            if (in.remaining < 4) return false;
            uint32_t address;
            in.readBytes(&address, 4);
            (tag == helloTagAddress ? ip : tag1Address) = address;
            break;
        }
        case helloTagPlatform:
            if (in.remaining < 1) return false;
            platform = in.readU8(fdkModule, __LINE__);
            break;
        // Tags 2 to 4 carry no bytes.
        case 2:
        case 3:
        case 4:
            break;
        case helloTagSignature: {
            if (in.remaining != terminalSignatureSize) return false;
            if (!verifyTerminalSignature(in.pos, data, uint32_t(tagAt - data))) {
                char text[16];
                printMessage("Peer %s: signature check failed.", ipToTextA(text, ip));
                badSignature = true;
                return false;
            }
            in.skip(terminalSignatureSize);
            isSigned = 1;
            break;
        }
        default: { // tag 8 and every unknown tag: a length byte and that many bytes
            if (in.remaining < 1) return false;
            uint32_t n = in.readU8(fdkModule, __LINE__);
            if (in.remaining < n) return false;
            // A last-login field of any other length is skipped without being read.
            if (tag == helloTagLastLogin && n % 2 == 0 && n >= 2 && n <= loginMaxBytes)
                unscrambleLogin(*this, in.pos, n);
            in.skip(n);
            break;
        }
        }
    }
    return true;
}
