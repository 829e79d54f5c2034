/*
 * Frees a log buffer's lines and then its array, leaving the array null and count 0, so a second
 * release does nothing. Only freeLines reports a null slot.
 */
#include "logBuffer.h"

#include "allocator.h"
#include "programLog.h"

namespace {

void releaseLines(logBuffer& buffer, bool report) {
    if (buffer.lines) {
        for (uint32_t i = 0; i < buffer.count; ++i) {
            if (!buffer.lines[i]) {
                if (report) internalError("basic_log", 74);
                continue;
            }
            fdkheap::release(buffer.lines[i]);
            buffer.lines[i] = nullptr;
        }
        fdkheap::release(buffer.lines);
        buffer.lines = nullptr;
    }
    buffer.count = 0;
}

} // namespace

logBuffer::~logBuffer() {
    releaseLines(*this, false);
}

void basicLog::freeLines(logBuffer& buffer) {
    releaseLines(buffer, true);
}
