#include "mailslot.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "datagramSend.h"
#include "localName.h"
#include "programEnd.h"
#include "testSettings.h"

struct platform::mailslot {
    int socket;
    int lock;
    uint32_t maxMessage;
    std::string path;
    std::atomic<bool> closed{false};
    std::atomic<bool> refusing{false};
    // The owner's reference plus one per read in progress; the last one frees the slot.
    std::atomic<int> references{1};
};

namespace platform {

namespace {

constexpr char windowsPrefix[] = "\\\\.\\mailslot\\";

// The socket's path for a mailslot name, or empty with errno as localSocketPath sets it.
std::string slotPath(const char* name) {
    return localSocketPath(name, windowsPrefix, "mailslot");
}

void release(mailslot* slot) {
    if (slot->references.fetch_sub(1) != 1) return;
    close(slot->socket);
    delete slot;
}

// The maximum a reader announced in its lock file; 0 when unknown.
uint32_t announcedMaximum(const std::string& path) {
    int fd = open((path + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[16] = {};
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    return n > 0 ? uint32_t(strtoul(text, nullptr, 10)) : 0;
}

} // namespace

mailslot* mailslotCreate(const char* name, uint32_t maxMessage) {
    std::string path = slotPath(name);
    if (path.empty()) return nullptr;
    int lock = takeNameLock(path);
    if (lock < 0) {
        if (errno == EWOULDBLOCK) errno = EEXIST;
        return nullptr;
    }
    // Writers check their message against this before sending.
    std::string limit = std::to_string(maxMessage) + "\n";
    if (ftruncate(lock, 0) != 0 || pwrite(lock, limit.data(), limit.size(), 0) != ssize_t(limit.size())) {
        int error = errno;
        releaseNameLock(path, lock);
        errno = error;
        return nullptr;
    }
    unlink(path.c_str()); // left behind by a reader that crashed
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = localSocketAddress(path);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        if (fd >= 0) close(fd);
        releaseNameLock(path, lock);
        errno = error;
        return nullptr;
    }
    mailslot* slot = new mailslot;
    slot->socket = fd;
    slot->lock = lock;
    slot->maxMessage = maxMessage;
    slot->path = path;
    return slot;
}

size_t mailslotNameExcess(const char* name) {
    return localNameExcess(name, windowsPrefix, "mailslot");
}

namespace {

// Waits up to `timeoutMs` for the next message its reader may see and gives its length, leaving it
// queued; -1 with errno as mailslotRead. The caller holds a reference to the slot.
int nextMessage(mailslot* slot, uint32_t timeoutMs, int stopFd) {
    // A deadline kept to the clock's own resolution: a wait that starts again (after a dropped message)
    // never ends before the time-out.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        uint32_t wait = INFINITE_WAIT;
        if (timeoutMs != INFINITE_WAIT) {
            int64_t left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            wait = left <= 0 ? 0 : uint32_t(std::min<int64_t>(left, 1 << 30));
        }
        pollfd p[2] = {{slot->socket, POLLIN, 0}, {stopFd, POLLIN, 0}};
        nfds_t watched = stopFd >= 0 ? 2 : 1;
        // A look that waits for nothing is no wait: it reads what is queued during the program's end too
        // (a console that gives way answers the requests queued behind the one it gives way to).
        int ready = wait == 0 ? poll(p, watched, 0) : pollUntilEnd(p, watched, wait);
        int error = 0;
        if (slot->closed)
            error = EBADF;
        else if (ready < 0)
            error = errno;
        else if (stopFd >= 0 && p[1].revents)
            error = ECANCELED;
        else if (ready == 0)
            error = ETIMEDOUT;
        if (error) {
            errno = error;
            return -1;
        }
        ssize_t length = recv(slot->socket, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (length < 0) {
            // A socket shut for reading polls readable for good: its queue empty, nothing more comes.
            if (errno == EAGAIN && slot->refusing) {
                errno = EPIPE;
                return -1;
            }
            if (errno == EAGAIN || errno == EINTR) continue;
            return -1;
        }
        if (size_t(length) > slot->maxMessage) {
            recv(slot->socket, nullptr, 0, MSG_DONTWAIT); // dropped: the reader never sees it
            continue;
        }
        return int(length);
    }
}

// The next message as mailslotRead gives it: taken into `buffer`, or with `take` false left queued.
int nextFor(mailslot* slot, bool take, void* buffer, uint32_t size, uint32_t timeoutMs, int stopFd) {
    if (!slot || slot->closed) {
        errno = EBADF;
        return -1;
    }
    slot->references.fetch_add(1);
    int result = nextMessage(slot, timeoutMs, stopFd);
    if (take && result > int(size)) {
        errno = EMSGSIZE;
        result = -1;
    } else if (take && result >= 0) {
        result = int(recv(slot->socket, buffer, size, MSG_DONTWAIT));
    }
    int error = errno;
    release(slot);
    errno = error;
    return result;
}

} // namespace

int mailslotPeek(mailslot* slot, uint32_t timeoutMs, int stopFd) {
    return nextFor(slot, false, nullptr, 0, timeoutMs, stopFd);
}

int mailslotRead(mailslot* slot, void* buffer, uint32_t size, uint32_t timeoutMs, int stopFd) {
    return nextFor(slot, true, buffer, size, timeoutMs, stopFd);
}

void mailslotRefuse(mailslot* slot) {
    if (!slot || slot->closed || slot->refusing.exchange(true)) return;
    unlink(slot->path.c_str()); // a writer's open finds nobody; the lock still keeps the name ours
    // A sender checks the reader's shutdown and queues its message under one lock of the reader: a
    // message is queued before this, or its send fails with EPIPE.
    shutdown(slot->socket, SHUT_RD);
}

void mailslotClose(mailslot* slot) {
    if (!slot || slot->closed.exchange(true)) return;
    unlink(slot->path.c_str());
    shutdown(slot->socket, SHUT_RDWR);       // wakes a read waiting on another thread
    releaseNameLock(slot->path, slot->lock); // the name is free from here on
    release(slot);
}

uint32_t mailslotSendWaitMs() {
    return waitSettingMs("FDK_TEST_MAILSLOT_SEND_WAIT_MS", 5000);
}

struct mailslotWriter {
    int socket;
    uint32_t maxMessage; // 0 when unknown
};

namespace {

// A datagram socket connected to the reader of the mailslot at `path`: -1 with errno when none is bound
// there (ECONNREFUSED, ENOENT) or the socket cannot be had; -1 with errno kept for an empty path (no
// path for the name, as slotPath told).
int connectToReader(const std::string& path) {
    if (path.empty()) return -1;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address = localSocketAddress(path);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

bool mailslotHeld(const char* name) {
    // A writer's connect finds a bound reader and takes nothing; a look at the lock file would hold the
    // lock for an instant, against a copy taking the name just then.
    int fd = connectToReader(slotPath(name));
    if (fd < 0) return false;
    close(fd);
    return true;
}

mailslotWriter* mailslotOpen(const char* name) {
    std::string path = slotPath(name);
    int fd = connectToReader(path);
    if (fd < 0) return nullptr;
    return new mailslotWriter{fd, announcedMaximum(path)};
}

int mailslotSendEach(mailslotWriter* const* writers, bool* sent, int count, const void* data, uint32_t length,
                     uint32_t waitMs) {
    if (count < 0 || (count && (!writers || !sent)) || (length && !data)) {
        errno = EINVAL;
        return 0;
    }
    // 0 while a writer still waits for room; then its errno, or -1 once it is sent.
    std::vector<int> outcome(size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        sent[i] = false;
        if (!writers[i])
            outcome[size_t(i)] = EINVAL;
        else if (writers[i]->maxMessage && length > writers[i]->maxMessage)
            outcome[size_t(i)] = EMSGSIZE;
    }
    // A reader's queue holds a handful of datagrams: a message waits for room there, as a mailslot
    // keeps every message for its reader, within a bound so that a reader that takes nothing does not
    // hold the writer for ever, and never past the program's end.
    std::vector<int> sockets(size_t(count), -1);
    for (int i = 0; i < count; ++i)
        if (writers[i]) sockets[size_t(i)] = writers[i]->socket;
    sendDatagrams(sockets.data(), outcome.data(), count, data, length, waitMs);
    int delivered = 0, error = 0;
    for (int i = 0; i < count; ++i) {
        sent[i] = outcome[size_t(i)] < 0;
        if (sent[i])
            ++delivered;
        else
            error = outcome[size_t(i)];
    }
    if (error) errno = error;
    return delivered;
}

bool mailslotSend(mailslotWriter* writer, const void* data, uint32_t length, uint32_t waitMs) {
    bool sent = false;
    return mailslotSendEach(&writer, &sent, 1, data, length, waitMs) == 1;
}

bool mailslotReaderMissing(int error) {
    return error == ENOENT || error == ECONNREFUSED || error == EPIPE || error == ENOTCONN;
}

void mailslotCloseWriter(mailslotWriter* writer) {
    if (!writer) return;
    close(writer->socket);
    delete writer;
}

bool mailslotWrite(const char* name, const void* data, uint32_t length, uint32_t waitMs) {
    mailslotWriter* writer = mailslotOpen(name);
    if (!writer) return false;
    bool sent = mailslotSend(writer, data, length, waitMs);
    int error = errno;
    mailslotCloseWriter(writer);
    errno = error;
    return sent;
}

} // namespace platform
