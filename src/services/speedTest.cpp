/*
 * Sends a start code, then data messages for 20 s, then an end code, all through one channel.
 * Every data message copies a 1024-byte block of one random payload that is made once and kept.
 */
#include "speedTest.h"

#include <cstring>

#include "allocator.h"
#include "clock.h"
#include "programLog.h"
#include "random.h"
#include "vChannel.h"

namespace {

constexpr const char* fdkModule = "speedTest";

uint8_t* payload = nullptr;

// Four bytes, the code and then zeros; only a write that reports bytes counts as sent.
bool sendControl(vChannel& channel, uint8_t code) {
    uint8_t message[4] = {code, 0, 0, 0};
    return channel.write(message, sizeof message) > 0;
}

} // namespace

const uint8_t* speedTest_makePayload() {
    if (payload) return payload;
    auto* block = static_cast<uint8_t*>(fdkheap::allocate(speedTestPayloadSize));
    if (!block) {
        FDK_INTERNAL_ERROR();
        return nullptr;
    }
    // Seeded from the system time in whole seconds.
    platform::seedRandom(uint32_t(platform::systemTimeMs() / 1000));
    for (uint32_t i = 0; i < speedTestPayloadSize; ++i)
        block[i] = uint8_t(platform::nextRandom() >> 4);
    payload = block; // kept for the run
    return payload;
}

void speedTest_fillData(speedTestMessage& message) {
    message.code = speedTestData;
    message.zero = 0;
    message.length = speedTestDataLength;
    if (!payload) {
        FDK_INTERNAL_ERROR();
        memset(message.data, 0, sizeof message.data);
        return;
    }
    // rand() AND 9: the blocks 0, 1, 8 and 9.
    int block = platform::nextRandom() & 9;
    // Block 9 spans bytes 9216 to 10240, which is the payload's end, so each choice stays inside
    // it.
    memcpy(message.data, payload + block * speedTestDataLength, speedTestDataLength);
}

bool speedTest_send(uint32_t* count, uint32_t* elapsed, vChannel& channel) {
    *count = 0;
    *elapsed = 0;
    if (!channel.channel) return false;
    if (!sendControl(channel, speedTestStart)) return false;
    // At least one data message is always sent. Elapsed is taken after each write, so the run ends
    // on the first write at or past 20000 ms.
    uint32_t start = platform::tickCount();
    speedTest_makePayload();
    speedTestMessage message;
    do {
        speedTest_fillData(message);
        if (channel.write(&message, sizeof message) <= 0) return false;
        ++*count;
        *elapsed = platform::tickCount() - start;
    } while (*elapsed < speedTestDurationMs);
    return sendControl(channel, speedTestEnd);
}
