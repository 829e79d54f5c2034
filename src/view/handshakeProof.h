// The keyed hashes by which the page and the console show each other that they hold this run's token
// without sending it: the page offers a fresh nonce with its proof of it, and the console's first
// message carries its own proof of that nonce. Each is HMAC-SHA256 under the token's text, as
// lower-case hex, over a message naming its side ("fdk page " or "fdk console ", then the nonce), so
// that neither side's proof serves as the other's.
#pragma once

#include <string>
#include <string_view>

namespace view {

std::string pageProof(std::string_view token, std::string_view nonce);
std::string consoleProof(std::string_view token, std::string_view nonce);

} // namespace view
