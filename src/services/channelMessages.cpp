#include "channelMessages.h"

#include <cstring>

#include "programLog.h"
#include "terminalID.h"

namespace {

constexpr uint8_t requestByte = 10;
constexpr uint8_t settingsEndByte = 11;
constexpr size_t maxVersionText = 15;

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The length up to and with the first `first` or `second` at or after `from`, or 0.
size_t throughEither(const uint8_t* bytes, size_t n, size_t from, uint8_t first, uint8_t second) {
    for (size_t at = from; at < n; ++at)
        if (bytes[at] == first || bytes[at] == second) return at + 1;
    return 0;
}

// Whether a speed-test message can start at `p`, as far as its first `n` (at most 4) bytes show.
bool speedTestHeaderAt(const uint8_t* p, size_t n) {
    if (n >= 1 && (p[0] == 0 || p[0] > speedTestResult)) return false;
    if (n >= 2 && p[1] != 0) return false;
    return n < 4 || (size_t(p[2]) | size_t(p[3]) << 8) <= speedTestDataLength;
}

} // namespace

size_t speedTestMessageEnd(const uint8_t* bytes, size_t n, channelArrival) {
    if (n == 0) return 0;
    if (!speedTestHeaderAt(bytes, n < 4 ? n : 4)) {
        for (size_t at = 1; at < n; ++at)
            if (speedTestHeaderAt(bytes + at, n - at < 4 ? n - at : 4)) return at;
        return 0;
    }
    if (n < 4) return 0;
    size_t total = 4 + (size_t(bytes[2]) | size_t(bytes[3]) << 8);
    return n >= total ? total : 0;
}

size_t wizardRequestEnd(const uint8_t* bytes, size_t n, channelArrival arrival) {
    if (n == 0) return 0;
    bool request = bytes[0] == requestByte;
    size_t end = request ? throughEither(bytes, n, 7, '#', 0) : throughEither(bytes, n, 0, 0, 0);
    // A version text the terminal ended with its message: the request is what came, MAC complete.
    if (!end) return arrival.paused && (!request || n > 6) ? n : 0;
    if (!request || !arrival.watched || n >= channelMessageMax) return end;
    // A request may carry bytes after its version's end: in one write with it, they are its own. Only
    // a whole settings piece after it shows that the terminal wrote its next message at once.
    if (end < n && wizardSettingsEnd(bytes + end, n - end, {}) != 0) return end;
    return arrival.paused ? n : 0;
}

size_t wizardSettingsEnd(const uint8_t* bytes, size_t n, channelArrival arrival) {
    if (n == 0) return 0;
    if (bytes[0] == settingsEndByte) {
        if (n < 2) return 0;
        // Only a message of exactly 2 bytes ends the settings: in watched bytes its pause shows that.
        if (!arrival.watched) return 2;
        if (n == 2) return arrival.paused ? 2 : 0;
    }
    size_t end = throughEither(bytes, n, 0, 0, 0);
    return end ? end : arrival.paused ? n : 0;
}

size_t oneByteEnd(const uint8_t*, size_t n, channelArrival) {
    return n ? 1 : 0;
}

size_t logHelloEnd(const uint8_t* bytes, size_t n, channelArrival arrival) {
    if (n < 4) return 0;
    size_t versionLength = readU32(bytes);
    if (versionLength > 16) return n; // no hello: the parser says why
    size_t at = 4 + versionLength;
    if (n < at + 4) return 0;
    size_t nameLength = readU32(bytes + at);
    if (nameLength > 32) return n;
    at += 4 + nameLength + 6; // the name and the MAC
    for (;;) {
        if (n <= at) return arrival.paused && n == at ? n : 0;
        size_t payload = bytes[at] == 1 ? 4 : bytes[at] == 5 ? 1 : bytes[at] == 7 ? 64 : SIZE_MAX;
        if (payload == SIZE_MAX) return at;
        if (n < at + 1 + payload) return 0;
        at += 1 + payload;
    }
}

size_t logLineEnd(const uint8_t* bytes, size_t n, channelArrival arrival) {
    if (n == 0) return 0;
    if (bytes[0] == 0) return 1;
    size_t end = throughEither(bytes, n, 0, '\n', 0);
    return end ? end : arrival.paused ? n : 0;
}

bool checkSpeedTestMessage(speedTestMessage& message, int bytesRead) {
    if (message.code == 0 || message.code > speedTestResult) {
        printMessage("Incorrect message code %d", message.code);
        return false;
    }
    if (bytesRead != int(message.length) + 4) {
        message.code = 0;
        printMessage("Incorrect message length %d", bytesRead);
        return false;
    }
    return true;
}

bool parseWizardRequest(const uint8_t* bytes, size_t n, wizardRequest& out) {
    if (!bytes || n <= 6 || bytes[0] != requestByte) return false;
    memcpy(out.mac.bytes, bytes + 1, 6);
    out.validMac = macIsReal(out.mac);
    size_t length = 0;
    while (7 + length < n && length < maxVersionText && bytes[7 + length] != '#' && bytes[7 + length] != 0)
        ++length;
    memcpy(out.version, bytes + 7, length);
    out.version[length] = 0;
    return true;
}
