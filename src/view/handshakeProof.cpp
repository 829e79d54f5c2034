#include "handshakeProof.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace view {

namespace {

std::string keyedHash(std::string_view token, const std::string& message) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), token.data(), int(token.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &size))
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[mac[i] >> 4];
        out += hex[mac[i] & 15];
    }
    return out;
}

} // namespace

std::string pageProof(std::string_view token, std::string_view nonce) {
    return keyedHash(token, "fdk page " + std::string(nonce));
}

std::string consoleProof(std::string_view token, std::string_view nonce) {
    return keyedHash(token, "fdk console " + std::string(nonce));
}

} // namespace view
