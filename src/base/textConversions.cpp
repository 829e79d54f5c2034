/*
 * Converts single units between UTF-16 and UTF-8, and whole texts between UTF-16, UTF-8 and 8-bit
 * forms. The two UTF-8 writers share one cut limit and endWithDots, and the 8-bit writers share
 * the rule of narrowSevenBit.
 */
#include "textConversions.h"

#include "boundedText.h"

namespace {

char narrowSevenBit(char16_t unit) {
    return unit > 126 ? '?' : char(unit);
}

} // namespace

int utf8DecodeChar(const unsigned char* p, size_t available, char16_t* out) {
    if (!p || available == 0) return 0;
    if (p[0] < 0x80) {
        if (out) *out = p[0];
        return 1;
    }
    if (available == 1) return 0;
    // The second byte is checked before the lead byte's form, so a lead byte without a valid
    // follower fails here whatever its form.
    if ((p[1] & 0xC0) != 0x80) return 0;
    if ((p[0] & 0xE0) == 0xC0) {
        if (out) *out = char16_t((p[0] & 0x1F) << 6 | (p[1] & 0x3F));
        return 2;
    }
    if (available == 2) return 0;
    if ((p[2] & 0xC0) != 0x80 || (p[0] & 0xF0) != 0xE0) return 0;
    // Example: E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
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
        // Checked after each unit: at most 1014 + 3 bytes, then the dots, so the NUL lands at byte
        // 1020, inside the 1024-byte buffer.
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
        // Checked before each unit and before the end test, so at most 1013 + 3 bytes precede the
        // dots and the NUL lands at byte 1019.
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
    // One byte is kept for the NUL; the final test of text[i] tells whether the whole text fit,
    // e.g. capacity 4 and "abcd" give "abc" and false.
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
    // The low-byte copy only sizes the result; each byte is then rewritten from the original unit,
    // so 0x100 becomes '?' rather than 0.
    for (uint32_t i = 0; i < result.length; ++i)
        result.text[i] = narrowSevenBit(text.text[i]);
    return result;
}
