/*
 * Compares texts with ASCII-only case folding, or exactly; each function walks both texts in step
 * and stops at the first differing unit or at a terminator.
 */
#include "textCompare.h"

#include <string>

bool strEqualNoCase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (;; ++a, ++b) {
        if (asciiToUpper(*a) != asciiToUpper(*b)) return false;
        // Checked after the compare, so both texts ended together; a shorter text fails where its
        // NUL meets a letter.
        if (!*a) return true;
    }
}

bool wcsStartsWithNoCase(const char16_t* text, const char16_t* word) {
    if (!text || !word) return false;
    for (; *word; ++text, ++word)
        if (asciiToUpperW(*text) != asciiToUpperW(*word)) return false;
    return true;
}

bool endsWithNoCase(const char16_t* text, const char16_t* suffix) {
    if (!text || !suffix) return false;
    size_t n = std::char_traits<char16_t>::length(text);
    size_t m = std::char_traits<char16_t>::length(suffix);
    // The m <= n test keeps text + n - m inside the text; an empty suffix always matches.
    return m <= n && wcsStartsWithNoCase(text + n - m, suffix);
}

bool matchKeywordNoCase(const char16_t** cursor, const char* keyword) {
    if (!cursor || !*cursor || !keyword) return false;
    const char16_t* p = *cursor;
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
