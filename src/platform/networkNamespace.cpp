/*
 * Puts the calling thread into a network namespace. A named one is joined through setns on an
 * opened descriptor. With "new", a fresh one is made through unshare, and its loopback is then
 * raised.
 */
#include "networkNamespace.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Writes the step and errno's text into error when one is given, and always returns false, so
// callers can return it directly.
bool fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

bool loopbackUp(std::string* error) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(error, "socket");
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    // Called before close, so errno still holds the ioctl's failure.
    if (!up) fail(error, "loopback up");
    close(fd);
    return up;
}

} // namespace

bool enterNetworkNamespace(const std::string& path, std::string* error) {
    if (path == "new") {
        if (unshare(CLONE_NEWNET) != 0) return fail(error, "unshare(CLONE_NEWNET)");
        return loopbackUp(error);
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(error, "open " + path);
    bool ok = setns(fd, CLONE_NEWNET) == 0;
    if (!ok) fail(error, "setns " + path);
    close(fd);
    return ok;
}

} // namespace platform
