// The in-memory log of one terminal or one boot service: up to 10240 lines, each with its arrival
// time. Lines and the line array come from fdkheap.
#pragma once

#include <cstdint>

constexpr uint32_t logBufferLines = 10240;
constexpr uint32_t logPrefixUnits = 15; // "[hh-mm-ss-mmm] "

// One stored line: one heap block of 2n + 34 bytes for a text of n units.
struct logLine {
    uint16_t length;                 // n, the prefix not counted
    char16_t prefix[logPrefixUnits]; // the local arrival time and a blank
    char16_t text[1];                // n units and a 0
};

class logBuffer {
  public:
    logLine** lines = nullptr; // an array of logBufferLines slots once a line was stored
    uint32_t count = 0;        // slots 0 .. count - 1 are in use
    int32_t bottom = -1;       // the line drawn at the bottom of the view; -1: nothing stored yet

    logBuffer() = default;
    logBuffer(const logBuffer&) = delete;
    logBuffer& operator=(const logBuffer&) = delete;
    ~logBuffer();
};

namespace basicLog {

// Frees every line and the array; count 0, bottom left to the caller. A null slot is an internal
// error report and the others are still freed.
void freeLines(logBuffer& buffer);

} // namespace basicLog
