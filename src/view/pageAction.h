// What comes back from the page: one WebSocket message, a JSON object naming an action ("a") and its
// fields, checked field by field before anything acts on it. A message of any other shape is refused
// with the reason, never acted on in part; the reason names fields, never their values (a typed value
// may be a password).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "handles.h"

namespace view {

struct pageAction {
    enum kind {
        ping,
        answer,     // a message box's button: id, b
        file,       // a path chosen in a file dialog: id, path, confirmed
        cancelFile, // id
        ls,         // a folder of the server for an open file dialog: id, path
        click,      // the rest act on an element of a window: w, e and their own fields
        dblclick,
        rclick,
        key,  // k, m
        type, // v
        choose,
        toggle,
        drag,   // to
        scroll, // cmd, pos
        wheel,  // d
        focus,
        box,      // r: [left, top, right, bottom]
        move,     // x, y, cx, cy (the window's)
        close,    // the window's
        activate, // the window's
    };
    kind what = ping;
    // The page's number of the message, sent back once the action is taken; 0: none.
    uint64_t n = 0;

    HWND w = nullptr;
    uint64_t e = 0;
    uint64_t id = 0;
    int32_t b = 0;
    std::string text; // "path" of file and ls, "v" of type
    bool confirmed = false;
    uint32_t k = 0, m = 0;
    uint64_t to = 0;
    uint32_t cmd = 0;
    int32_t pos = 0, d = 0;
    int32_t r[4] = {0, 0, 0, 0};
    int32_t x = 0, y = 0, cx = 0, cy = 0;

    bool onWindow() const { return what >= click; }
};

// Reads one whole message. False, with the reason in `why`, for anything but a JSON object with a
// known action and fields of the types it takes; `out.n` is set whenever the message carries a valid
// number, so a refused message is still acknowledged.
bool parsePageAction(std::string_view text, pageAction& out, std::string* why);

} // namespace view
