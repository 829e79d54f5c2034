#include "fstream.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "allocator.h"
#include "clock.h"
#include "fileShare.h"
#include "fileSystem.h"
#include "programLog.h"
#include "programEnd.h"
#include "ipv4.h"
#include "nativePath.h"
#include "netGuard.h"
#include "streamInOps.h"
#include "testSettings.h"
#include "boundedText.h"

fstream udpAnnounceStream(true);

namespace {

constexpr int quickConnectWaitMs = 300;
constexpr int sendStallWaitMs = 1000;
// The sockets' send and receive time-outs; a test build may take another (FDK_TEST_SOCKET_WAIT_MS).
constexpr int socketTimeoutMs = 3000;
constexpr int openAttempts = 20;
constexpr uint32_t openRetryWaitMs = 150;
constexpr size_t printfCapacity = 10240;

// Only the first repeated receive of a run is logged; any thread may set it.
std::atomic<bool> recvZeroLogged{false};

sockaddr_in socketAddress(uint32_t address, uint16_t port) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(port);
    return a;
}

// Waits for `events` on one descriptor, at most `ms` (-1: no limit) and never past the program's end;
// the poll result (1 ready, 0 time-out, -1 error, with errno ECANCELED once the end has come).
int waitFor(int fd, short events, int ms) {
    pollfd p = {fd, events, 0};
    return platform::pollUntilEnd(&p, 1, ms < 0 ? platform::INFINITE_WAIT : uint32_t(ms));
}

// Waits until `fd` has something to receive, for at most the receive time-out the socket was given
// (SO_RCVTIMEO; none: no limit), as a blocking receive would, and never past the program's end. True when
// a receive now does not wait; else false with errno EAGAIN (the time-out), ECANCELED or poll's own.
bool waitToReceive(int fd) {
    timeval t{};
    socklen_t size = sizeof t;
    int limit = -1;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, &size) == 0 && (t.tv_sec || t.tv_usec))
        limit = int(t.tv_sec * 1000 + (t.tv_usec + 999) / 1000);
    int ready = waitFor(fd, POLLIN, limit);
    if (ready == 0) errno = EAGAIN;
    return ready > 0;
}

bool setOption(int fd, int level, int name, const void* value, socklen_t size) {
    return setsockopt(fd, level, name, value, size) == 0;
}

bool setIntOption(int fd, int level, int name, int value) {
    return setOption(fd, level, name, &value, sizeof value);
}

// SO_RCVTIMEO or SO_SNDTIMEO: Windows takes milliseconds, Linux a timeval.
bool setTimeout(int fd, int option, uint32_t ms) {
    timeval t;
    t.tv_sec = time_t(ms / 1000);
    t.tv_usec = suseconds_t((ms % 1000) * 1000);
    return setOption(fd, SOL_SOCKET, option, &t, sizeof t);
}

// One datagram; true when all n bytes went out.
bool sendDatagram(int fd, uint32_t address, uint16_t port, const void* data, uint32_t n) {
    if (!platform::destinationAllowed(address)) return false;
    sockaddr_in a = socketAddress(address, port);
    ssize_t r;
    do {
        r = ::sendto(fd, data, n, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } while (r < 0 && errno == EINTR);
    return r == ssize_t(n);
}

} // namespace

// ---- Closing and state

int32_t fstream::close() {
    if (fd == -1) return -1;
    int result = ::close(fd);
    fd = -1;
    return result;
}

void fstream::closeQuiet() {
    close();
}

bool fstream::closeChecked() {
    return fd == -1 || close() == 0;
}

void fstream::attach(int32_t descriptor) {
    close();
    fd = descriptor;
}

void fstream::setNonBlocking(int32_t descriptor, bool on) {
    if (descriptor == -1) return;
    int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0) return;
    fcntl(descriptor, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

int32_t fstream::setBlocking() {
    if (fd == -1) return -1;
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    return fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

int32_t fstream::waitReadable(int32_t seconds, int32_t microseconds) {
    if (fd == -1) return -1;
    return waitFor(fd, POLLIN, seconds * 1000 + (microseconds + 999) / 1000);
}

// ---- Files

bool fstream::openRead(const char16_t* path) {
    int descriptor = platform::openDenyWrite(toNativePath(path), false, false);
    if (descriptor < 0) {
        internalError("fstream", 339);
        return false;
    }
    isSocket = false;
    attach(descriptor);
    return true;
}

bool fstream::openReadRetry(const char16_t* path) {
    std::string native = toNativePath(path);
    for (int attempt = 1; attempt <= openAttempts; ++attempt) {
        int descriptor = platform::openDenyWrite(native, false, false);
        if (descriptor >= 0) {
            isSocket = false;
            attach(descriptor);
            return true;
        }
        // A retry the end cut short is no failure to report.
        if (attempt < openAttempts && !platform::pauseUntilEnd(openRetryWaitMs)) return false;
    }
    internalError("fstream", 376);
    return false;
}

bool fstream::openWrite(const char16_t* path, bool append) {
    int descriptor = platform::openDenyWrite(toNativePath(path), true, append);
    if (descriptor < 0) {
        internalError("fstream", 397);
        return false;
    }
    isSocket = false;
    attach(descriptor);
    return true;
}

bool fstream::openWriteInFolder(const char16_t* folder, const char16_t* name, bool append) {
    constexpr size_t capacity = 1024;
    char16_t path[capacity];
    wcsCopyN(path, folder, capacity);
    size_t n = wcsLenBounded(path, capacity);
    if (n == 0 || path[n - 1] != pathSeparator) wcsAppendUnit(path, pathSeparator, capacity);
    wcsAppendN(path, name, capacity);
    return openWrite(path, append);
}

int32_t fstream::read(void* buffer, uint32_t n) {
    if (fd == -1) return -1;
    for (;;) {
        ssize_t r = ::read(fd, buffer, n);
        if (r < 0 && errno == EINTR) continue;
        return int32_t(r);
    }
}

bool fstream::readExact(void* buffer, uint32_t n) {
    if (fd == -1) return false;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        int32_t r = read(p, n);
        if (r <= 0) return false;
        p += r;
        n -= uint32_t(r);
    }
    return true;
}

bool fstream::writeAll(const void* data, uint32_t n) {
    return fd != -1 && platform::writeAllBytes(fd, data, n);
}

int32_t fstream::printf(const char* format, ...) {
    char text[printfCapacity];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 1) {
        internalError("fstream", 192);
        return n < 0 ? -1 : 0;
    }
    uint32_t length = uint32_t(n) < sizeof text ? uint32_t(n) : uint32_t(sizeof text - 1);
    if (!writeAll(text, length)) {
        internalError("fstream", 195);
        return -1;
    }
    return int32_t(length);
}

uint32_t fstream::readU32(const char* file, int line) {
    uint8_t b[4];
    if (!readExact(b, 4)) {
        reportError("ERROR", "fstream", 351, "Not enough data in stream in %s line %d.", file, line);
        return 0;
    }
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint8_t* fstream::readCountedBlock(const char* file, int line) {
    uint32_t n = readU32(file, line);
    if (n == 0) return nullptr;
    uint8_t* block = static_cast<uint8_t*>(fdkheap::allocate(n));
    if (!block) {
        reportError("ERROR", "fstream", 213, "Failed in %s line %d.", file, line);
        return nullptr;
    }
    // A block cut short is no block: the caller gets nothing rather than a half-filled buffer.
    if (!readExact(block, n)) {
        reportError("ERROR", "fstream", 351, "Not enough data in stream in %s line %d.", file, line);
        fdkheap::release(block);
        return nullptr;
    }
    return block;
}

bool fstream::writeStreamOut(streamOut& out) {
    uint32_t n = out.usedLength();
    return writeAll(out.resetAndStart(), n);
}

// ---- TCP

bool fstream::setTcpNoDelay(int32_t descriptor) {
    if (descriptor == -1) return false;
    if (!setIntOption(descriptor, IPPROTO_TCP, TCP_NODELAY, 1)) {
        internalError("fstream", 1159);
        return false;
    }
    return true;
}

bool fstream::takeNewSocket(int type, int reportLine) {
    int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (s < 0) {
        internalError("fstream", reportLine);
        return false;
    }
    isSocket = true;
    attach(s);
    return true;
}

namespace {

// Connects `s`, made non-blocking, waiting for the connection at most `waitMs` (-1: as long as the
// kernel tries) and never past the program's end: 0, or the error (ETIMEDOUT for the wait, ECANCELED for
// the end).
int connectWithin(int s, uint32_t address, uint16_t port, int waitMs) {
    fstream::setNonBlocking(s, true);
    sockaddr_in a = socketAddress(address, port);
    if (!platform::destinationAllowed(address)) return errno;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return 0;
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    int r = waitFor(s, POLLOUT, waitMs);
    if (r == 0) return ETIMEDOUT;
    if (r < 0) return errno;
    // Linux reports a refused connect as writable too: only SO_ERROR tells success.
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    return error;
}

} // namespace

bool fstream::connectTcp(uint32_t address, uint16_t port, bool quiet) {
    if (!takeNewSocket(SOCK_STREAM, 469)) return false;
    int error = connectWithin(fd, address, port, -1);
    setBlocking();
    if (error != 0) {
        char text[16];
        // The program's end cut the wait short: no error.
        if (!quiet && error != ECANCELED)
            reportError("ERROR", "fstream", 509, "Connection with %s:%d failed, errno %d.",
                        ipToTextA(text, address), int(port), error);
        return false;
    }
    if (!setTcpNoDelay(fd)) internalError("fstream", 484);
    return true;
}

bool fstream::connectTcpQuick(uint32_t address, uint16_t port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        internalError("fstream", 638);
        return false;
    }
    int error = connectWithin(s, address, port, quickConnectWaitMs);
    if (error != 0) {
        ::close(s);
        if (error == ECANCELED) return false;
        char text[16];
        printMessage("Connection with %s:%d failed, errno %d.", ipToTextA(text, address), int(port), error);
        return false;
    }
    isSocket = true;
    attach(s);
    setBlocking();
    if (!setTcpNoDelay(fd)) internalError("fstream", 666);
    return true;
}

void fstream::closeAfterFailure() {
    close();
}

bool fstream::sendAll(const void* data, uint32_t n) {
    if (fd == -1) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        // MSG_NOSIGNAL: a peer that went away is a failed send, never a signal that ends the program.
        // MSG_DONTWAIT: the connects leave their sockets blocking, and a blocking send would wait
        // for a peer that never reads far beyond the stall limit.
        ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            p += r;
            n -= uint32_t(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int w = waitFor(fd, POLLOUT, sendStallWaitMs);
            if (w > 0) continue;
            if (w < 0 && errno == ECANCELED) {
                closeAfterFailure();
                return false;
            }
            if (w == 0)
                printMessage("Close stalled TCP connection.");
            else
                printMessage("Close TCP connection while sending data. select() failed, errno %d.", errno);
        } else {
            printMessage("Close TCP connection while sending data, errno %d.", r < 0 ? errno : 0);
        }
        closeAfterFailure();
        return false;
    }
    return true;
}

bool fstream::recvExact(void* buffer, uint32_t n) {
    if (fd == -1) return false;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    bool retried = false;
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r > 0) {
            p += r;
            n -= uint32_t(r);
            continue;
        }
        if (r == 0 && !retried) {
            retried = true;
            if (!recvZeroLogged.exchange(true)) printMessage("recv() return 0. Call once more.");
            continue;
        }
        printMessage("Close TCP connection while receiving data (recv() return %d, errno %d).", int(r),
                     r < 0 ? errno : 0);
        closeChecked();
        return false;
    }
    return true;
}

bool fstream::recvU32(uint32_t& value) {
    uint8_t b[4];
    if (!recvExact(b, 4)) return false;
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

int32_t fstream::recvSome(void* buffer) {
    if (fd == -1) return -1;
    for (;;) {
        // The program's end cuts the wait short quietly.
        bool ready = waitToReceive(fd);
        if (!ready && errno == ECANCELED) {
            closeAfterFailure();
            errno = ECANCELED;
            return -1;
        }
        ssize_t r = ready ? ::recv(fd, buffer, recvSomeSize, MSG_DONTWAIT) : -1;
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            printMessage("Close TCP connection while receiving data, errno %d.", errno);
            closeAfterFailure();
            return -1;
        }
        return int32_t(r);
    }
}

bool fstream::listen(uint16_t port, int32_t backlog) {
    if (!takeNewSocket(SOCK_STREAM, 1278)) return false;
    // Windows lets a listener reuse a port that still has connections in TIME_WAIT; Linux needs this.
    setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    sockaddr_in a = socketAddress(htonl(INADDR_ANY), port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        internalError("fstream", 1298);
        return false;
    }
    if (::listen(fd, backlog) != 0) {
        internalError("fstream", 1299);
        return false;
    }
    return true;
}

bool fstream::setKeepAlive() {
    if (fd == -1) {
        internalError("fstream", 1307);
        return false;
    }
    // The first probe after 5 s of silence, then one a second: Linux counts whole seconds, so the
    // 500 ms interval becomes 1 s. Ten probes, as Windows sends.
    bool ok =
        setIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1) && setIntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, 5) &&
        setIntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, 1) && setIntOption(fd, IPPROTO_TCP, TCP_KEEPCNT, 10);
    if (!ok) {
        internalError("fstream", 1331);
        return false;
    }
    return true;
}

bool fstream::setLingerReset() {
    linger l = {1, 0};
    if (fd == -1 || !setOption(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l)) {
        internalError("fstream", 851);
        return false;
    }
    return true;
}

// ---- UDP

bool fstream::udpSocket() {
    if (fd != -1) return true;
    return takeNewSocket(SOCK_DGRAM, 1059);
}

bool fstream::udpSendTo(uint32_t address, uint16_t port, const void* data, uint32_t n, bool quiet) {
    if (!udpSocket()) {
        internalError("fstream", 1066);
        return false;
    }
    if (sendDatagram(fd, address, port, data, n)) return true;
    if (!quiet) {
        int error = errno;
        reportError("ERROR", "fstream", 1078, "errno %d", error);
        reportError("ERROR", "fstream", 1079, "peer 0x%08x, port %d, len %d, fd %d.", address, int(port),
                    int(n), fd);
    }
    return false;
}

bool fstream::broadcast(uint32_t interfaceAddress, uint32_t netmask, uint16_t port, const void* data,
                        uint32_t n) {
    if (!udpSocket()) {
        internalError("fstream", 1088);
        return false;
    }
    if (!setIntOption(fd, SOL_SOCKET, SO_BROADCAST, 1)) {
        internalError("fstream", 1093);
        return false;
    }
    if (!sendDatagram(fd, interfaceAddress | ~netmask, port, data, n)) {
        internalError("fstream", 1100);
        return false;
    }
    return true;
}

bool fstream::bindUdp(uint32_t address, uint16_t port, bool quietWhenHeld) {
    if (!udpSocket()) {
        internalError("fstream", 1106);
        return false;
    }
    sockaddr_in a = socketAddress(address, port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        int error = errno;
        if (!(quietWhenHeld && error == EADDRINUSE)) internalError("fstream", 1124);
        errno = error;
        return false;
    }
    return true;
}

// A failure leaves two reports, the setter's and the option's.
bool fstream::setStreamTimeout(int option, int reportLine, int optionLine) {
    if (fd == -1) return false;
    if (!setTimeout(fd, option, platform::waitSettingMs("FDK_TEST_SOCKET_WAIT_MS", socketTimeoutMs))) {
        internalError("fstream", reportLine);
        internalError("fstream", optionLine);
        return false;
    }
    return true;
}

bool fstream::setRecvTimeout() {
    return setStreamTimeout(SO_RCVTIMEO, 1143, 1211);
}

bool fstream::setSendTimeout() {
    return setStreamTimeout(SO_SNDTIMEO, 1204, 1218);
}

bool fstream::setRecvTimeoutPair(uint32_t first, uint32_t second) {
    if (!udpSocket()) {
        internalError("fstream", 1224);
        return false;
    }
    // Windows reads the first of the two 32-bit values as milliseconds and ignores the second.
    (void)second;
    if (!setTimeout(fd, SO_RCVTIMEO, first)) {
        internalError("fstream", 1229);
        return false;
    }
    return true;
}

bool fstream::setRecvBuffer(uint32_t minimum) {
    int size = 0;
    socklen_t length = sizeof size;
    if (fd == -1 || getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0) {
        printMessage("getsockopt() failed.");
        return true;
    }
    if (uint32_t(size) >= minimum) return true;
    if (!setIntOption(fd, SOL_SOCKET, SO_RCVBUF, int(minimum))) {
        internalError("fstream", 1178);
        return false;
    }
    return true;
}

int32_t udpReceive(uint8_t* buffer, uint32_t* sender) {
    if (!udpAnnounceStream.udpSocket()) {
        internalError("fstream", 1235);
        return -1;
    }
    sockaddr_in from = {};
    socklen_t size = sizeof from;
    ssize_t r;
    do {
        // MSG_TRUNC: the datagram's whole length, so that the caller sees one longer than the buffer.
        r = waitToReceive(udpAnnounceStream.fd)
                ? recvfrom(udpAnnounceStream.fd, buffer, udpDatagramSize, MSG_TRUNC | MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &size)
                : -1;
    } while (r < 0 && errno == EINTR);
    if (r > 0 && sender) *sender = from.sin_addr.s_addr;
    return int32_t(r);
}
