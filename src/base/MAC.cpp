/*
 * Holds the MAC value's comparisons, copies and text forms. Pointer-taking members report a null
 * argument through internalError and then give a fixed result. Every text output goes through
 * macText, which writes six hex pairs, five separators and a NUL at index 17. Parsing goes through
 * macFromText, which checks the length, the separators and every digit before it writes into
 * bytes.
 */
#include "MAC.h"

#include <cstring>

#include "hexDigits.h"
#include "programLog.h"

void MAC::clear() {
    std::memset(bytes, 0, sizeof bytes);
}

bool MAC::isEmpty() const {
    // A default MAC has all six bytes zero, so only the all-zero address counts as empty.
    return macEqual(MAC());
}

void MAC::macInitFrom(const MAC* source) {
    if (!source) {
        internalError("MAC", 22);
        // Cleared after the report, so a null source leaves the empty value rather than whatever
        // the bytes held.
        clear();
        return;
    }
    std::memcpy(bytes, source->bytes, sizeof bytes);
}

bool MAC::copyMac(const MAC* source) {
    if (!source) {
        internalError("MAC", 51);
        return false;
    }
    std::memcpy(bytes, source->bytes, sizeof bytes);
    return true;
}

bool MAC::macEqual(const MAC& other) const {
    return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
}

bool MAC::equalMac(const MAC* other) const {
    if (!other) {
        internalError("MAC", 97);
        return false;
    }
    return macEqual(*other);
}

bool MAC::macDiffers(const MAC* other) const {
    if (!other) {
        internalError("MAC", 98);
        // A null other gives false here as in equalMac, so it counts as neither equal nor
        // different.
        return false;
    }
    return !macEqual(*other);
}

namespace {

template <typename U> U* macText(U* out, U separator, bool upperCase, const uint8_t* bytes) {
    if (!out) return out;
    // A null bytes pointer gives an empty string rather than leaving out unwritten.
    if (!bytes) {
        out[0] = 0;
        return out;
    }
    static const char upper[] = "0123456789ABCDEF", lower[] = "0123456789abcdef";
    const char* digits = upperCase ? upper : lower;
    // For byte 0x1A with upper case, out[3i] is '1' and out[3i+1] is 'A'. The separator goes only
    // after pairs 0 to 4, so the last digit lands at index 16.
    for (int i = 0; i < 6; ++i) {
        out[3 * i] = U(digits[bytes[i] >> 4]);
        out[3 * i + 1] = U(digits[bytes[i] & 15]);
        if (i < 5) out[3 * i + 2] = separator;
    }
    out[macTextLength] = 0;
    return out;
}

template <typename U> bool hexPair(const U* p, uint8_t* out) {
    uint8_t high, low;
    if (!hexDigitW(char16_t(p[0]), &high) || !hexDigitW(char16_t(p[1]), &low)) return false;
    if (out) *out = uint8_t(high << 4 | low);
    return true;
}

template <typename U> bool macFromText(const U* text, U separator, uint8_t* bytes) {
    if (!text) return false;
    // Checking the first 17 units for a NUL before reading index 17 stops a short text at its own
    // end.
    for (int i = 0; i < macTextLength; ++i)
        if (!text[i]) return false;
    if (text[macTextLength]) return false;
    // Separators must sit at indexes 2, 5, 8, 11 and 14, between the pairs.
    for (int i = 2; i < macTextLength; i += 3)
        if (text[i] != separator) return false;
    // The pairs are parsed into a local array, so a bad digit in the sixth pair still leaves the
    // stored bytes unchanged.
    uint8_t parsed[6];
    for (int i = 0; i < 6; ++i)
        if (!hexPair(text + 3 * i, &parsed[i])) return false;
    std::memcpy(bytes, parsed, sizeof parsed);
    return true;
}

} // namespace

char16_t* MAC::macToDisplayText(char16_t* out) const {
    return macToText(out, u':', bytes);
}

char16_t* MAC::macToPathText(char16_t* out) const {
    return macToText(out, u'.', bytes);
}

char* MAC::macToTextInto(char* out, bool lowerCase) const {
    return macToTextCase(out, lowerCase, bytes);
}

bool MAC::macFromTextW(const char16_t* text, char16_t separator) {
    return macFromText(text, separator, bytes);
}

bool MAC::macFromTextA(const char* text, char separator) {
    return macFromText(text, separator, bytes);
}

char16_t* macToText(char16_t* out, char16_t separator, const uint8_t* bytes) {
    return macText(out, separator, true, bytes);
}

char* macToTextCase(char* out, bool lowerCase, const uint8_t* bytes) {
    // This form always uses ':'. The flag is inverted because macText takes upper case.
    return macText(out, ':', !lowerCase, bytes);
}

bool hexPairToByte(const char* p, uint8_t* out) {
    return p && hexPair(p, out);
}

bool hexPairToByteW(const char16_t* p, uint8_t* out) {
    return p && hexPair(p, out);
}
