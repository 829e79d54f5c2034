/*
 * Provides bounded copy, append and length helpers for narrow and char16_t text, all built on four
 * templates. Every write keeps the destination NUL-terminated within its capacity. The wrappers
 * pass narrowLow or widenSigned to convert units between widths. Copies return whether the whole
 * source fit. Whole-text appends return the new length. Single-unit appends return 0 on success
 * and a non-zero value on failure.
 */
#include "boundedText.h"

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
    // A zero capacity cannot even hold the NUL, so nothing is written.
    if (!dst || capacity == 0) return false;
    if (!src) {
        dst[0] = 0;
        return false;
    }
    size_t i = 0;
    // At most capacity-1 units are copied. For example, capacity 4 and "hello" give "hel" with
    // dst[3]=0, and src[3] is 'l', so the result is false.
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
    // A destination with no NUL within its capacity is treated as full: its last unit becomes the
    // NUL.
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
    // The unit and its NUL both need room. With capacity 16 and length 15, 17 > 16 fails, and the
    // buffer stays as it was.
    if (end + 2 > capacity) return false;
    dst[end] = unit;
    dst[end + 1] = 0;
    return true;
}

template <typename T> T same(T value) {
    return value;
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
    // An unterminated destination gives 0 even though it is now terminated.
    return terminated ? length : 0;
}

void wcsAppendN(char16_t* dst, const char16_t* src, size_t capacity) {
    appendBounded(dst, src, capacity, same<char16_t>);
}

size_t wcsAppendUnit(char16_t* dst, char16_t unit, size_t capacity) {
    // A null destination gives capacity, which is non-zero and so reads as a failure.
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
    // The result is the length before the dot, whether or not the dot fit.
    appendOne(dst, '.', 16, &found);
    return found;
}

void appendBackslashIfMissing260(char16_t* dst) {
    if (!dst) return;
    size_t n = boundedLength(dst, 260);
    // A dot-free path or an empty one gets a separator, provided there is room within 260 units.
    if (n == 0 || dst[n - 1] != pathSeparator) wcsAppendUnit(dst, pathSeparator, 260);
}

size_t wcsAppendCharPath(char16_t* dst, char16_t unit) {
    if (!dst) return 260 + 2;
    size_t found;
    // A failure gives the found length plus 2, and a null destination gives 262, so any non-zero
    // result means failure.
    return appendOne(dst, unit, 260, &found) ? 0 : found + 2;
}

size_t wcsLenBounded(const char16_t* text, size_t bound) {
    return boundedLength(text, bound);
}

size_t strLenBounded(const char* text, size_t bound) {
    return boundedLength(text, bound);
}

size_t strLength(const char* text) {
    // A null text gives 0. Otherwise strlen runs without a bound.
    return text ? strlen(text) : 0;
}
