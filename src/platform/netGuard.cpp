/*
 * Keeps a test build's sockets off real networks. Loopback destinations always pass, and any other
 * passes only when the calling thread's network namespace link text equals FDK_TEST_NETNS and
 * differs from process 1's. enterTestNetworkNamespace makes such a namespace and sets that
 * variable, so it must run before the connects it should let through.
 */
#include "netGuard.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// readlink adds no terminator, so the returned length builds the string; a failed read gives
// empty.
std::string namespaceOf(const char* link) {
    char buffer[128];
    ssize_t n = readlink(link, buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    return std::string(buffer, size_t(n));
}

// Called only when FDK_NET_GUARD is defined.
[[maybe_unused]] bool inAnnouncedTestNamespace() {
    const char* announced = getenv("FDK_TEST_NETNS");
    if (!announced || !*announced) return false;
    std::string own = namespaceOf("/proc/thread-self/ns/net");
    if (own.empty() || own != announced) return false;
    // A namespace announced by mistake for the host's own one does not count.
    return own != namespaceOf("/proc/1/ns/net");
}

bool writeText(const char* path, const char* text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, text, strlen(text)) == ssize_t(strlen(text));
    close(fd);
    return ok;
}

} // namespace

bool destinationAllowed(uint32_t ipv4) {
#ifdef FDK_NET_GUARD
    if ((ntohl(ipv4) >> 24) == 127) return true;
    if (inAnnouncedTestNamespace()) return true;
    // The bytes lie in network order in memory, so b[0] is the first octet printed.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&ipv4);
    fprintf(stderr, "network guard: destination %u.%u.%u.%u refused outside a test network namespace\n", b[0],
            b[1], b[2], b[3]);
    errno = EACCES;
    return false;
#else
    (void)ipv4;
    return true;
#endif
}

bool enterTestNetworkNamespace() {
    if (unshare(CLONE_NEWNET) != 0) {
        // Without the right to make a network namespace, a user namespace gives it.
        uid_t uid = getuid();
        // The ids are read before unsharing, since inside the new user namespace they show as the
        // overflow ids until mapped.
        gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
        char map[64];
        // Writing deny must come before an unprivileged gid_map write; its own result is not
        // checked.
        writeText("/proc/self/setgroups", "deny");
        // Maps id 0 inside to this one id outside.
        snprintf(map, sizeof map, "0 %u 1", unsigned(uid));
        if (!writeText("/proc/self/uid_map", map)) return false;
        snprintf(map, sizeof map, "0 %u 1", unsigned(gid));
        if (!writeText("/proc/self/gid_map", map)) return false;
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    struct ifreq request;
    memset(&request, 0, sizeof request);
    strcpy(request.ifr_name, "lo");
    // Flags are read first so that adding IFF_UP keeps the others.
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    if (!up) return false;
    std::string own = namespaceOf("/proc/thread-self/ns/net");
    return !own.empty() && setenv("FDK_TEST_NETNS", own.c_str(), 1) == 0;
}

} // namespace platform
