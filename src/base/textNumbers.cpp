/*
 * Converts 32-bit integers to decimal text, either in caller buffers or in string objects, and
 * parses signed or unsigned decimal and hex text back into integers. Every number-to-text call
 * goes through putDecimal; the W and A variants differ only in code unit type. The text-to-number
 * calls go through parseNumber, which works in 32 bits and leaves narrowing to parseInto.
 * wideToInt and wideToDouble instead narrow the text and hand it to the C runtime readers.
 */
#include "textNumbers.h"

#include <cstdio>
#include <cstdlib>

#include "boundedText.h"
#include "hexDigits.h"
#include "textConversions.h"
#include "textTokens.h"

namespace {

// Digits least significant first, then reversed in place; returns the length.
template <typename U> size_t putDecimal(U* out, uint32_t magnitude, bool negative) {
    // Writes the optional sign, then the digits from least significant; the do-while makes 0
    // produce "0". The buffer needs room for the length plus a terminator: "-2147483648" takes 11
    // units, and 12 with the NUL.
    size_t n = 0;
    if (negative) out[n++] = U('-');
    size_t first = n;
    do {
        out[n++] = U('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    // Reverses only from `first`, so the sign stays in front: -120 is first written as "-021" and
    // becomes "-120".
    for (size_t i = first, j = n - 1; i < j; ++i, --j) {
        U t = out[i];
        out[i] = out[j];
        out[j] = t;
    }
    out[n] = 0;
    return n;
}

uint32_t magnitudeOf(int32_t value) {
    // Negated in unsigned arithmetic, so INT32_MIN gives 2147483648 without a signed overflow.
    return value < 0 ? 0u - uint32_t(value) : uint32_t(value);
}

} // namespace

char16_t* utoaW(char16_t* out, uint32_t value) {
    putDecimal(out, value, false);
    return out;
}

char* utoaA(char* out, uint32_t value) {
    putDecimal(out, value, false);
    return out;
}

char16_t* itoaW(char16_t* out, int32_t value) {
    putDecimal(out, magnitudeOf(value), value < 0);
    return out;
}

char* itoaA(char* out, int32_t value) {
    putDecimal(out, magnitudeOf(value), value < 0);
    return out;
}

char16_t* byteToDecimalW(char16_t* out, uint8_t value) {
    return utoaW(out, value);
}

strokaW intToWide(int32_t value) {
    char text[12];
    return strokaW::fromAscii(itoaA(text, value));
}

strokaA intToString(int32_t value) {
    char text[12];
    return strokaA(itoaA(text, value));
}

strokaW doubleToWide(double value) {
    char text[400];
    snprintf(text, sizeof text, "%0lf", value);
    return strokaW::fromAscii(text);
}

void appendUIntW16(char16_t* dst, uint32_t value) {
    char text[12];
    wcsAppendAscii16(dst, utoaA(text, value));
}

void appendInt16(char* dst, int32_t value) {
    char text[12];
    strAppend16(dst, itoaA(text, value));
}

void appendUInt16(char* dst, uint32_t value) {
    char text[12];
    strAppend16(dst, utoaA(text, value));
}

void intToText10(char* out, int32_t value) {
    char text[12];
    strCopyN(out, itoaA(text, value), 10);
}

void intToText64(char* out, int32_t value) {
    char text[12];
    strCopy64(out, itoaA(text, value));
}

namespace {

enum class numberKind { signedDecimal, unsignedDecimal, hexWord, hexByte };

// Hex digits are ASCII, so every unit reads as its 16-bit value.
template <typename U> int hexValue(U c) {
    uint8_t value;
    return hexDigitW(char16_t(c), &value) ? value : -1;
}

template <typename U> int decimalValue(U c) {
    return c >= U('0') && c <= U('9') ? int(c - U('0')) : -1;
}

// The common parser; the value is stored (wrapped to the kind's width by the caller) only on success.
template <typename U> int parseNumber(const U* text, numberKind kind, uint32_t* out, const U** rest) {
    if (!text) return parseNone;
    const U* p = skipBlanks(text);
    bool negative = false;
    // Only signed decimal and full-width hex accept a minus; a plus is accepted for every kind,
    // and blanks may sit between the sign and the digits.
    bool minusAllowed = kind == numberKind::signedDecimal || kind == numberKind::hexWord;
    if (*p == U('+') || *p == U('-')) {
        if (*p == U('-') && !minusAllowed) return parseNone;
        negative = *p == U('-');
        p = skipBlanks(p + 1);
    }
    bool hex = kind == numberKind::hexWord || kind == numberKind::hexByte;
    // Decimal accumulates in 64 bits and fails once it passes the limit. The limit is checked on
    // the magnitude before any negation, so "-2147483648" fails as a signed value. Hex is not
    // checked and wraps modulo 2^32: hex "123456789" leaves 0x23456789.
    uint64_t limit = kind == numberKind::signedDecimal ? 2147483647u : 4294967295u;
    uint32_t value = 0;
    const U* digits = p;
    for (int d; (d = hex ? hexValue(*p) : decimalValue(*p)) >= 0; ++p) {
        if (hex) {
            value = value * 16 + uint32_t(d);
        } else {
            uint64_t next = uint64_t(value) * 10 + uint32_t(d);
            if (next > limit) return parseNone;
            value = uint32_t(next);
        }
    }
    // A sign with no digit after it, or blank or empty text, is a failure.
    if (p == digits) return parseNone;
    // Two's complement negation: signed "-5" gives 0xFFFFFFFB, which parseInto turns into -5.
    if (negative) value = 0u - value;
    const U* end = skipBlanks(p);
    if (*end == 0) {
        *out = value;
        if (rest) *rest = end;
        return parseWhole;
    }
    // Trailing text with no rest pointer is a failure and leaves *out untouched; with a rest
    // pointer, it points right after the digits, before any blanks.
    if (!rest) return parseNone;
    *out = value;
    *rest = p;
    return parseMore;
}

// Stores the value in the output's width (wrapping) when the parse succeeded.
template <typename U, typename V> int parseInto(const U* text, numberKind kind, V* out, const U** rest) {
    uint32_t value;
    int result = parseNumber(text, kind, &value, rest);
    // V(value) narrows the result: hex byte "1FF" parses to 0x1FF and stores 0xFF. A null out
    // still returns the result.
    if (result && out) *out = V(value);
    return result;
}

} // namespace

int parseIntA(const char* text, int32_t* out, const char** rest) {
    return parseInto(text, numberKind::signedDecimal, out, rest);
}

int parseIntW(const char16_t* text, int32_t* out, const char16_t** rest) {
    return parseInto(text, numberKind::signedDecimal, out, rest);
}

int parseUIntW(const char16_t* text, uint32_t* out, const char16_t** rest) {
    return parseInto(text, numberKind::unsignedDecimal, out, rest);
}

int parseHexW(const char16_t* text, uint32_t* out, const char16_t** rest) {
    return parseInto(text, numberKind::hexWord, out, rest);
}

int parseHexByteW(const char16_t* text, uint8_t* out, const char16_t** rest) {
    return parseInto(text, numberKind::hexByte, out, rest);
}

int parseHexA(const char* text, uint32_t* out) {
    // U is given explicitly because nullptr cannot deduce it through the rest parameter.
    return parseInto<char>(text, numberKind::hexWord, out, nullptr);
}

// The runtime's readers take 8-bit text; at most 63 units are looked at.
int32_t wideToInt(const char16_t* text) {
    char buffer[64];
    wideToNarrow(text, buffer, sizeof buffer);
    // strtol returns 0 when no number starts the text; where long is wider than 32 bits, the
    // result is clamped to the int32 range.
    long value = strtol(buffer, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

double wideToDouble(const char16_t* text) {
    char buffer[64];
    wideToNarrow(text, buffer, sizeof buffer);
    return strtod(buffer, nullptr);
}

int digitValue(char c) {
    return decimalValue(c);
}
