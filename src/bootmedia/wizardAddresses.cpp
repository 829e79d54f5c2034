/*
 * Parses and formats the IPv4 addresses typed on the wizard's pages. parseWizardAddress reads one
 * address digit by digit, checkDnsServers splits the DNS field into items and checks each one with
 * it, and addressText turns a stored value back into dotted text.
 */
#include "wizardAddresses.h"

#include "ipv4.h"

namespace {

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}
bool isSeparator(char16_t c) {
    return c == u';' || c == u',';
}
bool isLineBreak(char16_t c) {
    return c == u'\r' || c == u'\n';
}

} // namespace

bool parseWizardAddress(std::u16string_view text, uint32_t& ip, bool emptyIsZero) {
    if (text.empty()) {
        if (!emptyIsZero) return false;
        ip = 0;
        return true;
    }
    uint32_t parts[4];
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != u'.') return false;
            ++i;
        }
        size_t start = i;
        uint32_t value = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            value = value * 10 + uint32_t(text[i] - u'0');
            // Checked after every digit, so a run of digits stops at the first value above 255 and
            // cannot overflow; leading zeros pass, as in 010.
            if (value > 255) return false;
            ++i;
        }
        if (i == start) return false;
        parts[part] = value;
    }
    if (i != text.size()) return false;
    ip = parts[0] | parts[1] << 8 | parts[2] << 16 | parts[3] << 24;
    return true;
}

bool checkDnsServers(std::u16string_view text) {
    if (text.empty()) return true;
    size_t i = 0, items = 0;
    for (;;) {
        // Blanks before an item, and empty items between separators.
        while (i < text.size() && (isBlank(text[i]) || isSeparator(text[i])))
            ++i;
        if (i == text.size()) return false; // blanks only, or blanks or a separator at the end
        size_t start = i;
        while (i < text.size() && !isSeparator(text[i]) && !isBlank(text[i]) && !isLineBreak(text[i]))
            ++i;
        uint32_t ip;
        if (i - start > 63 || !parseWizardAddress(text.substr(start, i - start), ip, false)) return false;
        if (++items > 4) return false;
        if (i == text.size()) return true;
        while (i < text.size() && (isBlank(text[i]) || isLineBreak(text[i])))
            ++i;
        if (i == text.size() || !isSeparator(text[i])) return false;
    }
}

std::string addressText(uint32_t ip) {
    char text[16];
    return ipToTextA(text, ip);
}
