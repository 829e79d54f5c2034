// UTF-16 and UTF-8 conversions for the places where wide text meets Linux (paths, files, terminals).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-16 units to UTF-8; NUL units stay NUL bytes; a lone surrogate becomes U+FFFD and sets *valid
// to false.
std::string utf16ToUtf8(std::u16string_view units, bool* valid = nullptr);
// UTF-8 to UTF-16; an invalid or overlong sequence becomes U+FFFD for its first byte.
std::u16string utf8ToUtf16(std::string_view text);

} // namespace platform
