// The number, version, UTF-8, MAC and address readers that take outside text, each on a copy of the
// input of exactly its size (UTF-8) or as NUL-terminated text (the others read C strings).
#include "MAC.h"
#include "fuzzCommon.h"
#include "ipv4.h"
#include "textConversions.h"
#include "textNumbers.h"
#include "versionText.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        unsigned char* copy = new unsigned char[size ? size : 1];
        memcpy(copy, data, size);
        for (size_t i = 0; i < size;) {
            char16_t unit = 0;
            int used = utf8DecodeChar(copy + i, size - i, &unit);
            i += used > 0 ? size_t(used) : 1;
        }
        delete[] copy;
    }

    std::unique_ptr<char[]> owned = fuzzText(data, size);
    const char* text = owned.get();
    const char* rest = nullptr;
    int32_t number = 0;
    parseIntA(text, &number);
    parseIntA(text, &number, &rest);
    int major = 0, minor = 0, build = 0;
    versionFromText(text, &major, &minor, &build);
    MAC mac;
    mac.macFromTextA(text, ':');
    mac.macFromTextA(text, '.');
    size_t units = 0;
    std::unique_ptr<char16_t[]> wide = fuzzWideText(data, size, true, units);
    mac.macFromTextW(wide.get(), u':');
    mac.macFromTextW(wide.get(), u'.');
    uint32_t ip = 0;
    ipFromTextA(text, &ip);
    ipFromTextA(text, &ip, &rest);
    return 0;
}
