// What any local peer sends the view's server: a request head, read once it is whole and refused when
// it is not a request, its query's variables, and then, as a page's WebSocket does, frames read from
// the bytes that follow in pieces of any size (the first input byte chooses it).
#include "fuzzCommon.h"
#include "httpRequest.h"
#include "webSocketFrames.h"

#include <string>

volatile size_t seen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = data[0] % 32 + 1;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t length = view::requestHeadLength(bytes);
    if (length > bytes.size()) __builtin_trap();
    std::string head = bytes.substr(0, length ? length : bytes.size());
    view::httpRequest request;
    if (view::parseRequestHead(head, request)) {
        if (request.path.empty() || request.path[0] != '/') __builtin_trap();
        seen = view::queryValue(request.query, "u").size() + view::queryValue(request.query, "token").size();
        if (const char* key = request.header("Sec-WebSocket-Key")) seen = view::webSocketAccept(key).size();
    }
    std::string rest = bytes.substr(length), held;
    for (size_t at = 0; at < rest.size(); at += piece) {
        held += rest.substr(at, piece);
        for (;;) {
            // An exact copy each time, so a read beyond the held bytes is seen.
            std::string copy(held);
            view::webSocketFrame frame;
            long used = view::takeWebSocketFrame(copy, 1 << 16, frame);
            if (used < 0) return 0; // the connection would end here
            if (used == 0) break;
            if (size_t(used) > copy.size() || frame.payload.size() > (1u << 16)) __builtin_trap();
            seen = frame.payload.size();
            held.erase(0, size_t(used));
        }
    }
    return 0;
}
