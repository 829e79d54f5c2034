/*
 * Grows and frees the byte block of heapmem through fdkheap. resize only ever enlarges the block,
 * keeping the existing bytes, and a size of 0 releases it. A block that was just allocated without
 * zero fill gets its first one or two bytes cleared, so it reads as an empty narrow or wide text.
 */
#include "heapmem.h"

#include <cstring>

#include "allocator.h"
#include "programLog.h"

heapmem::heapmem(uint32_t n, bool zeroFill) : heapmem() {
    if (!resize(n, zeroFill)) internalError("heapmem", 105);
}

bool heapmem::resize(uint32_t n, bool zeroFill) {
    if (n > 0xFFFFFFE0u) {
        internalError("heapmem", 36);
        return false;
    }
    if (n == 0) {
        release();
        return true;
    }
    bool fresh = false;
    if (data) {
        // A request no larger than the current size keeps the block and its size as they are, so
        // size never shrinks here.
        if (n > size) {
            void* block = fdkheap::reallocate(data, n);
            if (!block) {
                internalError("heapmem", 58);
                return false;
            }
            data = static_cast<uint8_t*>(block);
            size = n;
        }
    } else {
        data = static_cast<uint8_t*>(fdkheap::allocate(n));
        if (!data) {
            size = 0;
            internalError("heapmem", 63);
            return false;
        }
        size = n;
        fresh = true;
    }
    // Zero fill clears only the n bytes asked for, not the whole of size.
    if (zeroFill)
        memset(data, 0, n);
    else if (fresh)
        memset(data, 0, n >= 2 ? 2 : 1);
    return true;
}

void heapmem::release() {
    fdkheap::release(data);
    data = nullptr;
    size = 0;
}
