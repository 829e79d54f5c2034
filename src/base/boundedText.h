// Bounded copies, appends and lengths of NUL-terminated texts in fixed-size buffers, allocation-free.
// A capacity counts units including the NUL; no helper writes past it and every written text is
// terminated. Copies return false when they cut; appends cut silently.
#pragma once

#include <cstddef>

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
