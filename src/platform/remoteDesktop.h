// The Remote Desktop library of the session the program runs in: xrdp's libxrdpapi with the
// WTSVirtualChannel calls, loaded from xrdp's own library folder on first use and kept.
//
// What that library really does (and what its callers must allow for): it reaches the session's
// channel server over a Unix socket named after the display; after an open the channel carries raw
// bytes both ways, without a header in front of reads and without message boundaries; a read waits
// with a time-out in milliseconds and gives 0 bytes when nothing came; a write may write 0 bytes when
// the socket is full; every failed open leaks a descriptor; a channel socket whose descriptor is 1024
// or above aborts the process (the library select()s on it).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

constexpr uint32_t WTS_CURRENT_SESSION = 0xFFFFFFFFu;
constexpr uint32_t WTS_CHANNEL_OPTION_DYNAMIC = 0x00000001;
constexpr uint32_t WTS_CHANNEL_OPTION_DYNAMIC_NO_COMPRESS = 0x00000008;

// The library's calls as it exports them.
struct remoteDesktopApi {
    void* (*open)(void* server, uint32_t session, const char* name) = nullptr;
    void* (*openEx)(uint32_t session, const char* name, uint32_t flags) = nullptr; // may be missing
    int (*write)(void* channel, const char* buffer, uint32_t length, uint32_t* written) = nullptr;
    int (*read)(void* channel, uint32_t timeoutMs, char* buffer, uint32_t size, uint32_t* read) = nullptr;
    int (*close)(void* channel) = nullptr;
};

// The library, loaded on the first call; null when it cannot be loaded (then again on every call).
const remoteDesktopApi* remoteDesktopLibrary();

// The session's channel server as found now, told apart by its socket: a new session's server makes
// a new one. All zero when there is none: the program runs in no Remote Desktop session whose channel
// server listens, and opening a channel would fail in the library after leaking a descriptor.
struct remoteDesktopSession {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t changedNs = 0;
    bool present() const { return inode != 0; }
    bool operator==(const remoteDesktopSession&) const = default;
};
remoteDesktopSession remoteDesktopSessionNow();

// Whether a channel opened now gets a descriptor select() can watch, with room to spare for the
// descriptors other threads open meanwhile.
bool remoteDesktopDescriptorRoom();

// Test seam: the library's path ("" restores xrdp's).
void setRemoteDesktopLibraryPath(const std::string& path);

} // namespace platform
