// Who may use the view: a page of this run's origin holding this run's token.
//
// The origin is a name drawn anew each run under `localhost` (http://<name>.localhost:PORT), which
// browsers resolve to the loopback addresses themselves. Any local user can hold a free port between two
// runs and so be a fixed origin such as 127.0.0.1:PORT in the person's browser, leaving service workers,
// storage and cookies there that outlive the port; nobody can have been an origin whose name did not
// exist before this run. Every request must name this origin as its Host, and the WebSocket's Origin must
// be the same.
//
// The printed URL carries the token; the page keeps it in its tab's session storage and never sends it.
// Its WebSocket offers a fresh nonce and its proof of it under the token as protocols, and it takes the
// connection only once the console's first message proves the same of that nonce (handshakeProof.h):
// whoever holds the port after a run has ended learns nothing of the token and is shown nothing. No
// cookie carries it. The page's own files carry no secret and need none; a window's resources are asked
// for with a second key of the run, which only the pages' documents carry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace view {

class viewAccess {
  public:
    // A new origin name, token and resource key from the system's random source; false when it gives
    // none.
    bool start(uint16_t port);
    const std::string& token() const { return token_; }
    const std::string& resourceKey() const { return resourceKey_; }
    uint16_t port() const { return port_; }
    // This run's origin as a browser's Host names it: NAME.localhost:PORT, NAME.localhost on port 80.
    std::string host() const;
    std::string url() const; // what the person opens: http://NAME.localhost:PORT/?token=...

    // The protocol a page names besides its nonce and proof, and the one the server answers.
    static constexpr const char* protocol = "fdk";
    // The protocols that carry the page's nonce (32 lower-case hex digits) and its proof of it.
    static constexpr std::string_view nonceProtocol = "fdk-nonce.";
    static constexpr std::string_view proofProtocol = "fdk-proof.";

    // A Host naming this run's origin (its name in any case; on port 80 with or without ":80").
    bool hostAllowed(std::string_view host) const;
    // A WebSocket's Origin: the page's own (http:// and the Host the request named).
    bool originAllowed(std::string_view origin, std::string_view host) const;
    // The page's nonce when Sec-WebSocket-Protocol's list holds one nonce and one proof, and the proof is
    // the page's of that nonce under this run's token; empty otherwise.
    std::string provenNonce(std::string_view protocols) const;
    // The console's first message to the page that offered `nonce`: {"t":"hello","proof":...}.
    std::string hello(std::string_view nonce) const;
    // A resource's query holds this run's resource key as "k".
    bool resourceAllowed(std::string_view query) const;

  private:
    std::string name_; // the origin's label under localhost
    std::string token_;
    std::string resourceKey_;
    uint16_t port_ = 0;
};

// `name` under localhost as a browser names it in a Host, an Origin and its address bar: NAME.localhost:PORT,
// and without the port on http's default, 80.
std::string localhostName(std::string_view name, uint16_t port);
// `s` without the blanks and tabs HTTP allows around a field's value.
std::string_view trimmed(std::string_view s);
// Whether a comma-separated field value lists `item` (any case), as Connection and Upgrade do.
bool listsToken(std::string_view list, std::string_view item);
// The value of a query variable, percent-decoded ('+' as a blank); empty when it is not there.
std::string queryValue(std::string_view query, std::string_view name);

} // namespace view
