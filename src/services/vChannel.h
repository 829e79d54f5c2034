// One open Remote Desktop virtual channel of the session the console runs in: the dynamic channel
// "DIDED" when the library can open dynamic channels, else the static "DARU". The channel lives for
// one wizard poll or one speed test.
//
// The session's channel is a byte stream: a read gathers bytes until the framing the caller gives
// finds a whole message (see channelMessages.h), or until the read's time-out, when what came is the
// message. The wrapper keeps bytes that belong to the next message for the next read.
#pragma once

#include <cstdint>
#include <vector>

#include "channelMessages.h"

constexpr uint32_t channelReadTimeoutMs = 3000;

class vChannel {
  public:
    void* channel = nullptr; // null while closed
    bool isStatic = false;

    // Opens the channel; it stays closed (null) when that fails.
    vChannel();
    ~vChannel();
    vChannel(const vChannel&) = delete;
    vChannel& operator=(const vChannel&) = delete;

    // One message into `buffer` (at most 1600 bytes) within 3000 ms: its length, or -1 when the
    // channel is closed, the read fails or nothing came in time.
    int read(uint8_t* buffer, channelFraming framing);
    // Writes all `length` bytes: `length`, or -1 when closed or failing.
    int write(const void* data, uint32_t length);
    // Closes the channel; the handle is cleared only when the close succeeds.
    void release();
    void close() { release(); }

  private:
    std::vector<uint8_t> pending_; // bytes read past the last message
};
