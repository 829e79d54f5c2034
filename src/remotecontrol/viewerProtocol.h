// The bytes the console and the viewer exchange over the viewer's pipes. The viewer writes commands
// on its output, one byte each followed by its own data; the console writes only the password answer
// and the detach byte on the viewer's input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "viewerSession.h"

enum dexlinkViewerCommand : uint8_t {
    viewerLogLine = 1,          // a length byte n, then n bytes of UTF-8 for the terminal's log
    viewerPasswordRequest = 2,  // answered with passwordAnswer or the detach byte
    viewerPasswordAccepted = 3, // the terminal took the password: it may be stored
    viewerWrongPassword = 4,    // the terminal refused it
};

// One command as it arrived; any byte other than the four above is a command to be ignored.
struct viewerMessage {
    uint8_t command = 0;
    const uint8_t* text = nullptr; // a log line's text, inside the parsed bytes
    uint8_t length = 0;
};

// The first whole command at the start of `bytes`: the number of bytes it takes, or 0 when more bytes
// must come first (a log line whose text has not all arrived).
size_t parseViewerMessage(const uint8_t* bytes, size_t n, viewerMessage& out);

// The answer to a password request: "*" and the 33 bytes of the password (32 hex digits and a NUL).
constexpr uint32_t passwordAnswerSize = 1 + remotePasswordSize;
void buildPasswordAnswer(const char* password33, uint8_t (&out)[passwordAnswerSize]);
