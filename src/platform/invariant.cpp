#include "invariant.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void invariantFailed(const char* file, int line, const char* what) {
#ifdef FDK_FATAL_INVARIANTS
    std::fprintf(stderr, "invariant failed at %s:%d: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
#else
    std::fprintf(stderr, "internal error at %s:%d: %s\n", file, line, what);
    std::fflush(stderr);
#endif
}

} // namespace platform
