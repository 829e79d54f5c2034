// A request's head as the view's server reads it from any local peer: the request line and the header
// lines, bounded, as functions over bytes (fuzzed), and the variables of a query.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace view {

// No head the page sends comes near this; a longer one is refused.
constexpr size_t maxRequestHead = 16384;

struct httpRequest {
    std::string method;
    std::string path;  // the target up to '?', as sent
    std::string query; // after '?', as sent; empty without one
    std::vector<std::pair<std::string, std::string>> headers;
    // The value of the header of that name (any case), trimmed; null when there is none.
    const char* header(std::string_view name) const;
};

// The length of the head, through its empty line, when `bytes` holds all of it; 0 while more is needed.
size_t requestHeadLength(std::string_view bytes);
// A whole head: false for anything but a request line of HTTP/1.0 or 1.1 with an origin-form target
// and well-formed header lines, or a head naming its Host more than once.
bool parseRequestHead(std::string_view head, httpRequest& out);
// The value of a query variable, percent-decoded ('+' as a blank); empty when it is not there.
std::string queryValue(std::string_view query, std::string_view name);

} // namespace view
