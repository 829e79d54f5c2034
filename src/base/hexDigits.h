// Hexadecimal digits of values and bytes, and the values of digits.
#pragma once

#include <cstdint>

// One digit and a NUL; a value above 15 gives "?".
void hexDigitToText(char* out, unsigned value, bool upperCase);
void hexDigitToTextW(char16_t* out, unsigned value, bool upperCase);
// Two digits (high nibble first) and a NUL.
void byteToHex(char* out, uint8_t value, bool upperCase);
void byteToHexW(char16_t* out, uint8_t value, bool upperCase);
// The value of one hex digit of either case; false for any other character.
bool hexDigitA(char c, uint8_t* value);
bool hexDigitW(char16_t c, uint8_t* value);
