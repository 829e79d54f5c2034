// The view's access checks and routes over any request head a local peer could send, once the HTTP
// library has read it. The input is lines: the method, the target, "10" or "11", then fields as
// "Name: value" (Host, Origin, Upgrade, Sec-WebSocket-Protocol, Sec-WebSocket-Key); "@T" stands for
// this run's token, "@K" for its resource key, "@H" for its origin's host and port and "@N" for a page's
// nonce and its proof under the token as protocols. Whatever the head, nothing opens without them.
#include "fuzzCommon.h"
#include "handshakeProof.h"
#include "viewAccess.h"
#include "viewRoutes.h"

#include <string>
#include <string_view>

namespace {

const view::viewAccess& access() {
    static view::viewAccess a;
    static bool started = a.start(8580);
    if (!started) __builtin_trap();
    return a;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const view::viewAccess& a = access();
    std::string input = replaced(std::string(reinterpret_cast<const char*>(data), size), "@T", a.token());
    input = replaced(input, "@K", a.resourceKey());
    input = replaced(input, "@H", a.host());
    const std::string nonce = "0123456789abcdef0123456789abcdef";
    const std::string proven = "fdk-nonce." + nonce + ", fdk-proof." + view::pageProof(a.token(), nonce);
    input = replaced(input, "@N", proven);
    view::httpHead head;
    std::string_view rest = input;
    for (int line = 0; !rest.empty(); ++line) {
        size_t end = rest.find('\n');
        std::string_view text = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line == 0) head.method = std::string(text);
        if (line == 1) head.target = std::string(text);
        if (line == 2) head.version = text == "10" ? 10 : 11;
        if (line < 3) continue;
        size_t colon = text.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name(text.substr(0, colon)), value(view::trimmed(text.substr(colon + 1)));
        if (name == "Host") head.hosts.push_back(value);
        if (name == "Origin") head.origin = value;
        if (name == "Upgrade") head.upgrade = value;
        if (name == "Sec-WebSocket-Protocol") head.protocols = value;
        if (name == "Sec-WebSocket-Key") head.key = value;
    }
    view::httpServer::decision d = view::routeRequest(head, a);
    using kind = view::httpServer::decision;
    // The WebSocket opens only for the page's proof of its nonce, and is greeted with the console's proof
    // of that nonce; a resource opens only for the key.
    if (d.kind == kind::webSocket && d.admitted &&
        (!head.protocols || head.protocols->find(proven) == std::string::npos ||
         d.greeting.find(view::consoleProof(a.token(), nonce)) == std::string::npos))
        __builtin_trap();
    if (!d.admitted && !d.greeting.empty()) __builtin_trap();
    view::requestTarget t;
    if (d.kind == kind::resource && (!view::splitTarget(head.target, t) || view::queryValue(t.query, "k") != a.resourceKey()))
        __builtin_trap();
    // Nothing answered carries a secret, nor this run's origin, which a page of another name must not learn.
    std::string name = a.host().substr(0, a.host().find('.'));
    if (d.kind == kind::answer &&
        (d.response.body.find(a.token()) != std::string::npos || d.response.body.find(a.resourceKey()) != std::string::npos ||
         d.response.body.find(name) != std::string::npos))
        __builtin_trap();
    for (auto& [name, value] : d.response.headers)
        if (value.find(a.token()) != std::string::npos) __builtin_trap();
    return 0;
}
