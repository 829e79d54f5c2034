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
#include <utility>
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

namespace {

// Makes the reader at `path`, whose name `lock` holds; on failure the name is let go.
mailslot* bindReader(const std::string& path, int lock, uint32_t maxMessage) {
    // Writers check their message against this before sending.
    std::string limit = std::to_string(maxMessage) + "\n";
    if (ftruncate(lock, 0) != 0 || pwrite(lock, limit.data(), limit.size(), 0) != ssize_t(limit.size())) {
        int error = errno;
        releaseNameLock(path, lock);
        errno = error;
        return nullptr;
    }
    unlink(path.c_str()); // left behind by a reader that crashed, or by the holder that handed it over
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

} // namespace

mailslot* mailslotCreate(const char* name, uint32_t maxMessage) {
    std::string path = slotPath(name);
    if (path.empty()) return nullptr;
    int lock = takeNameLock(path);
    if (lock < 0) {
        if (errno == EWOULDBLOCK) errno = EEXIST;
        return nullptr;
    }
    return bindReader(path, lock, maxMessage);
}

mailslot* mailslotTakeOver(const char* name, uint32_t maxMessage, ownedDescriptor nameHold) {
    std::string path = slotPath(name);
    if (path.empty() || !holdsNameLock(path, nameHold.get())) {
        int error = path.empty() ? errno : EPERM;
        nameHold.reset();
        errno = error;
        return nullptr;
    }
    return bindReader(path, nameHold.release(), maxMessage);
}

bool mailslotHoldHanded(const char* name, int nameHold) {
    std::string path = slotPath(name);
    return !path.empty() && holdsNameLock(path, nameHold);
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

// Room for the descriptors of one message.
constexpr size_t descriptorSpace = CMSG_SPACE(sizeof(int) * mailslotMaxDescriptors);

// Takes the next message at once. The descriptors that came with it go to `descriptors`, at most
// `maxCount` (their number to `count`); the rest, and all where none are wanted, are closed.
ssize_t receive(int socket, void* buffer, uint32_t size, ownedDescriptor* descriptors, int* count, int maxCount) {
    alignas(cmsghdr) char control[descriptorSpace];
    iovec part{buffer, size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = recvmsg(socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) return n;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        size_t received = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < received; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            ownedDescriptor owned(fd); // closed here unless wanted
            if (descriptors && *count < maxCount) descriptors[(*count)++] = std::move(owned);
        }
    }
    return n;
}

// The next message as mailslotRead gives it: taken into `buffer`, or with `take` false left queued.
int nextFor(mailslot* slot, bool take, void* buffer, uint32_t size, uint32_t timeoutMs, int stopFd,
            ownedDescriptor* descriptors = nullptr, int* count = nullptr, int maxCount = 0) {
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
        result = int(receive(slot->socket, buffer, size, descriptors, count, maxCount));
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

int mailslotReadWith(mailslot* slot, void* buffer, uint32_t size, ownedDescriptor* descriptors, int* count,
                     int maxCount) {
    *count = 0;
    for (int i = 0; i < maxCount; ++i)
        descriptors[i].reset();
    return nextFor(slot, true, buffer, size, 0, -1, descriptors, count, maxCount);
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

int mailslotNameHold(mailslot* slot) {
    return slot ? slot->lock : -1;
}

void mailslotHandOff(mailslot* slot) {
    if (!slot || slot->closed.exchange(true)) return;
    // Neither the lock file nor the socket's path is removed while the name is the receiver's, whose
    // reader takes the path's place. A receiver that went without it (its copy closed, or dropped with
    // the message unread) held nothing: then the name is freed as mailslotClose frees it.
    shutdown(slot->socket, SHUT_RDWR); // wakes a read waiting on another thread
    close(slot->lock);
    int lock = takeNameLock(slot->path);
    if (lock >= 0) {
        unlink(slot->path.c_str());
        releaseNameLock(slot->path, lock);
    }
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
    // The name's lock says so from the instant a holder has it: a copy handed the name holds it from the
    // word that came with it, and makes its reader only later. A holder of the build before takes only
    // the flock, which no look can test without taking it, against a copy taking the name just then:
    // its bound reader says so, found by a writer's connect, which takes nothing either.
    std::string path = slotPath(name);
    if (path.empty()) return false;
    if (nameLockHeld(path)) return true;
    int fd = connectToReader(path);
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

bool mailslotWriteWith(const char* name, const void* data, uint32_t length, const int* descriptors, int count) {
    if (count < 0 || count > mailslotMaxDescriptors || (count && !descriptors) || (length && !data)) {
        errno = EINVAL;
        return false;
    }
    // Opened as any writer opens its reader, with the maximum that reader announced.
    mailslotWriter* writer = mailslotOpen(name);
    if (!writer) return false;
    if (writer->maxMessage && length > writer->maxMessage) {
        mailslotCloseWriter(writer);
        errno = EMSGSIZE;
        return false;
    }
    alignas(cmsghdr) char control[descriptorSpace] = {};
    iovec part{const_cast<void*>(data), length};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (count > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * size_t(count));
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * size_t(count));
        std::memcpy(CMSG_DATA(c), descriptors, sizeof(int) * size_t(count));
    }
    ssize_t sent = sendmsg(writer->socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    int error = errno;
    mailslotCloseWriter(writer);
    if (sent == ssize_t(length)) return true;
    errno = sent >= 0 ? EIO : error == EAGAIN ? ETIMEDOUT : error;
    return false;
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

bool mailslotHeldBy(const char* name, int pid) {
    std::string path = slotPath(name);
    return !path.empty() && processHoldsNameLock(path, pid);
}

} // namespace platform
