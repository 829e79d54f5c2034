/*
 * Sends one datagram to several connected sockets without blocking. Each pass tries every socket
 * whose outcome is still 0. One poll then waits on all the full queues together until a shared
 * deadline, so a stalled reader delays no other. The poll runs through pollUntilEnd, and its errno
 * becomes the outcome of every socket still pending.
 */
#include "datagramSend.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

#include "programEnd.h"

namespace platform {

void sendDatagrams(const int* sockets, int* outcome, int count, const void* data, uint32_t length,
                   uint32_t waitMs) {
    // The socket tells when the reader has taken one: a connected datagram socket polls writable once
    // its peer's queue has room.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::vector<pollfd> waits;
    for (;;) {
        waits.clear();
        for (int i = 0; i < count; ++i) {
            int& o = outcome[i];
            if (o != 0) continue;
            ssize_t n;
            do
                n = send(sockets[i], data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
            while (n < 0 && errno == EINTR);
            if (n == ssize_t(length))
                o = -1;
            else if (n >= 0)
                o = EIO; // a datagram goes whole or not at all
            else if (errno != EAGAIN)
                o = errno;
            else
                waits.push_back({sockets[i], POLLOUT, 0});
        }
        // Every socket is now settled, either sent or failed.
        if (waits.empty()) return;
        // Rounding up stops a remainder of 0.3 ms from becoming 0 and timing out early. The cap
        // keeps the value inside the poll's argument.
        int64_t left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        int stop = ETIMEDOUT;
        if (left > 0) {
            int ready = pollUntilEnd(waits.data(), waits.size(), uint32_t(std::min<int64_t>(left, 1 << 30)));
            stop = ready < 0 ? errno : 0;
        }
        // A poll that merely times out returns 0 and loops back; the next pass then finds no time
        // left and marks every socket still pending ETIMEDOUT.
        if (stop) {
            for (int i = 0; i < count; ++i)
                if (outcome[i] == 0) outcome[i] = stop;
            return;
        }
    }
}

} // namespace platform
