// The viewer's commands on its output pipe, as the pipe reader cuts them: bytes arrive in pieces of
// any size (the first input byte chooses it), and every whole command is taken from the held bytes.
#include "fuzzCommon.h"
#include "viewerProtocol.h"

#include <vector>

// A log line's last byte, read so that text beyond the held bytes is seen.
volatile uint8_t lastTextByte;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = data[0] % 16 + 1;
    std::vector<uint8_t> held;
    for (size_t at = 1; at < size; at += piece) {
        held.insert(held.end(), data + at, data + (size - at < piece ? size : at + piece));
        // An exact copy each time, so a read beyond the held bytes is seen.
        std::vector<uint8_t> view(held);
        size_t used, taken = 0;
        viewerMessage m;
        while ((used = parseViewerMessage(view.data() + taken, view.size() - taken, m)) > 0) {
            if (m.command == viewerLogLine && m.length > 0) lastTextByte = m.text[m.length - 1];
            taken += used;
        }
        held.erase(held.begin(), held.begin() + long(taken));
    }
    return 0;
}
