/*
 * Holds the out-of-line bodies of two header helpers: a case-blind comparison that refuses null,
 * and printf-style formatting bounded to 64 bytes.
 */
#include "optionsDHCPText.h"

#include <cstdarg>

bool equalNoCase(const char16_t* a, const char16_t* b) {
    if (!a || !b) return false;
    for (;; ++a, ++b) {
        if (asciiToUpperW(*a) != asciiToUpperW(*b)) return false;
        if (*a == 0) return true;
    }
}

int format64(char* out64, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vsprintfA(out64, 64, format, args);
    va_end(args);
    return result;
}
