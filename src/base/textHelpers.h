// Allocation-free helpers on NUL-terminated texts in fixed-size buffers: bounded copies, appends and
// lengths, conversions between UTF-16, UTF-8 and 8-bit text, numbers and version texts, hex digits,
// ASCII case folding, list tokens and the country codes.
// A capacity counts units including the NUL; no helper writes past it and every written text is
// terminated. Copies return false when they cut; appends cut silently.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stroka.h"

// ---- Bounded copies: true when the whole text fit; a null source leaves dst empty and gives false.

bool wcsCopyN(char16_t* dst, const char16_t* src, size_t capacity);
inline bool wcsCopy64(char16_t* dst, const char16_t* src) {
    return wcsCopyN(dst, src, 64);
}
inline bool wcsCopy260(char16_t* dst, const char16_t* src) {
    return wcsCopyN(dst, src, 260);
}
inline bool wcsCopy1024(char16_t* dst, const char16_t* src) {
    return wcsCopyN(dst, src, 1024);
}
inline bool wcsCopy4096(char16_t* dst, const char16_t* src) {
    return wcsCopyN(dst, src, 4096);
}
inline bool wcsCopy10240(char16_t* dst, const char16_t* src) {
    return wcsCopyN(dst, src, 10240);
}

bool strCopyN(char* dst, const char* src, size_t capacity);
inline bool strCopy32(char* dst, const char* src) {
    return strCopyN(dst, src, 32);
}
inline bool strCopy35(char* dst, const char* src) {
    return strCopyN(dst, src, 35);
}
inline bool strCopy64(char* dst, const char* src) {
    return strCopyN(dst, src, 64);
}

// Wide to narrow keeping the low byte of each unit.
bool wideToNarrowN(char* dst, const char16_t* src, size_t capacity);
inline bool wideToNarrow128(char* dst, const char16_t* src) {
    return wideToNarrowN(dst, src, 128);
}
inline bool wideToNarrow64(char* dst, const char16_t* src) {
    return wideToNarrowN(dst, src, 64);
}
// Narrow to wide, each byte widened as a signed value.
bool narrowToWideN(char16_t* dst, const char* src, size_t capacity);
inline bool narrowToWide16(char16_t* dst, const char* src) {
    return narrowToWideN(dst, src, 16);
}

// ---- Bounded appends: src goes after dst's text as far as it fits. A dst without a NUL within its
// capacity gets one at capacity - 1. Null arguments change nothing.

// Returns the new length (the position of the NUL); 0 for null arguments.
size_t strAppendN(char* dst, const char* src, size_t capacity);
inline size_t strAppend16(char* dst, const char* src) {
    return strAppendN(dst, src, 16);
}
inline size_t strAppend64(char* dst, const char* src) {
    return strAppendN(dst, src, 64);
}
inline size_t strAppend1024(char* dst, const char* src) {
    return strAppendN(dst, src, 1024);
}
inline void appendText256(char* dst, const char* src) {
    strAppendN(dst, src, 256);
}

// Narrow text widened as signed bytes. Returns the new length; 0 for null arguments or when dst held
// no NUL within its capacity.
size_t wcsAppendAscii(char16_t* dst, const char* src, size_t capacity);
inline size_t wcsAppendAscii16(char16_t* dst, const char* src) {
    return wcsAppendAscii(dst, src, 16);
}
inline size_t wcsAppendAscii260(char16_t* dst, const char* src) {
    return wcsAppendAscii(dst, src, 260);
}

void wcsAppendN(char16_t* dst, const char16_t* src, size_t capacity);

// ---- One character: stored with its NUL only when both fit; otherwise dst is unchanged.

// 0 when stored, else the length found (a null dst gives the capacity).
size_t wcsAppendUnit(char16_t* dst, char16_t unit, size_t capacity);
inline size_t wcsAppendChar(char16_t* dst, char c, size_t capacity) {
    return wcsAppendUnit(dst, widenSigned(c), capacity);
}
// 0 when stored, else the length found (a null dst gives the capacity).
size_t strAppendChar(char* dst, char c, size_t capacity);

inline void appendDot16(char16_t* dst) {
    wcsAppendUnit(dst, u'.', 16);
}
// Returns the length before the append.
size_t appendDot16A(char* dst);
inline void appendChar256(char* dst, char c) {
    strAppendChar(dst, c, 256);
}
inline void appendLineFeed256(char* dst) {
    strAppendChar(dst, '\n', 256);
}

// Folder paths end in the separator; on this system it is '/'.
constexpr char16_t pathSeparator = u'/';
inline void appendBackslash260(char16_t* dst) {
    wcsAppendUnit(dst, pathSeparator, 260);
}
inline void appendBackslash1024(char16_t* dst) {
    wcsAppendUnit(dst, pathSeparator, 1024);
}
// Only when the text is empty or does not end in the separator already.
void appendBackslashIfMissing260(char16_t* dst);
// 0 when stored, else the length found + 2 (the size it would have needed).
size_t wcsAppendCharPath(char16_t* dst, char16_t unit);
inline void wcsAppendCharPath2(char16_t* dst, char c) {
    wcsAppendUnit(dst, widenSigned(c), 260);
}

// ---- Bounded lengths: units before the NUL, at most the bound; null gives 0.

size_t wcsLenBounded(const char16_t* text, size_t bound);
inline size_t wcsLen64(const char16_t* text) {
    return wcsLenBounded(text, 64);
}
size_t strLenBounded(const char* text, size_t bound);
inline size_t strLen64(const char* text) {
    return strLenBounded(text, 64);
}
inline size_t strLen256(const char* text) {
    return strLenBounded(text, 256);
}
inline size_t strLen1024(const char* text) {
    return strLenBounded(text, 1024);
}
inline size_t strLen10240(const char* text) {
    return strLenBounded(text, 10240);
}
// Without a bound; null gives 0.
size_t strLength(const char* text);

// ---- Widths and encodings.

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

// ---- Version text "a.b.c" or "a.b.cc" (single digits but the last).

// Characters used (5 or 6) or -1; what follows them is not looked at.
int versionFromText(const char* text, int* major, int* minor, int* build);
void versionToText16(char* out, int major, int minor, int build);

// ---- Hexadecimal digits.

// One digit and a NUL; a value above 15 gives "?".
void hexDigitToText(char* out, unsigned value, bool upperCase);
void hexDigitToTextW(char16_t* out, unsigned value, bool upperCase);
// Two digits (high nibble first) and a NUL.
void byteToHex(char* out, uint8_t value, bool upperCase);
void byteToHexW(char16_t* out, uint8_t value, bool upperCase);
// The value of one hex digit of either case; false for any other character.
bool hexDigitA(char c, uint8_t* value);
bool hexDigitW(char16_t c, uint8_t* value);

// ---- ASCII case folding; every other byte or unit compares unchanged. Null texts are never equal.

inline char asciiToUpper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}
inline char16_t asciiToUpperW(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}
bool strEqualNoCase(const char* a, const char* b);
inline bool strokaEqualNoCase(const strokaA& a, const char* b) {
    return strEqualNoCase(a.text, b);
}
// An empty word matches.
bool wcsStartsWithNoCase(const char16_t* text, const char16_t* word);
bool endsWithNoCase(const char16_t* text, const char16_t* suffix);
// When the text at the cursor begins with the keyword, the cursor moves past it.
bool matchKeywordNoCase(const char16_t** cursor, const char* keyword);
// Exact equality.
bool wcsEqual(const char16_t* a, const char16_t* b);

// ---- Blanks, search and tokens.

inline bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}
template <typename U> U* skipBlanks(U* text) {
    if (text)
        while (isBlank(char16_t(*text)))
            ++text;
    return text;
}
// Cuts trailing blanks in place and returns the text past its leading blanks.
char16_t* trimBlanksW(char16_t* text);
// The first occurrence of c among at most 4096 units; null when absent or c is NUL.
const char16_t* wcsFindChar(const char16_t* text, char c);
// The next element of a list separated by ";" or ","; empty elements are skipped. An element of more
// than 63 units gives false and leaves the cursor; after the last element the cursor becomes null.
bool nextListToken(const char16_t** cursor, char16_t* out64);
// The file name without a ".fdk" ending (any case) in a 64-unit buffer; false when the name was cut.
bool configNameStem(char16_t* out64, const strokaW& fileName);

// ---- Two-letter country codes (upper case): the index in the table of 166, or -1.
constexpr int countryCodeCount = 166;
int countryCodeIndex(const char* code);
// The code at an index of that table (ascending order); null outside it.
const char* countryCodeAt(int index);
