// The small text and number functions that the DHCP option files brought with them and that other
// subsystems call too (the terminal registry compares comments with equalNoCase). They live in the
// base library so that every layer can reach them; most are the shared helpers under another name.
#pragma once

#include <cstdint>

#include "textCompare.h"
#include "textFormat.h"
#include "textNumbers.h"

// Equal with ASCII letters compared without case; false when either is null.
bool equalNoCase(const char16_t* a, const char16_t* b);
// Bounded formatting into 64 bytes; the formatter's result.
int format64(char* out64, const char* format, ...) FDK_PRINTF(2, 3);
// A signed decimal int with blanks around it: 2 the whole text, 1 more text follows (only with
// `rest`), 0 no number or an overflow.
inline int parseNumber(const char* text, int32_t* value, const char** rest = nullptr) {
    return parseIntA(text, value, rest);
}
// Decimal text of a byte, "0" for 0, into at least 4 bytes.
inline char* byteToDecimal(char* out, uint8_t value) {
    return utoaA(out, value);
}
inline char toUpperLatin(char c) {
    return asciiToUpper(c);
}
