#include "descriptorLimit.h"

#include <mutex>

namespace platform {

namespace {

std::mutex limitMutex;
bool raised = false;
rlimit before{};

} // namespace

rlim_t raiseDescriptorLimit() {
    std::lock_guard<std::mutex> g(limitMutex);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit wanted = limit;
        wanted.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &wanted) == 0) {
            // A soft limit lowered again since the last raise is what programs get from now on.
            before = limit;
            raised = true;
            limit = wanted;
        }
    }
    return limit.rlim_cur;
}

bool descriptorLimitForChildren(rlimit* limit) {
    std::lock_guard<std::mutex> g(limitMutex);
    if (raised) *limit = before;
    return raised;
}

} // namespace platform
