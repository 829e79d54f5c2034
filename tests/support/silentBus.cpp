/*
 * Listens on a Unix socket path, accepts one client at a time, tells whether that client has sent
 * anything, and can cut the connection.
 */
#include "silentBus.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fdktest {

silentBus::silentBus(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path too long for sun_path leaves the bus unbound and its address empty.
    if (path.size() >= sizeof address.sun_path) return;
    path.copy(address.sun_path, path.size());
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0)
        return;
    address_ = "unix:path=" + path;
}

silentBus::~silentBus() {
    if (client_ >= 0) close(client_);
    if (listener_ >= 0) close(listener_);
}

bool silentBus::clientWaits(std::chrono::milliseconds limit) {
    // Any earlier client is closed first, so each call waits for a new connection.
    if (int previous = client_.exchange(-1); previous >= 0) close(previous);
    return waitUntil(
        [&] {
            // Accepts without blocking until a client connects; success needs at least one byte
            // waiting, peeked so it stays unread.
            if (client_ < 0) client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            char first;
            return client_ >= 0 && recv(client_, &first, 1, MSG_DONTWAIT | MSG_PEEK) == 1;
        },
        limit);
}

void silentBus::hangUp() {
    shutdown(client_, SHUT_RDWR);
}

} // namespace fdktest
