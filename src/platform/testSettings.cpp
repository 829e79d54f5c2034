/*
 * Returns the usual wait length, or in a test build the whole milliseconds set in the named
 * environment variable.
 */
#include "testSettings.h"

#include <cstdlib>

namespace platform {

uint32_t waitSettingMs(const char* name, uint32_t usual) {
#ifdef FDK_TEST_SETTINGS
    const char* set = getenv(name);
    // An empty variable keeps the usual value, but a non-numeric one parses as 0.
    if (set && *set) return uint32_t(strtoul(set, nullptr, 10));
#else
    (void)name;
#endif
    return usual;
}

} // namespace platform
