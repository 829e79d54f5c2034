// The messages of the Remote Desktop virtual channel: the speed test's and the setup wizard link's.
// The session's channel carries a stream of bytes without message boundaries, so each message is
// found by its format: a length field, a terminator, or a fixed size; where the format leaves the end
// open, by the pause after the terminal's write. A framing function tells how long the first whole
// message at the start of the bytes is, or 0 when more bytes are needed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MAC.h"

constexpr uint32_t channelMessageMax = 1600;

// How the bytes given to a framing arrived, as far as the reader saw.
struct channelArrival {
    // The reader was waiting when they began to come, after a pause or at the channel's start, and no
    // pause can lie among them: they are one write of the terminal's, or several made at once.
    bool watched = false;
    // Nothing followed them for a pause: a message still open among them ends with them.
    bool paused = false;
};

using channelFraming = size_t (*)(const uint8_t* bytes, size_t n, channelArrival arrival);

// Speed test: code, 0, u16 length, then `length` bytes. Bytes that start no message (code 1 to 4, the
// 0 byte, at most 1024 bytes), as after a wrong length field, make one message up to where the next
// one can start, so that the messages after them are found again.
size_t speedTestMessageEnd(const uint8_t* bytes, size_t n, channelArrival arrival);
// The wizard's request: 10, a MAC, the version text up to and with '#' or a NUL, else up to the pause
// after it. In watched bytes what follows that '#' or NUL up to the pause is the request's too, unless
// it starts a whole settings piece that the terminal wrote with the request. Other bytes: up to and
// with a NUL, or the pause.
size_t wizardRequestEnd(const uint8_t* bytes, size_t n, channelArrival arrival);
// A settings piece up to and with its NUL, or the pause after it; or the end of the settings: 11 and
// one byte, in watched bytes only when no more came before the pause (more are a piece).
size_t wizardSettingsEnd(const uint8_t* bytes, size_t n, channelArrival arrival);
// A one-byte message (the log answer).
size_t oneByteEnd(const uint8_t* bytes, size_t n, channelArrival arrival);
// A hello body: the counted version and host name, the MAC, then the tags 1, 5 and 7 with their
// payloads; the first byte that is no tag, or the pause after a whole tag, ends it.
size_t logHelloEnd(const uint8_t* bytes, size_t n, channelArrival arrival);
// The end of the log, one 0 byte; or a log line up to and with its LF or NUL, or the pause after it.
size_t logLineEnd(const uint8_t* bytes, size_t n, channelArrival arrival);

enum speedTestCode : uint8_t { speedTestStart = 1, speedTestEnd = 2, speedTestData = 3, speedTestResult = 4 };
constexpr uint16_t speedTestDataLength = 1024;

struct speedTestMessage {
    uint8_t code;
    uint8_t zero;
    uint16_t length; // little-endian on the channel
    uint8_t data[speedTestDataLength];
};
static_assert(sizeof(speedTestMessage) == 1028);

// False, with "Incorrect message code %d" or "Incorrect message length %d" in the program log, for a
// code of 0 or above 4, or when the bytes read are not length + 4 (the code then becomes 0).
bool checkSpeedTestMessage(speedTestMessage& message, int bytesRead);

// The wizard's request: a message of more than 6 bytes beginning with 10. `validMac` tells whether
// its MAC can be a terminal's; the version is the text from byte 7 up to '#', the end or 15 characters.
struct wizardRequest {
    MAC mac;
    bool validMac;
    char version[16];
};
bool parseWizardRequest(const uint8_t* bytes, size_t n, wizardRequest& out);
