/*
 * Implements the fixed-buffer text helpers declared in textHelpers.h without allocating, except
 * where a strokaW or strokaA is returned. The bounded copies and appends all go through three
 * templates: copyBounded, appendBounded and appendOne. Each is given a per-unit conversion, so the
 * same loop serves wide, narrow and mixed widths. Number formatting shares putDecimal, and number
 * parsing shares parseNumber, whose 32-bit result parseInto narrows to the caller's type. The two
 * UTF-8 encoders share one cut threshold sized for a 1024-byte buffer, and the country-code
 * lookups read a constant sorted table.
 */
#include "textHelpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Stops at the bound, so a buffer without a NUL reports the bound itself; for example "abc" with
// bound 2 gives 2.
template <typename U> size_t boundedLength(const U* text, size_t bound) {
    if (!text) return 0;
    size_t n = 0;
    while (n < bound && text[n])
        ++n;
    return n;
}

template <typename D, typename S, typename F>
bool copyBounded(D* dst, const S* src, size_t capacity, F convert) {
    // At most capacity - 1 units are copied, so the NUL always lands inside the buffer. The result
    // is true only when the source's own NUL is the next unit. For example, "abcd" with capacity 4
    // stores "abc", sees 'd' at src[3] and returns false.
    if (!dst || capacity == 0) return false;
    if (!src) {
        dst[0] = 0;
        return false;
    }
    size_t i = 0;
    for (; i + 1 < capacity && src[i]; ++i)
        dst[i] = convert(src[i]);
    dst[i] = 0;
    return src[i] == 0;
}

// Returns the new length; `terminated` tells whether dst held a NUL within its capacity.
template <typename D, typename S, typename F>
size_t appendBounded(D* dst, const S* src, size_t capacity, F convert, bool* terminated = nullptr) {
    // Cleared first so that an early return for null arguments reports no terminator.
    if (terminated) *terminated = false;
    if (!dst || !src || capacity == 0) return 0;
    // A result equal to capacity means dst held no NUL within its capacity.
    size_t end = boundedLength(dst, capacity);
    if (terminated) *terminated = end < capacity;
    // Pulling end back to capacity - 1 makes the NUL below overwrite the last unit, which
    // terminates the buffer and truncates its old text.
    if (end == capacity) end = capacity - 1;
    // One slot is kept for the NUL. With capacity 8, dst "abcde" and src "xyz", it writes 'x' and
    // 'y' (end 7) and stops, giving "abcdexy".
    while (end + 1 < capacity && *src)
        dst[end++] = convert(*src++);
    dst[end] = 0;
    return end;
}

// Stores one unit and a NUL when both fit; `found` gets the length that was found.
template <typename U> bool appendOne(U* dst, U unit, size_t capacity, size_t* found) {
    // dst must not be null; every caller checks this first. The unit and its NUL need two slots:
    // at capacity 16, length 14 stores at 14 and 15, while length 15 is refused.
    size_t end = boundedLength(dst, capacity);
    *found = end;
    if (end + 2 > capacity) return false;
    dst[end] = unit;
    dst[end + 1] = 0;
    return true;
}

// Identity conversion for copies between texts of the same width.
template <typename T> T same(T value) {
    return value;
}

char narrowSevenBit(char16_t unit) {
    // Units from 127 upward, 127 included, become '?'.
    return unit > 126 ? '?' : char(unit);
}

} // namespace

bool wcsCopyN(char16_t* dst, const char16_t* src, size_t capacity) {
    return copyBounded(dst, src, capacity, same<char16_t>);
}

bool strCopyN(char* dst, const char* src, size_t capacity) {
    return copyBounded(dst, src, capacity, same<char>);
}

bool wideToNarrowN(char* dst, const char16_t* src, size_t capacity) {
    return copyBounded(dst, src, capacity, narrowLow);
}

bool narrowToWideN(char16_t* dst, const char* src, size_t capacity) {
    return copyBounded(dst, src, capacity, widenSigned);
}

size_t strAppendN(char* dst, const char* src, size_t capacity) {
    return appendBounded(dst, src, capacity, same<char>);
}

size_t wcsAppendAscii(char16_t* dst, const char* src, size_t capacity) {
    bool terminated;
    size_t length = appendBounded(dst, src, capacity, widenSigned, &terminated);
    // When dst had no NUL, appendBounded has already terminated it at capacity - 1, but the result
    // is 0 so the caller can tell.
    return terminated ? length : 0;
}

void wcsAppendN(char16_t* dst, const char16_t* src, size_t capacity) {
    appendBounded(dst, src, capacity, same<char16_t>);
}

size_t wcsAppendUnit(char16_t* dst, char16_t unit, size_t capacity) {
    if (!dst) return capacity;
    size_t found;
    // appendOne reports the length it found even when it stores nothing, and that length is what a
    // refused append returns.
    return appendOne(dst, unit, capacity, &found) ? 0 : found;
}

size_t strAppendChar(char* dst, char c, size_t capacity) {
    if (!dst) return capacity;
    size_t found;
    return appendOne(dst, c, capacity, &found) ? 0 : found;
}

size_t appendDot16A(char* dst) {
    if (!dst) return 0;
    size_t found;
    // The length found is returned whether or not the dot fit.
    appendOne(dst, '.', 16, &found);
    return found;
}

void appendBackslashIfMissing260(char16_t* dst) {
    if (!dst) return;
    // A buffer with no NUL in 260 units gives n = 260; the append below then finds no room and
    // leaves it unchanged.
    size_t n = boundedLength(dst, 260);
    if (n == 0 || dst[n - 1] != pathSeparator) wcsAppendUnit(dst, pathSeparator, 260);
}

size_t wcsAppendCharPath(char16_t* dst, char16_t unit) {
    if (!dst) return 260 + 2;
    size_t found;
    // Adding 2 to the length found gives the capacity the unit and its NUL would have needed.
    return appendOne(dst, unit, 260, &found) ? 0 : found + 2;
}

size_t wcsLenBounded(const char16_t* text, size_t bound) {
    return boundedLength(text, bound);
}

size_t strLenBounded(const char* text, size_t bound) {
    return boundedLength(text, bound);
}

size_t strLength(const char* text) {
    return text ? strlen(text) : 0;
}

int utf8DecodeChar(const unsigned char* p, size_t available, char16_t* out) {
    if (!p || available == 0) return 0;
    if (p[0] < 0x80) {
        if (out) *out = p[0];
        return 1;
    }
    // A lead byte of 0x80 or above needs at least one more byte.
    if (available == 1) return 0;
    // The second byte must be a continuation byte (10xxxxxx) for both the two-byte and the
    // three-byte form.
    if ((p[1] & 0xC0) != 0x80) return 0;
    if ((p[0] & 0xE0) == 0xC0) {
        // For example, 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
        if (out) *out = char16_t((p[0] & 0x1F) << 6 | (p[1] & 0x3F));
        return 2;
    }
    if (available == 2) return 0;
    // Only a 1110xxxx lead is accepted here, so lead bytes of 0xF0 and above and stray
    // continuation bytes used as leads give 0.
    if ((p[2] & 0xC0) != 0x80 || (p[0] & 0xF0) != 0xE0) return 0;
    if (out) *out = char16_t((p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
    return 3;
}

// out needs room for three bytes; nothing is terminated. For example, U+20AC gives 0xE2 0x82 0xAC.
int utf8EncodeUnit(char16_t unit, char* out) {
    if (unit < 0x80) {
        out[0] = char(unit);
        return 1;
    }
    if (unit < 0x800) {
        out[0] = char(0xC0 | unit >> 6);
        out[1] = char(0x80 | (unit & 0x3F));
        return 2;
    }
    out[0] = char(0xE0 | unit >> 12);
    out[1] = char(0x80 | (unit >> 6 & 0x3F));
    out[2] = char(0x80 | (unit & 0x3F));
    return 3;
}

namespace {

// Past this many bytes the UTF-8 encoders cut; the longest unit and "..." still fit in 1024.
constexpr size_t utf8CutAt = 1014;

// Writes three dots and a NUL at used + 3 and returns used + 3. The largest used is 1017, which
// puts the NUL at index 1020.
size_t endWithDots(char* out, size_t used) {
    out[used++] = '.';
    out[used++] = '.';
    out[used++] = '.';
    out[used] = 0;
    return used;
}

} // namespace

char* wideToUtf8(char* out, const char16_t* text) {
    if (!out) return out;
    size_t used = 0;
    for (; text && *text; ++text) {
        used += size_t(utf8EncodeUnit(*text, out + used));
        // Checked after encoding, so the unit that crossed 1014 is kept in front of the dots. A
        // text whose encoding ends between 1015 and 1017 bytes also gets them.
        if (used > utf8CutAt) {
            endWithDots(out, used);
            return out;
        }
    }
    out[used] = 0;
    return out;
}

size_t wideToUtf8Len(char* out, const char16_t* text) {
    if (!out) return 0;
    size_t used = 0;
    for (;; ++text) {
        // Tested before the end of the text, so a text whose encoding reaches 1014 bytes gets
        // "..." even when no unit follows. Because the test runs before each unit, at most 1016
        // bytes are written before the cut.
        if (used >= utf8CutAt) return endWithDots(out, used);
        if (!text || !*text) break;
        used += size_t(utf8EncodeUnit(*text, out + used));
    }
    out[used] = 0;
    return used;
}

bool wideToNarrow(const char16_t* text, char* out, size_t capacity) {
    if (!out || capacity == 0) return false;
    // Unlike the bounded copies, a null text gives true.
    if (!text) {
        out[0] = 0;
        return true;
    }
    bool exact = true;
    size_t i = 0;
    for (; i + 1 < capacity && text[i]; ++i) {
        out[i] = narrowSevenBit(text[i]);
        // Any replaced unit clears exact, while a cut is detected after the loop by text[i] not
        // being NUL.
        if (text[i] > 126) exact = false;
    }
    out[i] = 0;
    return exact && text[i] == 0;
}

bool narrowToWide(const char* text, char16_t* out, size_t capacity) {
    if (!out || capacity == 0) return false;
    // A null text gives an empty result and true, where narrowToWideN alone would give false.
    if (!text) {
        out[0] = 0;
        return true;
    }
    return narrowToWideN(out, text, capacity);
}

strokaW narrowToWideString(const char* text) {
    return strokaW::fromAscii(text);
}

strokaW stringToWide(const strokaA& text) {
    return strokaW::fromNarrowStroka(text);
}

strokaA wideToNarrowString(const strokaW& text) {
    strokaA result;
    result.assignFromWide(text.text, text.length);
    // Each byte of the result is then overwritten with the seven-bit form of the unit at the same
    // index.
    for (uint32_t i = 0; i < result.length; ++i)
        result.text[i] = narrowSevenBit(text.text[i]);
    return result;
}

namespace {

// Digits least significant first, then reversed in place; returns the length.
template <typename U> size_t putDecimal(U* out, uint32_t magnitude, bool negative) {
    // out must hold a sign, up to 10 digits and a NUL. For example, -305 first stores '-', '5',
    // '0', '3', then the digits from index 1 are reversed, giving "-305". The do-while loop writes
    // "0" for zero.
    size_t n = 0;
    if (negative) out[n++] = U('-');
    size_t first = n;
    do {
        out[n++] = U('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    for (size_t i = first, j = n - 1; i < j; ++i, --j) {
        U t = out[i];
        out[i] = out[j];
        out[j] = t;
    }
    out[n] = 0;
    return n;
}

uint32_t magnitudeOf(int32_t value) {
    // The negation is done in unsigned arithmetic, so INT32_MIN gives 2147483648 without signed
    // overflow.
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
    // Twelve bytes hold "-2147483648" and its NUL.
    char text[12];
    return strokaW::fromAscii(itoaA(text, value));
}

strokaA intToString(int32_t value) {
    char text[12];
    return strokaA(itoaA(text, value));
}

strokaW doubleToWide(double value) {
    char text[400];
    // "%lf" prints every integer digit and six decimals. The largest finite double needs fewer
    // than 320 bytes, which fits within 400.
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
    // Only 9 characters fit, so for example -123456789 becomes "-12345678".
    strCopyN(out, itoaA(text, value), 10);
}

void intToText64(char* out, int32_t value) {
    char text[12];
    strCopy64(out, itoaA(text, value));
}

namespace {

enum class numberKind { signedDecimal, unsignedDecimal, hexWord, hexByte };

template <typename U> int hexValue(U c) {
    if (c >= U('0') && c <= U('9')) return int(c - U('0'));
    if (c >= U('a') && c <= U('f')) return int(c - U('a') + 10);
    if (c >= U('A') && c <= U('F')) return int(c - U('A') + 10);
    return -1;
}

template <typename U> int decimalValue(U c) {
    return c >= U('0') && c <= U('9') ? int(c - U('0')) : -1;
}

// The common parser; the value is stored (wrapped to the kind's width by the caller) only on success.
template <typename U> int parseNumber(const U* text, numberKind kind, uint32_t* out, const U** rest) {
    if (!text) return parseNone;
    const U* p = skipBlanks(text);
    bool negative = false;
    // A minus sign is accepted only for signed decimal and hexWord; unsignedDecimal and hexByte
    // refuse it.
    bool minusAllowed = kind == numberKind::signedDecimal || kind == numberKind::hexWord;
    if (*p == U('+') || *p == U('-')) {
        if (*p == U('-') && !minusAllowed) return parseNone;
        negative = *p == U('-');
        // Blanks are allowed between the sign and the digits.
        p = skipBlanks(p + 1);
    }
    bool hex = kind == numberKind::hexWord || kind == numberKind::hexByte;
    uint64_t limit = kind == numberKind::signedDecimal ? 2147483647u : 4294967295u;
    uint32_t value = 0;
    const U* digits = p;
    // Hex digits are accumulated without a limit, so they wrap modulo 2^32.
    for (int d; (d = hex ? hexValue(*p) : decimalValue(*p)) >= 0; ++p) {
        if (hex) {
            value = value * 16 + uint32_t(d);
        } else {
            // The 64-bit sum catches overflow before it is stored. "2147483648" gives 214748364 *
            // 10 + 8, which exceeds the signed limit, so "-2147483648" is refused as well because
            // the sign is applied only after this check.
            uint64_t next = uint64_t(value) * 10 + uint32_t(d);
            if (next > limit) return parseNone;
            value = uint32_t(next);
        }
    }
    if (p == digits) return parseNone;
    // The negation is done in unsigned arithmetic; parseInto turns the result into the caller's
    // signed or unsigned type.
    if (negative) value = 0u - value;
    const U* end = skipBlanks(p);
    // Trailing blanks followed by the NUL still count as the whole text.
    if (*end == 0) {
        *out = value;
        if (rest) *rest = end;
        return parseWhole;
    }
    // Without a rest pointer, any trailing text makes the parse fail and nothing is stored.
    if (!rest) return parseNone;
    *out = value;
    *rest = p;
    return parseMore;
}

// Stores the value in the output's width (wrapping) when the parse succeeded.
template <typename U, typename V> int parseInto(const U* text, numberKind kind, V* out, const U** rest) {
    uint32_t value;
    int result = parseNumber(text, kind, &value, rest);
    // The conversion keeps the low bits of the 32-bit value: "1FF" parsed as hexByte stores 0xFF.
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
    // The explicit char is needed because a nullptr argument cannot deduce U for the rest
    // parameter.
    return parseInto<char>(text, numberKind::hexWord, out, nullptr);
}

namespace {

// The runtime's readers take 8-bit text; at most 63 units are looked at.
void sevenBitCopy64(char* out, const char16_t* text) {
    size_t i = 0;
    // 63 units plus the NUL fill the 64-byte buffers of both callers.
    for (; text && text[i] && i < 63; ++i)
        out[i] = narrowSevenBit(text[i]);
    out[i] = 0;
}

} // namespace

int32_t wideToInt(const char16_t* text) {
    char buffer[64];
    sevenBitCopy64(buffer, text);
    // strtol stops at the first character that is not part of the number, and empty text gives 0.
    // The result is clamped for platforms where long is wider than 32 bits.
    long value = strtol(buffer, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

double wideToDouble(const char16_t* text) {
    char buffer[64];
    sevenBitCopy64(buffer, text);
    return strtod(buffer, nullptr);
}

int digitValue(char c) {
    return decimalValue(c);
}

int versionFromText(const char* text, int* major, int* minor, int* build) {
    if (!text) return -1;
    // Positions 0, 2 and 4 must be digits and 1 and 3 dots. A NUL fails the test at its own
    // position, so nothing past the end of the text is read.
    for (int i = 0; i < 5; ++i) {
        bool wantDigit = i % 2 == 0;
        if (wantDigit ? decimalValue(text[i]) < 0 : text[i] != '.') return -1;
    }
    int last = decimalValue(text[4]);
    int used = 5;
    // text[5] is read only once text[4] is known to be a digit. "1.2.345" gives build 34 and
    // returns 6, and the '5' is not looked at.
    if (decimalValue(text[5]) >= 0) {
        last = last * 10 + decimalValue(text[5]);
        used = 6;
    }
    if (major) *major = decimalValue(text[0]);
    if (minor) *minor = decimalValue(text[2]);
    if (build) *build = last;
    return used;
}

void versionToText16(char* out, int major, int minor, int build) {
    if (!out) return;
    char text[40];
    // Three ints need at most 35 characters plus the NUL, so 40 bytes hold any result, which is
    // then cut to 16.
    snprintf(text, sizeof text, "%d.%d.%d", major, minor, build);
    strCopyN(out, text, 16);
}

namespace {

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

void byteToHex(char* out, uint8_t value, bool upperCase) {
    // A nibble never exceeds 15, so '?' cannot appear; for example 0xA7 in upper case gives "A7".
    out[0] = hexDigitUnit<char>(value >> 4, upperCase);
    out[1] = hexDigitUnit<char>(value & 15, upperCase);
    out[2] = 0;
}

void byteToHexW(char16_t* out, uint8_t value, bool upperCase) {
    out[0] = hexDigitUnit<char16_t>(value >> 4, upperCase);
    out[1] = hexDigitUnit<char16_t>(value & 15, upperCase);
    out[2] = 0;
}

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

bool strEqualNoCase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (;; ++a, ++b) {
        if (asciiToUpper(*a) != asciiToUpper(*b)) return false;
        // Folding changes only a to z, so a NUL in a matches only a NUL in b, and both texts end
        // together.
        if (!*a) return true;
    }
}

bool wcsStartsWithNoCase(const char16_t* text, const char16_t* word) {
    if (!text || !word) return false;
    // A text shorter than the word fails when its NUL meets a word unit that is not NUL.
    for (; *word; ++text, ++word)
        if (asciiToUpperW(*text) != asciiToUpperW(*word)) return false;
    return true;
}

bool endsWithNoCase(const char16_t* text, const char16_t* suffix) {
    if (!text || !suffix) return false;
    size_t n = std::char_traits<char16_t>::length(text);
    size_t m = std::char_traits<char16_t>::length(suffix);
    // m <= n keeps the tail pointer inside the text.
    return m <= n && wcsStartsWithNoCase(text + n - m, suffix);
}

bool matchKeywordNoCase(const char16_t** cursor, const char* keyword) {
    if (!cursor || !*cursor || !keyword) return false;
    const char16_t* p = *cursor;
    // The cursor is moved only after the whole keyword has matched.
    for (; *keyword; ++p, ++keyword)
        if (asciiToUpperW(*p) != asciiToUpperW(widenSigned(*keyword))) return false;
    *cursor = p;
    return true;
}

bool wcsEqual(const char16_t* a, const char16_t* b) {
    if (!a || !b) return false;
    for (; *a == *b; ++a, ++b)
        if (!*a) return true;
    return false;
}

char16_t* trimBlanksW(char16_t* text) {
    if (!text) return text;
    size_t n = std::char_traits<char16_t>::length(text);
    while (n > 0 && isBlank(text[n - 1]))
        --n;
    // The text is cut in place; the result points into the same buffer.
    text[n] = 0;
    return skipBlanks(text);
}

const char16_t* wcsFindChar(const char16_t* text, char c) {
    if (!text || !c) return nullptr;
    char16_t unit = widenSigned(c);
    for (size_t i = 0; i < 4096 && text[i]; ++i)
        if (text[i] == unit) return text + i;
    return nullptr;
}

bool nextListToken(const char16_t** cursor, char16_t* out64) {
    if (!cursor || !*cursor || !out64) return false;
    auto separator = [](char16_t c) { return c == u';' || c == u','; };
    const char16_t* p = *cursor;
    // Skipping separators along with blanks is what makes empty elements vanish.
    while (isBlank(*p) || separator(*p))
        ++p;
    if (!*p) return false;
    const char16_t* end = p;
    while (*end && !separator(*end))
        ++end;
    // next is the unit after the separator, or null when the element ends the text.
    const char16_t* next = *end ? end + 1 : nullptr;
    // Trailing CR and LF are trimmed as well as blanks, while leading ones are kept. For example,
    // "a , b" first gives "a" and leaves the cursor at " b".
    auto trailing = [](char16_t c) { return isBlank(c) || c == u'\r' || c == u'\n'; };
    while (end > p && trailing(end[-1]))
        --end;
    size_t n = size_t(end - p);
    // When the element is too long, the cursor is left unchanged.
    if (n > 63) return false;
    for (size_t i = 0; i < n; ++i)
        out64[i] = p[i];
    out64[n] = 0;
    *cursor = next;
    return true;
}

bool configNameStem(char16_t* out64, const strokaW& fileName) {
    bool whole = wcsCopy64(out64, fileName.text);
    // wcsCopy64 has already returned false for a null buffer, so checking out64 here only avoids
    // touching it.
    if (!out64) return false;
    // The four units of the ending are dropped: "Main.FDK" becomes "Main". After a cut copy, the
    // test applies to the cut text.
    if (endsWithNoCase(out64, u".fdk")) out64[wcsLen64(out64) - 4] = 0;
    return whole;
}

namespace {

// Each entry holds two upper-case letters and a NUL, in ascending order.
const char countryCodes[countryCodeCount][3] = {
    "AE", "AF", "AI", "AL", "AM", "AN", "AR", "AS", "AT", "AU", "AW", "AZ", "BA", "BB", "BD", "BE", "BF",
    "BG", "BH", "BL", "BM", "BN", "BO", "BR", "BS", "BT", "BY", "BZ", "CA", "CF", "CH", "CI", "CL", "CN",
    "CO", "CR", "CU", "CX", "CY", "CZ", "DE", "DK", "DM", "DO", "DZ", "EC", "EE", "EG", "ES", "ET", "FI",
    "FM", "FR", "GB", "GD", "GE", "GF", "GH", "GL", "GP", "GR", "GT", "GU", "HK", "HN", "HR", "HT", "HU",
    "ID", "IE", "IL", "IR", "IS", "IT", "JM", "JO", "JP", "KE", "KH", "KN", "KP", "KR", "KW", "KY", "KZ",
    "LB", "LC", "LI", "LK", "LS", "LT", "LU", "LV", "MA", "MC", "MD", "ME", "MF", "MH", "MK", "MN", "MO",
    "MP", "MQ", "MR", "MT", "MU", "MV", "MW", "MX", "MY", "NG", "NI", "NL", "NO", "NP", "NZ", "OM", "PA",
    "PE", "PF", "PG", "PH", "PK", "PL", "PM", "PR", "PT", "PW", "PY", "QA", "RE", "RO", "RS", "RU", "RW",
    "SA", "SE", "SG", "SI", "SK", "SN", "SR", "SV", "TC", "TD", "TG", "TH", "TN", "TR", "TT", "TW", "UA",
    "UG", "US", "UY", "UZ", "VC", "VE", "VI", "VN", "VU", "WF", "WS", "YT", "ZA",
};

} // namespace

int countryCodeIndex(const char* code) {
    // Only the first two characters are compared, case-sensitively, by a linear scan, so "USA"
    // matches "US".
    if (!code || !code[0] || !code[1]) return -1;
    for (int i = 0; i < countryCodeCount; ++i)
        if (countryCodes[i][0] == code[0] && countryCodes[i][1] == code[1]) return i;
    return -1;
}

const char* countryCodeAt(int index) {
    // The pointer returned is into the constant table, and the text there is NUL-terminated.
    return index >= 0 && index < countryCodeCount ? countryCodes[index] : nullptr;
}
