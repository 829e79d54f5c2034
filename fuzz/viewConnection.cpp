// What any local peer sends the view's whole server over one connection: request heads, bodies, and a
// page's WebSocket frames, as the bytes come. "@T" in the input stands for this run's token, "@K" for
// its resource key, "@H" for its origin's host and port and "@N" for a page's nonce and proof as
// protocols, so that inputs reach the WebSocket and the resources. The server runs in this
// process, so a fault anywhere in it stops the fuzzer.
#include "fuzzCommon.h"
#include "handshakeProof.h"
#include "viewServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

view::viewServer& server() {
    static view::viewServer s;
    static bool started = s.start(0);
    if (!started) __builtin_trap();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    view::viewServer& s = server();
    std::string url = s.url();
    std::string token = url.substr(url.find("token=") + 6);
    std::string bytes = replaced(std::string(reinterpret_cast<const char*>(data), size), "@T", token);
    bytes = replaced(bytes, "@K", s.resourceKey());
    bytes = replaced(bytes, "@H", url.substr(7, url.find('/', 7) - 7));
    bytes = replaced(bytes, "@P", std::to_string(s.port()));
    const std::string nonce = "0123456789abcdef0123456789abcdef";
    bytes = replaced(bytes, "@N", "fdk-nonce." + nonce + ", fdk-proof." + view::pageProof(token, nonce));

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(s.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection means the server stopped listening; a machine short of ports for a moment
    // (many connections of the runs before this one wait out their close) is tried again.
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) break;
        int error = errno;
        if (fd >= 0) close(fd);
        fd = -1;
        if (error == ECONNREFUSED || attempt == 500) {
            std::fprintf(stderr, "no connection to the view: %s\n", std::strerror(error));
            __builtin_trap();
        }
        usleep(10000);
    }
    for (size_t sent = 0; sent < bytes.size();) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    shutdown(fd, SHUT_WR);
    // Whatever the server answers is read until it closes; a page's connection it keeps ends with the
    // bytes that the peer no longer sends.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (recv(fd, buffer, sizeof buffer, 0) <= 0) break;
    }
    // Closed at once, so that no run leaves its port waiting for minutes.
    linger now{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close(fd);
    return 0;
}
