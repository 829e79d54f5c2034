// Storing lines in a log buffer: the arrival-time prefix, the decoding of 8-bit text (7-bit, UTF-8,
// or Windows-1251 when the bytes are no UTF-8), the trim of a full buffer and the view position that
// follows new lines. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "logBuffer.h"

constexpr uint32_t logTrimLines = 1024;     // dropped at once when a buffer is full
constexpr uint32_t logUtf8MaxUnits = 4096;  // a UTF-8 line is cut here
constexpr uint32_t logLineMaxUnits = 65535; // what a line's length field holds

// The number of lines the view drew at its last paint (its page); the log view sets it.
extern int32_t logview_visible;

// "[hh-mm-ss-mmm] " of the local time now, 15 units.
void logTimePrefix(char16_t* prefix15);

// Stores one line of n bytes with the prefix; sevenBit: every byte is one unit. Otherwise UTF-8 (cut
// at 4096 units) or, when any sequence is invalid, the whole line as Windows-1251.
void logBuffer_storeLine(logBuffer& buffer, const char16_t* prefix15, const char* bytes, size_t n,
                         bool sevenBit);
// Splits a NUL-terminated text at LF and CR and stores every non-empty piece with one time prefix.
void appendLogText(logBuffer& buffer, const char* text);
// After the oldest lines were dropped: the view keeps its lines, or shows the first page.
void logBuffer_afterTrim(logBuffer& buffer);
// appendLogText; a view at the last line (or on an empty buffer) follows the new lines.
void logBuffer_append(logBuffer& buffer, const char* text);

// The Windows-1251 character of a byte (0x98, which has none, gives U+FFFF).
char16_t cp1251ToUnit(uint8_t byte);
