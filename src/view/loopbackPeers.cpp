#include "loopbackPeers.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace view {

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

bool loopbackPeers::ownerOf(const sockaddr_in& remote, const sockaddr_in& local, uid_t* owner) {
    if (fd_ < 0) return false;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.header.nlmsg_seq = ++sequence_;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0u;
    // The connecting socket: its own end is the connection's remote end.
    ask.request.id.idiag_src[0] = remote.sin_addr.s_addr;
    ask.request.id.idiag_sport = remote.sin_port;
    ask.request.id.idiag_dst[0] = local.sin_addr.s_addr;
    ask.request.id.idiag_dport = local.sin_port;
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
            *owner = m->idiag_uid;
            return true;
        }
    }
}

bool loopbackPeers::admitted(const sockaddr_in& remote, const sockaddr_in& local) {
    uid_t owner;
    if (!ownerOf(remote, local, &owner)) return false;
    return std::find(users_.begin(), users_.end(), owner) != users_.end();
}

} // namespace view
