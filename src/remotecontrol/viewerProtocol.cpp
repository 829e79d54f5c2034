#include "viewerProtocol.h"

#include <cstring>

size_t parseViewerMessage(const uint8_t* bytes, size_t n, viewerMessage& out) {
    out = viewerMessage{};
    if (n == 0) return 0;
    out.command = bytes[0];
    if (out.command != viewerLogLine) return 1;
    // A line is taken only whole: a short read of the pipe must not turn its text into commands.
    if (n < 2 || n - 2 < bytes[1]) return 0;
    out.length = bytes[1];
    out.text = bytes + 2;
    return 2 + size_t(out.length);
}

void buildPasswordAnswer(const char* password33, uint8_t (&out)[passwordAnswerSize]) {
    out[0] = '*';
    memcpy(out + 1, password33, remotePasswordSize);
}
