// Numbers to decimal text and decimal or hex text to numbers, in fixed-size buffers.
#pragma once

#include <cstdint>

#include "stroka.h"

// ---- Numbers to text. The buffer must hold the longest result (12 units for a signed value).

char16_t* utoaW(char16_t* out, uint32_t value);
char* utoaA(char* out, uint32_t value);
char16_t* itoaW(char16_t* out, int32_t value);
char* itoaA(char* out, int32_t value);
// 1 to 3 digits.
char16_t* byteToDecimalW(char16_t* out, uint8_t value);
strokaW intToWide(int32_t value);
strokaA intToString(int32_t value);
// Six decimals, as "%lf".
strokaW doubleToWide(double value);
// The decimal appended to a 16-unit (16-byte) text as far as it fits.
void appendUIntW16(char16_t* dst, uint32_t value);
void appendInt16(char* dst, int32_t value);
void appendUInt16(char* dst, uint32_t value);
// Decimal into a 10-byte or a 64-byte buffer; a longer result is cut ("-2147483648" needs 12 bytes).
void intToText10(char* out, int32_t value);
void intToText64(char* out, int32_t value);

// ---- Text to number. Result 0: no number or an error (nothing stored); 1: a number followed by more
// text, only when a rest pointer is given (it then points right after the digits); 2: the whole text
// is the number, trailing blanks allowed (the rest points at the end). Blanks are space and tab.
enum : int { parseNone = 0, parseMore = 1, parseWhole = 2 };

// Signed decimal up to 2147483647 in magnitude ("-2147483648" is refused).
int parseIntA(const char* text, int32_t* out, const char** rest = nullptr);
int parseIntW(const char16_t* text, int32_t* out, const char16_t** rest = nullptr);
// Unsigned decimal up to 4294967295; a "-" sign is an error.
int parseUIntW(const char16_t* text, uint32_t* out, const char16_t** rest = nullptr);
// Hex of either case, wrapping modulo 2^32; "-" negates.
int parseHexW(const char16_t* text, uint32_t* out, const char16_t** rest = nullptr);
// Hex wrapping modulo 256; a "-" sign is an error.
int parseHexByteW(const char16_t* text, uint8_t* out, const char16_t** rest = nullptr);
// Hex, only the whole text counts: 2 or 0.
int parseHexA(const char* text, uint32_t* out);
// The runtime's atoi and atof on at most 63 units; units above 126 are read as '?'.
int32_t wideToInt(const char16_t* text);
double wideToDouble(const char16_t* text);
// 0 to 9, or -1.
int digitValue(char c);
