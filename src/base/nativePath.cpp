/*
 * Converts paths between the program's UTF-16 and the UTF-8 that Linux takes; a null pointer gives
 * an empty string.
 */
#include "nativePath.h"

#include "utf.h"

std::string toNativePath(const char16_t* path) {
    return path ? platform::utf16ToUtf8(path) : std::string();
}

std::string toNativePath(const std::u16string& path) {
    return platform::utf16ToUtf8(path);
}

std::u16string fromNativePath(const std::string& path) {
    return platform::utf8ToUtf16(path);
}
