#include "textHelpers.h"

#include <cstring>

namespace {

template <typename U> size_t boundedLength(const U* text, size_t bound) {
    if (!text) return 0;
    size_t n = 0;
    while (n < bound && text[n])
        ++n;
    return n;
}

template <typename D, typename S, typename F>
bool copyBounded(D* dst, const S* src, size_t capacity, F convert) {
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
    if (terminated) *terminated = false;
    if (!dst || !src || capacity == 0) return 0;
    size_t end = boundedLength(dst, capacity);
    if (terminated) *terminated = end < capacity;
    if (end == capacity) end = capacity - 1;
    while (end + 1 < capacity && *src)
        dst[end++] = convert(*src++);
    dst[end] = 0;
    return end;
}

// Stores one unit and a NUL when both fit; `found` gets the length that was found.
template <typename U> bool appendOne(U* dst, U unit, size_t capacity, size_t* found) {
    size_t end = boundedLength(dst, capacity);
    *found = end;
    if (end + 2 > capacity) return false;
    dst[end] = unit;
    dst[end + 1] = 0;
    return true;
}

template <typename T> T same(T value) {
    return value;
}

char narrowSevenBit(char16_t unit) {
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
    return terminated ? length : 0;
}

void wcsAppendN(char16_t* dst, const char16_t* src, size_t capacity) {
    appendBounded(dst, src, capacity, same<char16_t>);
}

size_t wcsAppendUnit(char16_t* dst, char16_t unit, size_t capacity) {
    if (!dst) return capacity;
    size_t found;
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
    appendOne(dst, '.', 16, &found);
    return found;
}

void appendBackslashIfMissing260(char16_t* dst) {
    if (!dst) return;
    size_t n = boundedLength(dst, 260);
    if (n == 0 || dst[n - 1] != pathSeparator) wcsAppendUnit(dst, pathSeparator, 260);
}

size_t wcsAppendCharPath(char16_t* dst, char16_t unit) {
    if (!dst) return 260 + 2;
    size_t found;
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
    if (available == 1) return 0;
    if ((p[1] & 0xC0) != 0x80) return 0;
    if ((p[0] & 0xE0) == 0xC0) {
        if (out) *out = char16_t((p[0] & 0x1F) << 6 | (p[1] & 0x3F));
        return 2;
    }
    if (available == 2) return 0;
    if ((p[2] & 0xC0) != 0x80 || (p[0] & 0xF0) != 0xE0) return 0;
    if (out) *out = char16_t((p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
    return 3;
}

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
        if (used >= utf8CutAt) return endWithDots(out, used);
        if (!text || !*text) break;
        used += size_t(utf8EncodeUnit(*text, out + used));
    }
    out[used] = 0;
    return used;
}

bool wideToNarrow(const char16_t* text, char* out, size_t capacity) {
    if (!out || capacity == 0) return false;
    if (!text) {
        out[0] = 0;
        return true;
    }
    bool exact = true;
    size_t i = 0;
    for (; i + 1 < capacity && text[i]; ++i) {
        out[i] = narrowSevenBit(text[i]);
        if (text[i] > 126) exact = false;
    }
    out[i] = 0;
    return exact && text[i] == 0;
}

bool narrowToWide(const char* text, char16_t* out, size_t capacity) {
    if (!out || capacity == 0) return false;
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
    for (uint32_t i = 0; i < result.length; ++i)
        result.text[i] = narrowSevenBit(text.text[i]);
    return result;
}
