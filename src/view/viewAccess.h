// Who may use the view: a person holding this run's token. The printed URL carries it once; the
// first page load turns it into an HttpOnly SameSite=Strict cookie named for the view's port. Every request
// must name the loopback address and the view's port as its Host (a page of another site that rebinds its
// name to 127.0.0.1 is refused), and the WebSocket's Origin must be the page's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace view {

class viewAccess {
  public:
    // A new token of 128 bits from the system's random source; false when it gives none.
    bool start(uint16_t port);
    const std::string& token() const { return token_; }
    uint16_t port() const { return port_; }
    std::string url() const; // what the person opens: http://127.0.0.1:PORT/?token=...

    // The cookie is named for the port: a browser keeps one cookie jar for every port of 127.0.0.1, and
    // two consoles on different ports each keep their own.
    std::string cookieName() const;
    std::string setCookieHeader() const;

    // The Host header names 127.0.0.1 or localhost with the view's port.
    bool hostAllowed(const char* host) const;
    // The Cookie header holds the token.
    bool cookieAllowed(const char* cookie) const;
    // A query string "token=..." holding it (the first load).
    bool queryAllowed(const char* query) const;
    // A WebSocket's Origin: the page's own (http:// and the Host the request named).
    bool originAllowed(const char* origin, const char* host) const;

  private:
    bool tokenMatches(std::string_view candidate) const;
    std::string token_;
    uint16_t port_ = 0;
};

} // namespace view
