// Blanks, search and list tokens in a text; a configuration file's name stem.
#pragma once

#include "stroka.h"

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
