/*
 * Wraps malloc, realloc and free with a failure hook for tests. failAllocations lets skip calls
 * succeed, then fails the next count calls of allocate or reallocate with errno set to ENOMEM. For
 * example, skip 2 and count 1 fails only the third call. Release never fails.
 */
#include "allocator.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace fdkheap {
namespace {
std::atomic<unsigned> skipCount{0};
std::atomic<unsigned> failCount{0};

bool shouldFail() {
    if (failCount.load(std::memory_order_relaxed) == 0) return false;
    if (skipCount.load(std::memory_order_relaxed) > 0) {
        skipCount.fetch_sub(1);
        return false;
    }
    failCount.fetch_sub(1);
    errno = ENOMEM;
    return true;
}
} // namespace

void* allocate(size_t bytes) {
    return shouldFail() ? nullptr : malloc(bytes);
}
void* reallocate(void* block, size_t bytes) {
    return shouldFail() ? nullptr : realloc(block, bytes);
}
void release(void* block) {
    free(block);
}

void failAllocations(unsigned skip, unsigned count) {
    skipCount = skip;
    failCount = count;
}

} // namespace fdkheap
