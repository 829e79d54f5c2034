// Wide (UTF-16) paths of the program as the UTF-8 byte strings that Linux calls take.
#pragma once

#include <string>

// Unpaired surrogates become U+FFFD; the result is never cut.
std::string toNativePath(const char16_t* path);
std::string toNativePath(const std::u16string& path);
// UTF-8 bytes back to UTF-16; invalid sequences become U+FFFD.
std::u16string fromNativePath(const std::string& path);
