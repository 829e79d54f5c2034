/*
 * Routes failed invariants. Fatal builds print the place and abort. Release builds pass the
 * failure to the reporter, which is held atomically so any thread may set it, or otherwise print
 * to standard error and return.
 */
#include "invariant.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
std::atomic<invariantReporter> reporter{nullptr};
}

void setInvariantReporter(invariantReporter r) {
    reporter.store(r);
}

void invariantFailed(const char* file, int line, const char* what) {
#ifdef FDK_FATAL_INVARIANTS
    std::fprintf(stderr, "invariant failed at %s:%d: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
#else
    if (invariantReporter r = reporter.load()) {
        r(file, line, what);
        return;
    }
    std::fprintf(stderr, "internal error at %s:%d: %s\n", file, line, what);
    std::fflush(stderr);
#endif
}

} // namespace platform
