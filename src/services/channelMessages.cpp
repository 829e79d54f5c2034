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

// The length up to and with the first `terminator` at or after `from`, or 0.
size_t throughByte(const uint8_t* bytes, size_t n, size_t from, uint8_t terminator) {
    if (from >= n) return 0;
    const void* at = memchr(bytes + from, terminator, n - from);
    return at ? size_t(static_cast<const uint8_t*>(at) - bytes) + 1 : 0;
}

} // namespace

size_t speedTestMessageEnd(const uint8_t* bytes, size_t n) {
    if (n < 4) return 0;
    size_t total = 4 + (size_t(bytes[2]) | size_t(bytes[3]) << 8);
    return n >= total ? total : 0;
}

size_t wizardRequestEnd(const uint8_t* bytes, size_t n) {
    if (n == 0) return 0;
    if (bytes[0] != requestByte) return throughByte(bytes, n, 0, 0);
    return throughByte(bytes, n, 7, '#');
}

size_t wizardSettingsEnd(const uint8_t* bytes, size_t n) {
    if (n == 0) return 0;
    if (bytes[0] == settingsEndByte) return n >= 2 ? 2 : 0;
    return throughByte(bytes, n, 0, 0);
}

size_t oneByteEnd(const uint8_t*, size_t n) {
    return n ? 1 : 0;
}

size_t logHelloEnd(const uint8_t* bytes, size_t n) {
    if (n < 4) return 0;
    size_t versionLength = readU32(bytes);
    if (versionLength > 16) return n; // no hello: the parser says why
    size_t at = 4 + versionLength;
    if (n < at + 4) return 0;
    size_t nameLength = readU32(bytes + at);
    if (nameLength > 32) return n;
    at += 4 + nameLength + 6; // the name and the MAC
    for (;;) {
        if (n <= at) return 0;
        size_t payload = bytes[at] == 1 ? 4 : bytes[at] == 5 ? 1 : bytes[at] == 7 ? 64 : SIZE_MAX;
        if (payload == SIZE_MAX) return at;
        if (n < at + 1 + payload) return 0;
        at += 1 + payload;
    }
}

size_t logLineEnd(const uint8_t* bytes, size_t n) {
    if (n == 0) return 0;
    if (bytes[0] == 0) return 1;
    return throughByte(bytes, n, 0, '\n');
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
