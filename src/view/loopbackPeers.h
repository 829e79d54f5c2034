// Who is on the other end of a loopback connection to the view: the owner of the connecting socket,
// found through the kernel's socket diagnostics (NETLINK_SOCK_DIAG), and whether that user may use the
// view at all: root and the user who started the console (the account itself, or the one sudo names).
// Any other local user's connections are closed before they hold anything, and so is a connection
// whose client has closed already: the kernel keeps its end without an owner then.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace view {

// Root, the account the program runs as, and the user sudo names when it runs as root.
std::vector<uid_t> admittedUsers();

class loopbackPeers {
  public:
    loopbackPeers() = default;
    ~loopbackPeers();
    loopbackPeers(const loopbackPeers&) = delete;
    loopbackPeers& operator=(const loopbackPeers&) = delete;

    // Opens the diagnostics socket in the calling thread's network namespace (the one the view listens
    // in). False, with the reason, when the kernel gives none.
    bool open(std::string* error);
    // The owner of the open socket at `remote` connected to `local` (both IPv4 or both IPv6, a
    // v4-mapped address too); false when no such socket is found, its client has closed it (the kernel
    // keeps a closed end without an owner or a descriptor, and shows it as root's) or the kernel does not
    // answer.
    bool ownerOf(const sockaddr_storage& remote, const sockaddr_storage& local, uid_t* owner);
    // Whether the connection from `remote` to `local` is an open one of an admitted user's.
    bool admitted(const sockaddr_storage& remote, const sockaddr_storage& local);

  private:
    int fd_ = -1;
    unsigned sequence_ = 0;
    std::vector<uid_t> users_;
};

} // namespace view
