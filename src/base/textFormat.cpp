/*
 * Formats printf-style text into fixed buffers. The 8-bit formatters hand the work to vsnprintf
 * and turn a cut result into -1. The wide formatter walks the UTF-16 format itself: readConversion
 * parses each directive, texts are copied unit by unit through putText, and numbers are printed by
 * the C library into a narrow buffer and then widened. All wide output goes through wideWriter,
 * which keeps one unit for the terminator and records any cut.
 */
#include "textFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

#include "boundedText.h"

int vsprintfA(char* buffer, size_t capacity, const char* format, va_list args) {
    if (!buffer || capacity == 0) return -1;
    if (!format) {
        buffer[0] = 0;
        return -1;
    }
    // vsnprintf returns the length the full text would need; capacity 32 and a 40-character result
    // leave 31 characters in the buffer and give -1 below.
    int n = vsnprintf(buffer, capacity, format, args);
    if (n < 0) {
        buffer[0] = 0;
        return -1;
    }
    return size_t(n) >= capacity ? -1 : n;
}

int sprintfN(char* buffer, size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsprintfA(buffer, capacity, format, args);
    va_end(args);
    return n;
}

// Each expansion defines a variadic formatter with its capacity fixed, passing its arguments on to
// vsprintfA.
#define FDK_FIXED_SPRINTF(name, capacity)                                                                    \
    int name(char* buffer, const char* format, ...) {                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        int n = vsprintfA(buffer, capacity, format, args);                                                   \
        va_end(args);                                                                                        \
        return n;                                                                                            \
    }

FDK_FIXED_SPRINTF(sprintf1024, 1024)
FDK_FIXED_SPRINTF(sprintf10240, 10240)
FDK_FIXED_SPRINTF(sprintf128, 128)
FDK_FIXED_SPRINTF(sprintf32, 32)

size_t appendCrLf10240(char* buffer) {
    return strAppendN(buffer, "\r\n", 10240);
}

size_t appendCrLf128(char* buffer) {
    return strAppendN(buffer, "\r\n", 128);
}

namespace {

// Collects units up to the capacity, remembering whether anything was left out.
struct wideWriter {
    char16_t* out;
    size_t capacity;
    size_t used = 0;
    bool cut = false;

    void put(char16_t unit) {
        // used + 1 < capacity keeps the last slot for the NUL that vswprintfN writes at used;
        // capacity 15 holds 14 units and the NUL.
        if (used + 1 < capacity)
            out[used++] = unit;
        else
            cut = true;
    }
    void pad(int count) {
        for (; count > 0; --count)
            put(u' ');
    }
};

// One conversion: flags, width and precision as read from the format.
struct conversion {
    char flags[8] = {};
    int width = -1;
    int precision = -1;
    bool left = false;
    int shortness = 0; // number of 'h'
    int longness = 0;  // number of 'l'
    bool sizeType = false;
    char kind = 0;
};

const char16_t* readConversion(const char16_t* p, conversion& c, va_list& args) {
    size_t nFlags = 0;
    // At most 7 flags are kept, so c.flags stays NUL-terminated for narrowDirective; any further
    // flag character is left to the width and kind parsing.
    while (*p && std::strchr("-+ 0#", int(*p)) && nFlags + 1 < sizeof c.flags) {
        if (*p == u'-') c.left = true;
        c.flags[nFlags++] = char(*p++);
    }
    if (*p == u'*') {
        c.width = va_arg(args, int);
        // A negative width from the arguments means left alignment, as in printf: -6 becomes width
        // 6 with '-' added to the flags the C library sees.
        if (c.width < 0) {
            c.left = true;
            c.width = -c.width;
            if (nFlags + 1 < sizeof c.flags) c.flags[nFlags++] = '-';
        }
        ++p;
    } else {
        for (; *p >= u'0' && *p <= u'9'; ++p)
            c.width = (c.width < 0 ? 0 : c.width) * 10 + (*p - u'0');
    }
    if (*p == u'.') {
        ++p;
        c.precision = 0;
        if (*p == u'*') {
            // A negative precision from the arguments stays negative and later counts as none,
            // since putText and narrowDirective use it only when 0 or more.
            c.precision = va_arg(args, int);
            ++p;
        } else {
            for (; *p >= u'0' && *p <= u'9'; ++p)
                c.precision = c.precision * 10 + (*p - u'0');
        }
    }
    for (;; ++p) {
        if (*p == u'h')
            ++c.shortness;
        else if (*p == u'l')
            ++c.longness;
        else if (*p == u'z')
            c.sizeType = true;
        else
            break;
    }
    // A non-ASCII unit, or the end of the format right after '%', becomes '?', which no case
    // accepts; at the end p is not moved past the NUL.
    c.kind = *p && *p < 0x80 ? char(*p) : '?';
    return *p ? p + 1 : p;
}

// The narrow directive for the C library, always with a "ll" length for integers.
void narrowDirective(char* directive, size_t capacity, const conversion& c, const char* length) {
    char width[16] = "", precision[16] = "";
    if (c.width >= 0) snprintf(width, sizeof width, "%d", c.width);
    if (c.precision >= 0) snprintf(precision, sizeof precision, ".%d", c.precision);
    // Example: %-5hd gives "%-5lld", with the argument already narrowed to short and then widened
    // to long long.
    snprintf(directive, capacity, "%%%s%s%s%s%c", c.flags, width, precision, length, c.kind);
}

long long signedArgument(const conversion& c, va_list& args) {
    if (c.sizeType) return va_arg(args, ssize_t);
    if (c.longness >= 2) return va_arg(args, long long);
    if (c.longness == 1) return va_arg(args, long);
    int value = va_arg(args, int);
    // The value travels as int; hh narrows it, so 200 passed to %hhd prints -56.
    if (c.shortness >= 2) return static_cast<signed char>(value);
    if (c.shortness == 1) return static_cast<short>(value);
    return value;
}

unsigned long long unsignedArgument(const conversion& c, va_list& args) {
    if (c.sizeType) return va_arg(args, size_t);
    if (c.longness >= 2) return va_arg(args, unsigned long long);
    if (c.longness == 1) return va_arg(args, unsigned long);
    unsigned value = va_arg(args, unsigned);
    if (c.shortness >= 2) return static_cast<unsigned char>(value);
    if (c.shortness == 1) return static_cast<unsigned short>(value);
    return value;
}

// Numbers go through the C library's formatter and are widened byte by byte (they are ASCII).
bool putNumber(wideWriter& w, const conversion& c, va_list& args) {
    char directive[64];
    char text[512];
    int n;
    // Integers are read at their declared size and passed as long long or unsigned long long to
    // match the "ll" in the directive; every other kind reaching here is a floating conversion and
    // takes a double.
    if (std::strchr("di", c.kind)) {
        narrowDirective(directive, sizeof directive, c, "ll");
        n = snprintf(text, sizeof text, directive, signedArgument(c, args));
    } else if (std::strchr("uxXo", c.kind)) {
        narrowDirective(directive, sizeof directive, c, "ll");
        n = snprintf(text, sizeof text, directive, unsignedArgument(c, args));
    } else {
        narrowDirective(directive, sizeof directive, c, "");
        n = snprintf(text, sizeof text, directive, va_arg(args, double));
    }
    // A result of 512 characters or more, such as from a width of 600, makes the whole format
    // count as bad.
    if (n < 0 || size_t(n) >= sizeof text) return false;
    for (int i = 0; i < n; ++i)
        w.put(char16_t(text[i]));
    return true;
}

template <typename U> size_t textLength(const U* text, int precision) {
    size_t n = 0;
    while (text[n] && (precision < 0 || n < size_t(precision)))
        ++n;
    return n;
}

template <typename U> void putText(wideWriter& w, const conversion& c, const U* text) {
    if (!text) {
        // The same width and precision apply, so %.3s of a null text prints "(nu".
        putText(w, c, u"(null)");
        return;
    }
    size_t n = textLength(text, c.precision);
    // Example: %-6s of "abc" gives 3 spaces after the text; without '-' they come first.
    int padding = c.width > int(n) ? c.width - int(n) : 0;
    if (!c.left) w.pad(padding);
    for (size_t i = 0; i < n; ++i) {
        if constexpr (sizeof(U) == 1)
            w.put(widenSigned(text[i]));
        else
            w.put(text[i]);
    }
    if (c.left) w.pad(padding);
}

} // namespace

int vswprintfN(char16_t* buffer, size_t capacity, const char16_t* format, va_list args) {
    if (!buffer || capacity == 0) return -1;
    wideWriter w{buffer, capacity};
    bool bad = !format;
    va_list ap;
    // Works on a copy of the argument list so the caller's va_list is left as it was;
    // readConversion and the argument readers advance the copy.
    va_copy(ap, args);
    for (const char16_t* p = format; p && *p && !bad;) {
        if (*p != u'%') {
            w.put(*p++);
            continue;
        }
        conversion c;
        p = readConversion(p + 1, c, ap);
        switch (c.kind) {
        case '%':
            w.put(u'%');
            break;
        case 'c': {
            // With h the int is taken as an 8-bit character and widened signed; otherwise its low
            // 16 bits are the unit.
            char16_t unit = c.shortness ? widenSigned(char(va_arg(ap, int))) : char16_t(va_arg(ap, int));
            const char16_t one[2] = {unit, 0};
            // Precision is cleared so a directive such as %.0c still prints the unit.
            c.precision = -1;
            putText(w, c, one);
            break;
        }
        case 's':
            if (c.shortness)
                putText(w, c, va_arg(ap, const char*));
            else
                putText(w, c, va_arg(ap, const char16_t*));
            break;
        case 'S':
            putText(w, c, va_arg(ap, const char*));
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            bad = !putNumber(w, c, ap);
            break;
        default:
            // An unknown conversion stops the loop; what was written so far is kept and
            // terminated.
            bad = true;
        }
    }
    va_end(ap);
    // Always in range, because put never lets used reach capacity.
    buffer[w.used] = 0;
    return bad || w.cut ? -1 : int(w.used);
}

int swprintfN(char16_t* buffer, size_t capacity, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vswprintfN(buffer, capacity, format, args);
    va_end(args);
    return n;
}

#define FDK_FIXED_SWPRINTF(name, capacity)                                                                   \
    int name(char16_t* buffer, const char16_t* format, ...) {                                                \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        int n = vswprintfN(buffer, capacity, format, args);                                                  \
        va_end(args);                                                                                        \
        return n;                                                                                            \
    }

FDK_FIXED_SWPRINTF(swprintf15, 15)
FDK_FIXED_SWPRINTF(swprintf260, 260)
