// Conversions between UTF-16, UTF-8 and 8-bit text, into fixed-size buffers or strings.
#pragma once

#include <cstddef>

#include "stroka.h"

// One UTF-8 sequence of 1 to 3 bytes into one unit; returns the bytes used, 0 for a sequence that is
// invalid or cut (four-byte sequences and stray continuation bytes included).
int utf8DecodeChar(const unsigned char* bytes, size_t available, char16_t* out);
inline int utf8DecodeChar(const char* bytes, size_t available, char16_t* out) {
    return utf8DecodeChar(reinterpret_cast<const unsigned char*>(bytes), available, out);
}
// The UTF-8 bytes of one unit (a surrogate gets its own three bytes); returns 1 to 3.
int utf8EncodeUnit(char16_t unit, char* out);

constexpr size_t utf8BufferSize = 1024;
// UTF-8 of the text into a 1024-byte buffer; once more than 1014 bytes are used the text is cut there
// and "..." appended. Returns the buffer; a null text gives an empty one.
char* wideToUtf8(char* out, const char16_t* text);
// The same, cutting with "..." when 1014 bytes or more are used before a unit; returns the length.
size_t wideToUtf8Len(char* out, const char16_t* text);

// Units above 126 become '?', others keep their low byte; false when any unit was replaced or the
// text had to be cut to the capacity.
bool wideToNarrow(const char16_t* text, char* out, size_t capacity);
// Each byte widened as a signed value; false when the text had to be cut.
bool narrowToWide(const char* text, char16_t* out, size_t capacity);
// Null gives an empty string.
strokaW narrowToWideString(const char* text);
strokaW stringToWide(const strokaA& text);
// Units above 126 become '?'.
strokaA wideToNarrowString(const strokaW& text);
