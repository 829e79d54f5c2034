/*
 * Keeps one error code per thread, starting at ERROR_SUCCESS, so threads never see each other's
 * codes.
 */
#include "lastError.h"

namespace platform {

namespace {
thread_local uint32_t threadLastError = ERROR_SUCCESS;
}

uint32_t lastError() {
    return threadLastError;
}
void setLastError(uint32_t code) {
    threadLastError = code;
}

} // namespace platform
