/*
 * Draws the run's origin label, token and resource key as hex from the system's random source,
 * then checks requests against them: Host and WebSocket Origin must name NAME.localhost in any
 * case, the protocol list must carry one nonce with its proof under the token, and a resource
 * query must carry the key as "k". Secrets are compared over every byte, with no early exit.
 */
#include "viewAccess.h"

#include <strings.h>

#include "handshakeProof.h"
#include "random.h"

namespace view {

namespace {

// `size` random bytes (16 at most) as lower-case hex.
bool randomHex(std::string& out, size_t size = 16) {
    unsigned char bytes[16];
    // A size over 16 would not fit the buffer, so it fails instead; the text is twice the byte
    // count (10 bytes give 20 digits, the default 16 give 32).
    if (size > sizeof bytes || !platform::systemRandomBytes(bytes, size)) return false;
    static const char hex[] = "0123456789abcdef";
    out.clear();
    for (size_t i = 0; i < size; ++i) {
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return true;
}

// Every byte is looked at, so the time taken tells nothing of where a guess went wrong.
bool secretMatches(std::string_view secret, std::string_view candidate) {
    // An empty secret, as before start, matches nothing, not even an empty candidate; the length
    // is compared first, since it is no secret.
    if (secret.empty() || candidate.size() != secret.size()) return false;
    unsigned diff = 0;
    for (size_t i = 0; i < secret.size(); ++i)
        diff |= unsigned(static_cast<unsigned char>(candidate[i]) ^ static_cast<unsigned char>(secret[i]));
    return diff == 0;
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

// Calls `each` with every comma-separated item of a field's value, trimmed, until it returns true.
template <class F> bool anyItem(std::string_view list, F each) {
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view item = trimmed(list.substr(0, comma));
        // A trailing comma ends the loop without an empty item, but "a,,b" passes an empty item
        // between its two.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (each(item)) return true;
    }
    return false;
}

} // namespace

bool viewAccess::start(uint16_t port) {
    // 80 bits: nobody guesses the name ahead of the run to have been its origin.
    std::string label;
    if (!randomHex(label, 10) || !randomHex(token_) || !randomHex(resourceKey_)) return false;
    // name_ is set only once all three draws succeed; while it is empty, hostAllowed refuses every
    // Host.
    name_ = "fdk-" + label;
    port_ = port;
    return true;
}

std::string localhostName(std::string_view name, uint16_t port) {
    std::string out = std::string(name) + ".localhost";
    // Port 8080 gives NAME.localhost:8080; port 80 gives just NAME.localhost.
    return port == 80 ? out : out + ":" + std::to_string(port);
}

std::string viewAccess::host() const {
    return localhostName(name_, port_);
}

std::string viewAccess::url() const {
    return "http://" + host() + "/?token=" + token_;
}

bool viewAccess::hostAllowed(std::string_view host) const {
    std::string_view h = trimmed(host);
    auto same = [&](const std::string& mine) {
        return h.size() == mine.size() && strncasecmp(h.data(), mine.data(), h.size()) == 0;
    };
    return !name_.empty() && (same(this->host()) || (port_ == 80 && same(this->host() + ":80")));
}

bool viewAccess::originAllowed(std::string_view origin, std::string_view host) const {
    std::string_view o = trimmed(origin);
    return hostAllowed(host) && o.substr(0, 7) == "http://" && hostAllowed(o.substr(7));
}

std::string viewAccess::provenNonce(std::string_view protocols) const {
    std::string_view nonce, proof;
    int nonces = 0, proofs = 0;
    anyItem(protocols, [&](std::string_view item) {
        if (item.substr(0, nonceProtocol.size()) == nonceProtocol) {
            nonce = item.substr(nonceProtocol.size());
            ++nonces;
        } else if (item.substr(0, proofProtocol.size()) == proofProtocol) {
            proof = item.substr(proofProtocol.size());
            ++proofs;
        }
        return false;
    });
    // A repeated nonce or proof protocol is refused rather than one of them being picked.
    if (token_.empty() || nonces != 1 || proofs != 1 || nonce.size() != 32 ||
        nonce.find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return {};
    return secretMatches(pageProof(token_, nonce), proof) ? std::string(nonce) : std::string();
}

std::string viewAccess::hello(std::string_view nonce) const {
    return R"({"t":"hello","proof":")" + consoleProof(token_, nonce) + "\"}";
}

bool viewAccess::resourceAllowed(std::string_view query) const {
    // queryValue percent-decodes the key before the comparison; a missing "k" gives empty text,
    // which never matches.
    return secretMatches(resourceKey_, queryValue(query, "k"));
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool listsToken(std::string_view list, std::string_view token) {
    return anyItem(list, [&](std::string_view item) {
        return item.size() == token.size() && strncasecmp(item.data(), token.data(), token.size()) == 0;
    });
}

std::string queryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        size_t eq = pair.find('=');
        // Names are decoded too before comparing; the first pair whose name matches wins, and
        // later ones are ignored.
        if (percentDecoded(pair.substr(0, eq)) != name) continue;
        // A bare "k" with no '=' gives empty text; "k=a+b%21" gives "a b!".
        return eq == std::string_view::npos ? std::string() : percentDecoded(pair.substr(eq + 1));
    }
    return {};
}

} // namespace view
