// printf-style formatting into fixed buffers. Each formatter returns the length written, or -1 when
// the text had to be cut at the buffer's end (it is then terminated there) or the format is bad.
#pragma once

#include <cstdarg>
#include <cstddef>

#define FDK_PRINTF(f, a) __attribute__((format(printf, f, a)))

int vsprintfA(char* buffer, size_t capacity, const char* format, va_list args) FDK_PRINTF(3, 0);
int sprintfN(char* buffer, size_t capacity, const char* format, ...) FDK_PRINTF(3, 4);
int sprintf1024(char* buffer, const char* format, ...) FDK_PRINTF(2, 3);
// The program log's formatters: a line, a hex-dump row and one piece of a row.
int sprintf10240(char* buffer, const char* format, ...) FDK_PRINTF(2, 3);
int sprintf128(char* buffer, const char* format, ...) FDK_PRINTF(2, 3);
int sprintf32(char* buffer, const char* format, ...) FDK_PRINTF(2, 3);
// CR LF appended as far as it fits; returns the new length.
size_t appendCrLf10240(char* buffer);
size_t appendCrLf128(char* buffer);

// Wide formatting of UTF-16 text. Conversions: %d %i %u %x %X %o %c %s %f %e %g %% with the flags
// "-+ 0#", a width and a precision (digits or "*") and the length modifiers h, hh, l, ll, z.
// %s and %ls take a UTF-16 text, %hs and %S an 8-bit text (each byte widened as a signed value);
// %c takes a UTF-16 unit, %hc an 8-bit character. A null text prints "(null)".
int vswprintfN(char16_t* buffer, size_t capacity, const char16_t* format, va_list args);
int swprintfN(char16_t* buffer, size_t capacity, const char16_t* format, ...);
// The log store's time stamps "[%02d-%02d-%02d-%03d]".
int swprintf15(char16_t* buffer, const char16_t* format, ...);
// Paths.
int swprintf260(char16_t* buffer, const char16_t* format, ...);
