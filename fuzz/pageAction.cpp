// A page's WebSocket messages as the view's server takes them: each input is one whole message, read
// into an action or refused with a reason, whatever its shape.
#include "pageAction.h"
#include "fuzzCommon.h"

#include <string>

// The reason's last character, read so that a reason built from freed text is seen.
volatile char lastReasonChar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so that a read beyond the message is seen.
    std::string message(reinterpret_cast<const char*>(data), size);
    view::pageAction action;
    std::string why;
    if (!view::parsePageAction(message, action, &why)) {
        if (why.empty()) __builtin_trap(); // every refusal says why
        lastReasonChar = why.back();
        return 0;
    }
    // What an action carries fits what acts on it.
    if (action.onWindow() && !action.w) __builtin_trap();
    return 0;
}
