#include "ipv4.h"

#include "textNumbers.h"

namespace {

template <typename U> U* ipToText(U* out, uint32_t ip) {
    size_t n = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet) out[n++] = U('.');
        uint32_t value = ip >> (8 * octet) & 0xFF;
        if (value >= 100) out[n++] = U('0' + value / 100);
        // Example: 105 writes '1', then 105 / 10 % 10 = '0', then '5'. A value of 7 writes only
        // '7'.
        if (value >= 10) out[n++] = U('0' + value / 10 % 10);
        out[n++] = U('0' + value % 10);
    }
    out[n] = 0;
    return out;
}

// These overloads let the template pick the narrow or the wide number parser.
int parseInt(const char* text, int32_t* out, const char** rest) {
    return parseIntA(text, out, rest);
}
int parseInt(const char16_t* text, int32_t* out, const char16_t** rest) {
    return parseIntW(text, out, rest);
}

template <typename U> bool ipFromText(const U* text, uint32_t* ip, const U** rest) {
    if (!text) return false;
    uint32_t address = 0;
    const U* p = text;
    for (int part = 0; part < 4; ++part) {
        int32_t value;
        const U* after = nullptr;
        int result = parseInt(p, &value, &after);
        bool last = part == 3;
        // Each of the first three parts must have text after its number (the dot is checked
        // below). The last part must end the text unless the caller asked for the rest.
        if (result == parseNone || (!last && result != parseMore)) return false;
        if (last && !rest && result != parseWhole) return false;
        if (value < 0 || value > 255) return false;
        if (!last) {
            if (*after != U('.')) return false;
            p = after + 1;
        } else if (rest) {
            *rest = after;
        }
        address |= uint32_t(value) << (8 * part);
    }
    // ip is written only on success; a null ip only checks the text.
    if (ip) *ip = address;
    return true;
}

} // namespace

char16_t* ipToTextW(char16_t* out16, uint32_t ip) {
    return ipToText(out16, ip);
}

char* ipToTextA(char* out16, uint32_t ip) {
    return ipToText(out16, ip);
}

bool ipFromTextA(const char* text, uint32_t* ip, const char** rest) {
    return ipFromText(text, ip, rest);
}

bool ipFromTextA(const char* text, uint32_t* ip) {
    return ipFromText<char>(text, ip, nullptr);
}

bool ipFromTextW(const char16_t* text, uint32_t* ip, const char16_t** rest) {
    return ipFromText(text, ip, rest);
}

bool ipFromTextW(const char16_t* text, uint32_t* ip) {
    return ipFromText<char16_t>(text, ip, nullptr);
}

int prefixLengthOfMask(uint32_t mask) {
    int length = 0;
    for (int octet = 0; octet < 4; ++octet)
        for (int bit = 7; bit >= 0; --bit) {
            if (!(mask >> (8 * octet + bit) & 1)) return length;
            ++length;
        }
    return length;
}
