// Binary messages of the terminals: streamIn reads a received buffer and checks every read against
// the bytes that remain, so a short or hostile packet never makes a parser read past its end.
// streamOut collects bytes to write or send, starting in a caller's buffer and moving to the heap.
// Numbers are little-endian.
#pragma once

#include <cstdint>

#include "MAC.h"

class streamIn {
  public:
    const uint8_t* pos;
    uint32_t remaining;

    streamIn() : pos(nullptr), remaining(0) {}
    streamIn(const void* data, uint32_t length)
        : pos(static_cast<const uint8_t*>(data)), remaining(data ? length : 0) {}

    // Short of data: the log names the caller's `file` and `line`, and the result is 0.
    uint8_t readU8(const char* file, int line);
    uint32_t readU32(const char* file, int line);
    // Short of data: an internal error report, false, nothing consumed.
    bool readBytes(void* buffer, uint32_t n);
    bool readMac(MAC& out);
    bool readSignature(uint8_t (&out)[64]);
    // A u32 length L, then L bytes ending in NUL (L = 0 is the empty text; L at most the capacity).
    // A bad length or a missing NUL fails silently with the output empty; the 4 length bytes stay
    // consumed, so a parser stops at the failure.
    bool readString16(char (&out)[16]);
    bool readString32(char (&out)[32]);
    // Moves past n bytes; more than remain is an internal error report and moves nowhere (0).
    uint32_t skip(uint32_t n);

  private:
    bool readCountedText(char* out, uint32_t capacity);
};

class streamOut {
  public:
    typedef int (*resetFunction)(streamOut& stream);
    // Makes room for `sizeNeeded` bytes in all; true when it did.
    typedef bool (*growFunction)(streamOut& stream, uint32_t sizeNeeded);

    uint8_t* pos;
    const char* file;
    int32_t line;
    bool onHeap;
    uint8_t* buffer;
    uint32_t capacity;
    resetFunction onReset;
    growFunction onGrow;

    // `file` and `line` name the creator in the warnings.
    streamOut(void* callerBuffer, uint32_t size, const char* file, int line)
        : pos(static_cast<uint8_t*>(callerBuffer)), file(file), line(line), onHeap(false),
          buffer(static_cast<uint8_t*>(callerBuffer)), capacity(callerBuffer ? size : 0), onReset(nullptr),
          onGrow(nullptr) {}
    ~streamOut();
    streamOut(const streamOut&) = delete;
    streamOut& operator=(const streamOut&) = delete;

    int reset();
    uint8_t* resetAndStart();
    uint32_t usedLength() const { return uint32_t(pos - buffer); }
    // Room for `sizeNeeded` bytes in all: the grow function, or the next multiple of 4096 on the heap.
    bool grow(uint32_t sizeNeeded);

    // Writers: false when the bytes do not fit and the buffer cannot grow; what was written stays.
    bool write(const void* data, uint32_t n);
    bool writeU8(uint8_t value) { return write(&value, 1); }
    bool writeU32(uint32_t value);

  private:
    bool overflow(uint32_t sizeNeeded);
};
