#include "addressText.h"

#include <cstring>

bool parseDottedAddress(const std::string& text, uint32_t& out) {
    uint8_t bytes[4];
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        size_t digits = 0;
        uint32_t n = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3) {
            n = n * 10 + uint32_t(text[at++] - '0');
            ++digits;
        }
        if (!digits || n > 255) return false;
        bytes[part] = uint8_t(n);
        if (part < 3 && (at >= text.size() || text[at++] != '.')) return false;
    }
    if (at != text.size()) return false;
    memcpy(&out, bytes, 4);
    return true;
}
