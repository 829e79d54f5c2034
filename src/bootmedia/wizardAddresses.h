// The address rules of the boot-media pages: an address is exactly four decimal numbers of 0 to 255
// joined by dots, nothing before or after; the DNS field holds one to four of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The address in network byte order (the first number in the lowest byte). An empty text is 0.0.0.0
// when `emptyIsZero`.
bool parseWizardAddress(std::u16string_view text, uint32_t& ip, bool emptyIsZero = true);

// The DNS field: items split at ';' or ','; blanks and tabs before an item and blanks, tabs and line
// breaks after it are dropped when a separator follows; separators next to each other (or at the
// start) count as one. One to four items, each at most 63 characters and an address; a text of
// blanks only, a fifth item, or a separator or blank after the last item is refused. An empty text
// passes.
bool checkDnsServers(std::u16string_view text);

// The dotted text written for an address (no leading zeros).
std::string addressText(uint32_t ip);
