/*
 * Computes the two side-named proofs by keying one HMAC helper with the token.
 */
#include "handshakeProof.h"

#include <sodium.h>

namespace view {

namespace {

// HMAC-SHA256 under the token. libsodium's keeps no state beyond the call (no thread's error queue).
std::string keyedHash(std::string_view token, const std::string& message) {
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state state;
    // Any failing step gives an empty string instead of a proof.
    if (crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(token.data()), token.size()) != 0 ||
        crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                                      message.size()) != 0 ||
        crypto_auth_hmacsha256_final(&state, mac) != 0)
        return {};
    // The 32-byte MAC needs 64 hex digits plus the terminator sodium_bin2hex writes; the pointer
    // it returns becomes the returned string.
    char hex[2 * sizeof mac + 1];
    return sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
}

} // namespace

std::string pageProof(std::string_view token, std::string_view nonce) {
    return keyedHash(token, "fdk page " + std::string(nonce));
}

std::string consoleProof(std::string_view token, std::string_view nonce) {
    return keyedHash(token, "fdk console " + std::string(nonce));
}

} // namespace view
