// Failing the platform's way: false or null, with the reason left in errno.
#pragma once

#include <cerrno>

namespace platform {

inline bool failWith(int error) {
    errno = error;
    return false;
}

template <typename T> T* refused(int error) {
    errno = error;
    return nullptr;
}

} // namespace platform
