/*
 * Small in-place helpers for blanks, a bounded character search, and splitting ';' or ','
 * separated lists into tokens of at most 63 units.
 */
#include "textTokens.h"

#include <string>

#include "boundedText.h"
#include "textCompare.h"

char16_t* trimBlanksW(char16_t* text) {
    if (!text) return text;
    size_t n = std::char_traits<char16_t>::length(text);
    while (n > 0 && isBlank(text[n - 1]))
        --n;
    // All-blank text becomes empty here, and the returned pointer is then the text itself.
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
    while (isBlank(*p) || separator(*p))
        ++p;
    if (!*p) return false;
    const char16_t* end = p;
    while (*end && !separator(*end))
        ++end;
    // The cursor moves past the separator, or becomes null when the element ran to the end.
    // Trailing blanks, CR and LF are then cut, so "a , b" gives "a" and leaves the cursor at " b".
    const char16_t* next = *end ? end + 1 : nullptr;
    auto trailing = [](char16_t c) { return isBlank(c) || c == u'\r' || c == u'\n'; };
    while (end > p && trailing(end[-1]))
        --end;
    size_t n = size_t(end - p);
    if (n > 63) return false;
    for (size_t i = 0; i < n; ++i)
        out64[i] = p[i];
    out64[n] = 0;
    *cursor = next;
    return true;
}

bool configNameStem(char16_t* out64, const strokaW& fileName) {
    bool whole = wcsCopy64(out64, fileName.text);
    if (!out64) return false;
    // Cuts the last four units: "abc.FDK" becomes "abc".
    if (endsWithNoCase(out64, u".fdk")) out64[wcsLen64(out64) - 4] = 0;
    return whole;
}
