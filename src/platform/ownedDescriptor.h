// A descriptor that its holder must close, such as one that came with a message: closed when the holder
// goes or takes another, unless moved on to a new holder or given up (release).
#pragma once

#include <unistd.h>

#include <utility>

namespace platform {

class ownedDescriptor {
  public:
    ownedDescriptor() = default;
    explicit ownedDescriptor(int fd) : fd_(fd) {}
    ownedDescriptor(ownedDescriptor&& other) noexcept : fd_(other.release()) {}
    ownedDescriptor& operator=(ownedDescriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ownedDescriptor(const ownedDescriptor&) = delete;
    ownedDescriptor& operator=(const ownedDescriptor&) = delete;
    ~ownedDescriptor() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up: closing it is the caller's from now on.
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held, if any, and holds `fd` instead.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

} // namespace platform
