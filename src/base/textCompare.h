// ASCII case folding and comparing texts: without case (every other byte or unit compares unchanged)
// or exactly. Null texts are never equal.
#pragma once

#include "stroka.h"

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
