/*
 * Gives a per-thread linear congruential sequence for rand-style numbers, and fills buffers from
 * the kernel's getrandom.
 */
#include "random.h"

#include <cerrno>
#include <sys/random.h>

namespace platform {

namespace {
thread_local uint32_t state = 1;
}

void seedRandom(uint32_t seed) {
    state = seed;
}

int nextRandom() {
    // With seed 1: 1 * 214013 + 2531011 = 2745024, and 2745024 >> 16 = 41, the first result.
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 0x7FFF);
}

bool systemRandomBytes(void* out, size_t size) {
    auto* p = static_cast<unsigned char*>(out);
    while (size > 0) {
        // It may return fewer bytes than asked for, or fail with EINTR, so the loop carries on
        // until the buffer is full.
        ssize_t n = getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace platform
