// The sending half of the RDP speed test: a start message, data messages of 1028 bytes for 20 s, an
// end message. The tools mode's speed-test page opens the channel, calls speedTest_send, then reads
// the terminal's messages itself.
#pragma once

#include <cstdint>

#include "channelMessages.h"

class vChannel;

constexpr uint32_t speedTestDurationMs = 20000;
constexpr uint32_t speedTestPayloadSize = 10240;

// The shared payload: 10240 bytes of the runtime's random numbers, made at the first call and kept.
// Null when it cannot be allocated (reported).
const uint8_t* speedTest_makePayload();
// A data message: code 3, length 1024, and one of the payload's blocks 0, 1, 8 and 9.
void speedTest_fillData(speedTestMessage& message);
// False when the channel is closed or a write fails; count and elapsed tell how far it got.
bool speedTest_send(uint32_t* count, uint32_t* elapsed, vChannel& channel);
