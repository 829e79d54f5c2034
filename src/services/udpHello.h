// The announcement a terminal sends to UDP port 779, answering the console's probe: type 2, version,
// host name, MAC, then tagged fields, optionally ending in an Ed25519 signature of everything before
// it. The parser works over the received bytes only.
#pragma once

#include <cstdint>

#include "MAC.h"

constexpr uint8_t terminalProbeByte = 1;
constexpr uint8_t announcementType = 2;

// Announcement tags.
enum : uint8_t {
    helloTagDhcpAddress = 1, // 4 bytes: compared with the DHCP service's address list
    helloTagPlatform = 5,    // 1 byte: terminalPlatform
    helloTagAddress = 6,     // 4 bytes: the terminal's address, in place of the sender's
    helloTagSignature = 7,   // 64 bytes: the signature, always the last field
    helloTagLastLogin = 8,   // L, then L bytes: the last logged-in user, scrambled
};

struct udpHello {
    char version[32] = {};
    char host[32] = {};
    MAC mac;
    uint32_t tag1Address = 0;
    uint32_t ip = 0;      // the sender's address unless tag 6 names another
    int32_t platform = 1; // x86 unless tag 5 says otherwise
    uint8_t isSigned = 0; // a valid signature ended the datagram
    char16_t lastlogin[64] = {};
    bool badSignature = false; // the parse failed on the signature (logged, not an internal error)

    // Parses one datagram; `ip` and `platform` are set by the caller first. False for anything
    // malformed or a signature that does not verify.
    bool readUdpHello(const uint8_t* data, uint32_t length);
};

// The version field's rule, shared with the log hello: the text must start "d.d.d" with an optional
// second build digit, and is rewritten as major.minor.build in decimal. False (text kept) otherwise.
bool normaliseVersionText(char* text, uint32_t capacity);

// major "." minor "." build in decimal into `out` of `capacity` bytes.
void versionToText(char* out, uint32_t capacity, int major, int minor, int build);
