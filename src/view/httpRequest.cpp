/*
 * Checks and splits a request head held entirely in memory, and reads single variables out of a
 * query string. requestHeadLength tells when all of a head has arrived; parseRequestHead then
 * accepts or refuses the whole head and fills an httpRequest, whose header() looks fields up by
 * name in any case.
 */
#include "httpRequest.h"

#include <strings.h>

namespace view {

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Matches the token characters of HTTP field names and methods. OR-ing in 0x20 folds an upper-case
// letter into lower case ('A' 0x41 becomes 'a' 0x61), and the punctuation is matched separately.
bool isTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

// The sizes are compared first, so strncasecmp compares exactly the views' bytes, which need no
// terminator.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

const char* httpRequest::header(std::string_view name) const {
    for (const auto& h : headers)
        if (sameName(h.first, name)) return h.second.c_str();
    return nullptr;
}

// For "GET / HTTP/1.1\r\n\r\n" the blank line is found at 14, so the head is 18 bytes long.
size_t requestHeadLength(std::string_view bytes) {
    size_t end = bytes.find("\r\n\r\n");
    return end == std::string_view::npos ? 0 : end + 4;
}

bool parseRequestHead(std::string_view head, httpRequest& out) {
    out = httpRequest();
    size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string_view::npos) return false;
    std::string_view line = head.substr(0, lineEnd);
    // The first and last blanks split the line into three parts; a blank inside the target
    // separates them, but the target check below refuses it.
    size_t firstBlank = line.find(' ');
    size_t lastBlank = line.rfind(' ');
    if (firstBlank == std::string_view::npos || firstBlank == lastBlank) return false;
    std::string_view method = line.substr(0, firstBlank);
    std::string_view target = line.substr(firstBlank + 1, lastBlank - firstBlank - 1);
    std::string_view version = line.substr(lastBlank + 1);
    // The version must be exactly "HTTP/1.0" or "HTTP/1.1".
    if (method.empty() || version.size() != 8 || version.substr(0, 7) != "HTTP/1." ||
        (version[7] != '0' && version[7] != '1'))
        return false;
    for (unsigned char c : method)
        if (!isTokenChar(c)) return false;
    if (target.empty() || target[0] != '/') return false;
    // Control characters, blanks, DEL and bytes of 0x80 and above are refused in the target.
    for (unsigned char c : target)
        if (c <= ' ' || c >= 0x7F) return false;
    out.method = method;
    size_t question = target.find('?');
    out.path = target.substr(0, question);
    if (question != std::string_view::npos) out.query = target.substr(question + 1);

    bool host = false;
    std::string_view rest = head.substr(lineEnd + 2);
    while (!rest.empty()) {
        size_t end = rest.find("\r\n");
        // Each field line must end in CRLF.
        if (end == std::string_view::npos) return false;
        std::string_view field = rest.substr(0, end);
        rest.remove_prefix(end + 2);
        if (field.empty()) break; // the head's end
        size_t colon = field.find(':');
        // A continuation line starting with a blank gets a name that is not a token and is
        // refused.
        if (colon == std::string_view::npos || colon == 0) return false;
        std::string_view name = field.substr(0, colon);
        for (unsigned char c : name)
            if (!isTokenChar(c)) return false;
        std::string_view value = trimmed(field.substr(colon + 1));
        // Bytes of 0x80 and above are allowed in values; control characters other than a tab, and
        // DEL, are not.
        for (unsigned char c : value)
            if ((c < ' ' && c != '\t') || c == 0x7F) return false;
        if (sameName(name, "Host")) {
            if (host) return false;
            host = true;
        }
        // Repeated fields other than Host are all kept, in order; header() returns the first.
        out.headers.emplace_back(std::string(name), std::string(value));
    }
    // Anything after the blank line makes the head invalid.
    return rest.empty();
}

std::string queryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        size_t eq = pair.find('=');
        // Names are compared after decoding and the first match wins: "q=a%20b+c" gives "a b c"
        // for "q". A name without '=' gives an empty value, just as a missing one does.
        if (percentDecoded(pair.substr(0, eq)) != name) continue;
        return eq == std::string_view::npos ? std::string() : percentDecoded(pair.substr(eq + 1));
    }
    return {};
}

} // namespace view
