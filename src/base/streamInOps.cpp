/*
 * Reads little-endian numbers, fixed byte runs and length-prefixed text from an input cursor, and
 * collects bytes in a growable output buffer. In streamIn, pos and remaining move together by the
 * same count. A fixed-size read that runs short reports the problem and returns zero or false
 * without moving; readCountedText may consume its length prefix before it refuses. In streamOut, a
 * write that does not fit goes through overflow to grow, which uses the onGrow hook when one is
 * set. Otherwise grow rounds up to 4096-byte steps and moves an external buffer onto the heap the
 * first time it grows; the destructor frees only heap buffers.
 */
#include "streamInOps.h"

#include <cstring>

#include "allocator.h"
#include "programLog.h"

namespace {

constexpr uint32_t growStep = 4096;

void shortOfData(int reportLine, const char* file, int line) {
    reportError("ERROR", "streamInOps", reportLine, "Not enough data in stream in %s line %d.",
                file ? file : "", line);
}

} // namespace

// ---- streamIn

uint8_t streamIn::readU8(const char* file, int line) {
    if (remaining < 1) {
        shortOfData(60, file, line);
        return 0;
    }
    uint8_t value = *pos;
    ++pos;
    --remaining;
    return value;
}

uint32_t streamIn::readU32(const char* file, int line) {
    if (remaining < 4) {
        shortOfData(62, file, line);
        return 0;
    }
    // Low byte first: the bytes 01 02 03 04 read as 0x04030201.
    uint32_t value =
        uint32_t(pos[0]) | uint32_t(pos[1]) << 8 | uint32_t(pos[2]) << 16 | uint32_t(pos[3]) << 24;
    pos += 4;
    remaining -= 4;
    return value;
}

bool streamIn::readBytes(void* buffer, uint32_t n) {
    if (n > remaining) {
        internalError("streamInOps", 302);
        return false;
    }
    if (n > 0) memcpy(buffer, pos, n);
    pos += n;
    remaining -= n;
    return true;
}

bool streamIn::readMac(MAC& out) {
    return readBytes(out.bytes, sizeof out.bytes);
}

bool streamIn::readSignature(uint8_t (&out)[64]) {
    return readBytes(out, sizeof out);
}

bool streamIn::readCountedText(char* out, uint32_t capacity) {
    // The output is emptied first, so every false return leaves an empty text.
    out[0] = 0;
    if (remaining < 4) return false;
    uint32_t length =
        uint32_t(pos[0]) | uint32_t(pos[1]) << 8 | uint32_t(pos[2]) << 16 | uint32_t(pos[3]) << 24;
    pos += 4;
    remaining -= 4;
    // A length of 0 is an empty text and succeeds, consuming only the 4-byte prefix.
    if (length == 0) return true;
    // The prefix has already been consumed when this check refuses the text.
    if (length > capacity || length > remaining) return false;
    memcpy(out, pos, length);
    pos += length;
    remaining -= length;
    // The counted length must include the NUL, so "ab" is sent as length 3 followed by 'a' 'b' 0.
    // Without the NUL the text is cleared, but its bytes stay consumed.
    if (out[length - 1] == 0) return true;
    out[0] = 0;
    return false;
}

bool streamIn::readString16(char (&out)[16]) {
    return readCountedText(out, sizeof out);
}

bool streamIn::readString32(char (&out)[32]) {
    return readCountedText(out, sizeof out);
}

uint32_t streamIn::skip(uint32_t n) {
    if (n > remaining) {
        internalError("streamInOps", 302);
        return 0;
    }
    pos += n;
    remaining -= n;
    return n;
}

// ---- streamOut

streamOut::~streamOut() {
    if (onHeap) fdkheap::release(buffer);
}

int streamOut::reset() {
    pos = buffer;
    // pos is rewound to the start of the buffer; the result is that of the onReset hook, or 0 when
    // none is set.
    return onReset ? onReset(*this) : 0;
}

uint8_t* streamOut::resetAndStart() {
    reset();
    return buffer;
}

bool streamOut::grow(uint32_t sizeNeeded) {
    if (onGrow) return onGrow(*this, sizeNeeded);
    uint32_t used = usedLength();
    // This keeps the rounding below from overflowing uint32_t.
    if (sizeNeeded > UINT32_MAX - (growStep - 1)) return false;
    // Rounds up to a whole step: 5000 becomes 8192, and 4096 stays 4096.
    uint32_t newCapacity = (sizeNeeded + growStep - 1) / growStep * growStep;
    uint8_t* block;
    if (onHeap) {
        printMessage("WARNING: streamOut (file %s line %d) realloc to %d bytes.", file, line,
                     int(newCapacity));
        block = static_cast<uint8_t*>(fdkheap::reallocate(buffer, newCapacity));
        if (!block) return false;
    } else {
        printMessage("WARNING: streamOut (file %s line %d) alloc %d bytes.", file, line, int(newCapacity));
        block = static_cast<uint8_t*>(fdkheap::allocate(newCapacity));
        if (!block) return false;
        // The old buffer is not heap memory, so it is copied rather than reallocated. Its capacity
        // bytes are copied, limited to the new size.
        if (capacity > 0) memcpy(block, buffer, capacity < newCapacity ? capacity : newCapacity);
        onHeap = true;
    }
    buffer = block;
    capacity = newCapacity;
    // pos is restored to the same offset in the new block.
    pos = buffer + used;
    return true;
}

bool streamOut::overflow(uint32_t sizeNeeded) {
    if (grow(sizeNeeded)) return true;
    // The bytes already collected are kept; only the write that did not fit is refused.
    printMessage("FATAL ERROR: streamOut (file %s line %d) failed to grow.", file, line);
    return false;
}

bool streamOut::write(const void* data, uint32_t n) {
    uint32_t used = usedLength();
    if (n > capacity - used) {
        // The room is checked again after growing, because an onGrow hook may provide less than
        // was asked for.
        if (n > UINT32_MAX - used || !overflow(used + n) || n > capacity - usedLength()) return false;
    }
    if (n > 0) memcpy(pos, data, n);
    pos += n;
    return true;
}

bool streamOut::writeU32(uint32_t value) {
    // The value is written low byte first, matching readU32.
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return write(b, sizeof b);
}
