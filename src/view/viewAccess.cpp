#include "viewAccess.h"

#include "random.h"

namespace view {

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace

bool viewAccess::start(uint16_t port) {
    unsigned char bytes[16];
    if (!platform::systemRandomBytes(bytes, sizeof bytes)) return false;
    static const char hex[] = "0123456789abcdef";
    token_.clear();
    for (unsigned char b : bytes) {
        token_ += hex[b >> 4];
        token_ += hex[b & 15];
    }
    port_ = port;
    return true;
}

std::string viewAccess::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

std::string viewAccess::cookieName() const {
    return "fdk_view_" + std::to_string(port_);
}

std::string viewAccess::setCookieHeader() const {
    return "Set-Cookie: " + cookieName() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

bool viewAccess::tokenMatches(std::string_view candidate) const {
    if (token_.empty() || candidate.size() != token_.size()) return false;
    // Every byte is looked at, so the time taken tells nothing of where a guess went wrong.
    unsigned diff = 0;
    for (size_t i = 0; i < token_.size(); ++i)
        diff |= unsigned(static_cast<unsigned char>(candidate[i]) ^ static_cast<unsigned char>(token_[i]));
    return diff == 0;
}

bool viewAccess::hostAllowed(const char* host) const {
    if (!host) return false;
    std::string_view h = trimmed(host);
    std::string port = ":" + std::to_string(port_);
    return h == "127.0.0.1" + port || h == "localhost" + port;
}

bool viewAccess::cookieAllowed(const char* cookie) const {
    if (!cookie) return false;
    std::string name = cookieName();
    std::string_view rest = cookie;
    while (!rest.empty()) {
        size_t semi = rest.find(';');
        std::string_view pair = trimmed(rest.substr(0, semi));
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        if (trimmed(pair.substr(0, eq)) == name && tokenMatches(trimmed(pair.substr(eq + 1)))) return true;
    }
    return false;
}

bool viewAccess::queryAllowed(const char* query) const {
    if (!query) return false;
    std::string_view rest = query;
    while (!rest.empty()) {
        size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (pair.substr(0, 6) == "token=" && tokenMatches(pair.substr(6))) return true;
    }
    return false;
}

bool viewAccess::originAllowed(const char* origin, const char* host) const {
    if (!origin || !hostAllowed(host)) return false;
    return trimmed(origin) == "http://" + std::string(trimmed(host));
}

} // namespace view
