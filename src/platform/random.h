// The C runtime's random numbers as the program expects them: 0..32767, a per-thread state that
// starts at 1, and the same sequence for the same seed (glibc's rand() has a far larger range).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr int RANDOM_MAX = 32767;

// srand: restarts this thread's sequence.
void seedRandom(uint32_t seed);
// rand: state = state * 214013 + 2531011; the result is bits 16..30 of the new state.
int nextRandom();

// Bytes from the system's random source, for secrets (tokens); false when it cannot give them.
bool systemRandomBytes(void* out, size_t size);

} // namespace platform
