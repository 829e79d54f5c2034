#include "loopbackPeers.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace view {

namespace {

// One end of a connection as the kernel's socket table keys it; false for a family it does not hold.
bool keyOf(const sockaddr_storage& end, __be32 (&address)[4], __be16* port) {
    if (end.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(end);
        address[0] = v4.sin_addr.s_addr;
        *port = v4.sin_port;
        return true;
    }
    if (end.ss_family == AF_INET6) {
        // A v4-mapped address too: the kernel looks such a connection up among the IPv4 ones.
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(end);
        std::memcpy(address, &v6.sin6_addr, sizeof address);
        *port = v6.sin6_port;
        return true;
    }
    return false;
}

} // namespace

std::vector<uid_t> admittedUsers() {
    std::vector<uid_t> users{0, getuid()};
    // Root started by sudo: the person is the user sudo names.
    if (getuid() == 0)
        if (const char* sudo = std::getenv("SUDO_UID")) {
            char* end = nullptr;
            unsigned long uid = std::strtoul(sudo, &end, 10);
            if (*sudo && !*end && uid < 0xFFFFFFFFul) users.push_back(uid_t(uid));
        }
    std::sort(users.begin(), users.end());
    users.erase(std::unique(users.begin(), users.end()), users.end());
    return users;
}

loopbackPeers::~loopbackPeers() {
    if (fd_ >= 0) ::close(fd_);
}

bool loopbackPeers::open(std::string* error) {
    if (fd_ >= 0) return true;
    fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd_ < 0) {
        if (error) *error = std::string("no socket diagnostics: ") + std::strerror(errno);
        return false;
    }
    users_ = admittedUsers();
    return true;
}

bool loopbackPeers::ownerOf(const sockaddr_storage& remote, const sockaddr_storage& local, uid_t* owner) {
    if (fd_ < 0 || remote.ss_family != local.ss_family) return false;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.header.nlmsg_seq = ++sequence_;
    ask.request.sdiag_family = uint8_t(remote.ss_family);
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0u;
    // The connecting socket: its own end is the connection's remote end.
    if (!keyOf(remote, ask.request.id.idiag_src, &ask.request.id.idiag_sport) ||
        !keyOf(local, ask.request.id.idiag_dst, &ask.request.id.idiag_dport))
        return false;
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do
        sent = ::sendto(fd_, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    while (sent < 0 && errno == EINTR);
    if (sent != ssize_t(sizeof ask)) return false;
    // The kernel answers within the send, so nothing here waits; an answer left from an earlier
    // question is skipped.
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        size_t left = size_t(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_seq != sequence_) continue;
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return false; // an error: no such socket
            const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            // A client's end that it has closed is held by no descriptor (inode 0), and the kernel shows
            // root as its owner: it is no one's to admit. Where no socket has the four addresses, the
            // kernel names a listener at the client's address instead, which is no client either.
            if (m->idiag_inode == 0 || m->id.idiag_sport != ask.request.id.idiag_sport ||
                m->id.idiag_dport != ask.request.id.idiag_dport)
                return false;
            *owner = m->idiag_uid;
            return true;
        }
    }
}

bool loopbackPeers::admitted(const sockaddr_storage& remote, const sockaddr_storage& local) {
    uid_t owner;
    if (!ownerOf(remote, local, &owner)) return false;
    return std::find(users_.begin(), users_.end(), owner) != users_.end();
}

} // namespace view
