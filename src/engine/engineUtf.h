// Text conversions of the engine: pages arrive as UTF-8 bytes, the DOM keeps UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// Lenient UTF-8: a surrogate written as its own 3-byte sequence is taken as that unit (the program's
// converter writes text with non-BMP characters that way); any byte that starts no valid sequence
// becomes U+FFFD.
std::u16string utf8ToUtf16(const uint8_t* data, size_t size);
std::u16string utf8ToUtf16(std::string_view text);

// A valid surrogate pair becomes one 4-byte sequence; a lone surrogate keeps its 3-byte form, so that
// text read from a page goes back unchanged.
std::string utf16ToUtf8(std::u16string_view text);

// ASCII letters folded; everything else compared as is. Inline: attribute names are looked up this way.
inline bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x == y) continue;
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
std::string lowerAscii(std::string_view s);
std::u16string asciiToUtf16(std::string_view s);

} // namespace engine
