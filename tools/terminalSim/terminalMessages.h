// What a terminal sends the console, built byte for byte: the UDP 779 announcement, the TCP 779 log
// hello and frames, and the answers to the console's remote commands. The simulator sends them; tests
// and benchmarks build their own cases with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace termsim {

using bytes = std::vector<uint8_t>;

// An Ed25519 key pair from a 32-byte seed.
struct signingKey {
    uint8_t publicKey[32];
    uint8_t secretKey[64];
    // False when libsodium cannot start.
    bool fromSeed(const uint8_t (&seed)[32]);
};

struct announcement {
    std::string version = "6.2.80"; // the text; its NUL is added
    std::string host;               // empty: a host length of 0
    uint8_t mac[6] = {};
    bool hasTag1 = false;
    uint32_t tag1Address = 0; // network order
    int platform = -1;        // tag 5 when 0..255
    uint32_t address = 0;     // tag 6 when not 0, network order
    std::u16string login;     // tag 8 when not empty
    bool loginFirst = false;  // tag 8 before tag 6
    // The address the console holds when it reads tag 8 without an earlier tag 6: the datagram's
    // source address.
    uint32_t sourceAddress = 0;
    // When above the datagram's length: skipped fields (tags 2 and 9) before the signature make the
    // datagram, signature included, exactly this long.
    size_t padTo = 0;
    size_t trailing = 0; // bytes after everything, the signature included
};

// Tag 8 holds its length in one byte: at most 127 UTF-16 units.
constexpr size_t maxLoginUnits = 127;

// The datagram, signed with `key` when given (tag 7 and the signature of every byte before it); empty
// when the login does not fit its tag.
bytes buildAnnouncement(const announcement& a, const signingKey* key);
// Tag 8's payload for a login (UTF-16 units, surrogates included), as the console unscrambles it with
// this MAC and address.
bytes scrambleLogin(const std::u16string& login, const uint8_t* mac, uint32_t address);

struct logHello {
    std::string version = "6.2.80";
    std::string host;
    uint8_t mac[6] = {};
    bool hasTag1 = false;
    uint32_t tag1Address = 0;
    int platform = -1; // tag 5 when 0..255
};
// The hello body; with a key, tag 7 and the signature follow the other tags.
bytes buildHelloBody(const logHello& h, const signingKey* key);
// The u32 length, then the body.
bytes withLength(const bytes& body);
// One frame: the type, the u32 length and the payload.
bytes buildFrame(uint8_t type, const std::string& payload);

// The reply of a terminal to a remote command ("restart", "shutdown", "update", "ask_videomodes"):
// a status byte 0 and the text.
std::string commandReply(const std::string& command, const std::string& videoModes);
// The command text of an rsh request ("0", "fdk", "fdk", command, each ended by NUL); empty when the
// bytes are not a whole request.
std::string commandOfRequest(const std::string& request);

// The wake-on-LAN packet for a MAC: six bytes FF and the MAC sixteen times.
bytes wakeOnLanPacket(const uint8_t* mac);

// "AA:BB:CC:DD:EE:FF" (either case) into 6 bytes.
bool parseMac(const std::string& text, uint8_t* mac);
std::string macText(const uint8_t* mac);
// The MAC `index` places after `first`, counting in its last three bytes.
void nthMac(const uint8_t* first, uint32_t index, uint8_t* out);

} // namespace termsim
