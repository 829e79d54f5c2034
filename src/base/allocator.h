// The heap used by the program's own value types. Tests can make it fail to check that every
// caller keeps a consistent state after an allocation failure.
#pragma once

#include <cstddef>

namespace fdkheap {

void* allocate(size_t bytes);
void* reallocate(void* block, size_t bytes);
void release(void* block);

// The next `count` allocations after `skip` successful ones fail (0 turns failures off).
void failAllocations(unsigned skip, unsigned count);

} // namespace fdkheap
