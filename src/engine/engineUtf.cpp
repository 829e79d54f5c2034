/*
 * Converts text between UTF-8 and UTF-16 and folds ASCII case. The decoder replaces each byte that
 * does not start a well-formed sequence with U+FFFD and moves on one byte, so each following
 * continuation byte becomes its own U+FFFD. Surrogates encoded as three bytes are kept as they
 * are, and the encoder mirrors this: valid pairs are joined into one code point, and a lone
 * surrogate is written as three bytes, so such text round-trips.
 */
#include "engineUtf.h"

#include <iterator>

namespace engine {

std::u16string utf8ToUtf16(const uint8_t* p, size_t n) {
    // Decoded into a small buffer that is appended whenever it is nearly full: a page is written
    // once, without first filling it with zeros.
    std::u16string out;
    out.reserve(n);
    char16_t buffer[4096];
    char16_t* o = buffer;
    size_t i = 0;
    // This is true only when the byte at offset k exists and has the form 10xxxxxx.
    auto cont = [&](size_t k) { return i + k < n && (p[i + k] & 0xC0) == 0x80; };
    while (i < n) {
        // The buffer is flushed when fewer than two slots remain, since a four-byte sequence
        // writes two units.
        if (o > buffer + std::size(buffer) - 2) { // room for a surrogate pair
            out.append(buffer, size_t(o - buffer));
            o = buffer;
        }
        uint8_t b = p[i];
        // The 0xC2 lower bound in the next branch rejects overlong two-byte forms that start with
        // C0 or C1.
        if (b < 0x80) {
            *o++ = b;
            ++i;
        } else if (b >= 0xC2 && b <= 0xDF && cont(1)) {
            *o++ = char16_t(((b & 0x1F) << 6) | (p[i + 1] & 0x3F));
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(1) && cont(2)) {
            uint32_t c = ((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
            // This catches overlong forms. For example, E0 80 80 decodes to 0, so it yields three
            // U+FFFD: one for the lead byte and one for each continuation byte.
            if (c < 0x800) {
                *o++ = 0xFFFD;
                ++i;
                continue;
            }
            *o++ = char16_t(c); // surrogates included on purpose
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4 && cont(1) && cont(2) && cont(3)) {
            uint32_t c =
                ((b & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
            // F4 90 80 80 decodes to 0x110000, which is above the Unicode range and is replaced.
            if (c < 0x10000 || c > 0x10FFFF) {
                *o++ = 0xFFFD;
                ++i;
                continue;
            }
            // For U+1F600, c becomes 0xF600, giving the pair D83D and DE00.
            c -= 0x10000;
            *o++ = char16_t(0xD800 + (c >> 10));
            *o++ = char16_t(0xDC00 + (c & 0x3FF));
            i += 4;
        } else {
            *o++ = 0xFFFD;
            ++i;
        }
    }
    out.append(buffer, size_t(o - buffer));
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    return utf8ToUtf16(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string utf16ToUtf8(std::u16string_view s) {
    size_t ascii = 0;
    while (ascii < s.size() && s[ascii] < 0x80)
        ++ascii;
    // This is a fast path: when every unit is below 0x80, each one is copied straight into a char.
    if (ascii == s.size()) return std::string(s.begin(), s.end()); // names and most text
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        // D83D DE00 joins to 0x1F600 and is encoded as F0 9F 98 80; an unpaired surrogate falls
        // through to the three-byte branch.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

static char foldAscii(char c) {
    // Only A to Z change, so bytes of multibyte UTF-8 sequences are left as they are.
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = foldAscii(c);
    return out;
}

std::u16string asciiToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (char c : s)
        out.push_back(char16_t(uint8_t(c)));
    return out;
}

} // namespace engine
