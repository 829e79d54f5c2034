#include "remoteDesktop.h"

#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// xrdp keeps its libraries out of the loader's path; the library finds its own helpers there.
constexpr const char* xrdpLibrary = "/usr/lib/x86_64-linux-gnu/xrdp/libxrdpapi.so.0";
// Where the session's channel server listens, fixed when xrdp was built.
constexpr const char* xrdpSocketFolder = "/run/xrdp/sockdir/";
// Descriptors kept below select()'s limit for other threads.
constexpr int descriptorSpare = 64;

std::mutex lock;
std::string libraryPath = xrdpLibrary;
remoteDesktopApi api;
bool loaded = false;

template <typename T> bool bind(void* library, const char* name, T& out) {
    out = reinterpret_cast<T>(dlsym(library, name));
    return out != nullptr;
}

} // namespace

const remoteDesktopApi* remoteDesktopLibrary() {
    std::lock_guard<std::mutex> guard(lock);
    if (loaded) return &api;
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    remoteDesktopApi found;
    if (!bind(library, "WTSVirtualChannelOpen", found.open) ||
        !bind(library, "WTSVirtualChannelWrite", found.write) ||
        !bind(library, "WTSVirtualChannelRead", found.read) ||
        !bind(library, "WTSVirtualChannelClose", found.close)) {
        dlclose(library);
        return nullptr;
    }
    bind(library, "WTSVirtualChannelOpenEx", found.openEx);
    api = found;
    loaded = true; // kept for the run
    return &api;
}

remoteDesktopSession remoteDesktopSessionNow() {
    // The library takes the display number from DISPLAY (":10.0" is display 10).
    const char* display = getenv("DISPLAY");
    if (!display || display[0] != ':') return {};
    char* end = nullptr;
    long number = strtol(display + 1, &end, 10);
    if (end == display + 1 || number < 0) return {};
    struct stat st;
    std::string socket = std::string(xrdpSocketFolder) + "xrdpapi_" + std::to_string(number);
    if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_ino == 0) return {};
    return {uint64_t(st.st_dev), uint64_t(st.st_ino),
            int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

bool remoteDesktopDescriptorRoom() {
    // The channel's socket takes the lowest free descriptor.
    int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe < 0) return false;
    close(probe);
    return probe < FD_SETSIZE - descriptorSpare;
}

void setRemoteDesktopLibraryPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock);
    libraryPath = path.empty() ? xrdpLibrary : path;
    loaded = false;
}

} // namespace platform
