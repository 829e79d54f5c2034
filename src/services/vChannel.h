// One open Remote Desktop virtual channel of the session the console runs in: the dynamic channel
// "DIDED" when the library can open dynamic channels, else the static "DARU". The channel lives for
// one wizard poll or one speed test.
//
// The session's channel is a byte stream: a read gathers bytes until the framing the caller gives
// finds a whole message (see channelMessages.h), also once nothing more came for a short pause after
// the last bytes, or until the read's time-out, when what came is the message. The wrapper keeps bytes
// that belong to the next message for the next read, and tells the framing how the bytes came: a run
// the reader was waiting for and that a pause ended is what the terminal wrote, so the pause ends the
// message in it; bytes that were waiting when the reader came back may be several writes joined.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "channelMessages.h"

constexpr uint32_t channelReadTimeoutMs = 3000;
// A terminal's message comes in one piece: this long without more bytes ends a message whose format
// leaves its end open.
constexpr std::chrono::milliseconds channelPause{200};

class vChannel {
  public:
    void* channel = nullptr; // null while closed
    bool isStatic = false;

    // Opens the channel; it stays closed (null) when that fails. No open is tried outside a session, in
    // a session that refused an open before, or when the channel's descriptor could not be watched (see
    // remoteDesktop.h).
    vChannel();
    ~vChannel();
    vChannel(const vChannel&) = delete;
    vChannel& operator=(const vChannel&) = delete;

    // One message into `buffer` (at most 1600 bytes) within 3000 ms: its length, or -1 when the
    // channel is closed, the read fails, nothing came in time or the program's end came.
    int read(uint8_t* buffer, channelFraming framing);
    // Writes all `length` bytes: `length`, or -1 when closed, failing or cut short by the program's end.
    int write(const void* data, uint32_t length);
    // Closes the channel; the handle is cleared only when the close succeeds.
    void release();
    void close() { release(); }

  private:
    using clock = std::chrono::steady_clock;
    // Takes `n` bytes from one read of the library (of `size` at most); `away`: a look at what came
    // while the caller was busy, not a wait.
    void received(const char* bytes, uint32_t n, uint32_t size, bool away);
    int take(uint8_t* buffer, size_t whole);

    std::vector<uint8_t> pending_;  // bytes read past the last message
    size_t pausedAt_ = 0;           // the first bytes of pending_ that a pause followed (0: none seen)
    bool watched_ = false;          // how the bytes up to pausedAt_, or all, came (channelArrival)
    bool laterWatched_ = false;     // how the bytes after pausedAt_ came
    clock::time_point lastArrival_; // when bytes last came
    clock::time_point drainedAt_;   // when the library last had nothing more to give
};
