/*
 * Converts between values and hexadecimal digits in narrow and 16-bit text, using one pair of
 * templates for both widths.
 */
#include "hexDigits.h"

namespace {

// Returns -1 for anything outside 0-9, a-f and A-F. Both widths test the same ranges, so a
// char16_t beyond ASCII is never a digit.
template <typename U> int hexValue(U c) {
    if (c >= U('0') && c <= U('9')) return int(c - U('0'));
    if (c >= U('a') && c <= U('f')) return int(c - U('a') + 10);
    if (c >= U('A') && c <= U('F')) return int(c - U('A') + 10);
    return -1;
}

// Example: a value of 12 with upperCase gives 'A' + 2 = 'C'.
template <typename U> U hexDigitUnit(unsigned value, bool upperCase) {
    if (value > 15) return U('?');
    if (value < 10) return U('0' + value);
    return U((upperCase ? 'A' : 'a') + value - 10);
}

} // namespace

void hexDigitToText(char* out, unsigned value, bool upperCase) {
    out[0] = hexDigitUnit<char>(value, upperCase);
    out[1] = 0;
}

void hexDigitToTextW(char16_t* out, unsigned value, bool upperCase) {
    out[0] = hexDigitUnit<char16_t>(value, upperCase);
    out[1] = 0;
}

// Example: 0x3F gives "3F" with upperCase, or "3f" without it.
void byteToHex(char* out, uint8_t value, bool upperCase) {
    out[0] = hexDigitUnit<char>(value >> 4, upperCase);
    out[1] = hexDigitUnit<char>(value & 15, upperCase);
    out[2] = 0;
}

void byteToHexW(char16_t* out, uint8_t value, bool upperCase) {
    out[0] = hexDigitUnit<char16_t>(value >> 4, upperCase);
    out[1] = hexDigitUnit<char16_t>(value & 15, upperCase);
    out[2] = 0;
}

// value may be null, which makes this only a test of the character.
bool hexDigitA(char c, uint8_t* value) {
    int v = hexValue(c);
    if (v < 0) return false;
    if (value) *value = uint8_t(v);
    return true;
}

bool hexDigitW(char16_t c, uint8_t* value) {
    int v = hexValue(c);
    if (v < 0) return false;
    if (value) *value = uint8_t(v);
    return true;
}
