/*
 * Serves named message pipes over SOCK_SEQPACKET Unix sockets. The process-wide servers map,
 * guarded by serversMutex, holds for each socket path its listening socket, name lock, instance
 * count and held flag. Each instance of a path polls and accepts on that one shared listening
 * socket. The entry and socket go away when the count reaches zero while pipeServe does not hold
 * the name. Each instance has its own eventfd that pipeCancel signals to break waitReady in
 * pipeConnect and pipeRead, and pipeClose signals instanceFreed so that pipeWaitForFreeInstance
 * checks again.
 */
#include "namedPipe.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "clock.h"
#include "errnoResult.h"
#include "localName.h"
#include "programEnd.h"

struct platform::pipeInstance {
    std::string path;
    int listenFd = -1; // shared by the instances of the pipe
    int fd = -1;       // the connected client
    int wake = -1;     // an eventfd that cancels waits
};

struct platform::pipeClient {
    int fd = -1;
};

namespace platform {

namespace {

// The pipes this process serves, by socket path.
struct pipeServer {
    // Both are -1 until startServing succeeds.
    int listenFd = -1;
    int lockFd = -1;
    // The number of live pipeInstances for the path; pipeClose lowers it and stops serving at zero
    // unless held.
    uint32_t instances = 0;
    bool held = false; // by pipeServe: served with or without instances
};

std::mutex serversMutex;
// Signalled by pipeClose after an instance count drops; waited on together with serversMutex.
std::condition_variable instanceFreed;
std::map<std::string, pipeServer> servers;

constexpr char windowsPrefix[] = "\\\\.\\pipe\\";

std::string pipePath(const char* name) {
    return localSocketPath(name, windowsPrefix, "pipe");
}

// Starts serving the name: takes its lock and binds the listening socket. errno on failure.
bool startServing(const std::string& path, uint32_t maxInstances, pipeServer& server) {
    int lock = takeNameLock(path);
    if (lock < 0) {
        // Another process holding the name's lock is reported as EADDRINUSE.
        if (errno == EWOULDBLOCK) errno = EADDRINUSE;
        return false;
    }
    unlink(path.c_str()); // left behind by a server that crashed
    // Nonblocking, so an instance that loses a client to another instance gets EAGAIN from accept4
    // rather than blocking; poll does the waiting.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address = localSocketAddress(path);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, int(maxInstances)) != 0) {
        // errno is saved first because close, unlink and releaseNameLock may change it.
        int error = errno;
        if (fd >= 0) close(fd);
        unlink(path.c_str());
        releaseNameLock(path, lock);
        errno = error;
        return false;
    }
    server.listenFd = fd;
    server.lockFd = lock;
    return true;
}

// Stops serving the name: clients queued for an instance are refused from here on.
void stopServing(std::map<std::string, pipeServer>::iterator it) {
    // Callers hold serversMutex and call this only when no instance is left, since each instance
    // keeps a copy of listenFd.
    close(it->second.listenFd);
    unlink(it->first.c_str());
    releaseNameLock(it->first, it->second.lockFd); // the name is free from here on
    servers.erase(it);
}

// Starts serving the name unless this process serves it already.
pipeServer* served(const std::string& path, uint32_t maxInstances) {
    // operator[] inserts an entry with listenFd -1 for a new path. A failed start erases it again.
    pipeServer& server = servers[path];
    // An existing entry keeps the backlog it was started with; the maxInstances given now sizes
    // only a new one.
    if (server.listenFd >= 0) return &server;
    if (startServing(path, maxInstances, server)) return &server;
    int error = errno;
    servers.erase(path);
    errno = error;
    return nullptr;
}

// Waits for `fd` to be ready for `events` or for the instance's wake; false with errno EBADF when
// woken, or the poll's error.
bool waitReady(const pipeInstance* instance, int fd, short events) {
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {instance->wake, POLLIN, 0}};
        int ready = poll(p, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        // The wake is checked first, so a cancel wins even when fd is ready too. The eventfd
        // counter is never read, so after one pipeCancel every later wait on the instance fails as
        // well.
        if (p[1].revents) {
            errno = EBADF;
            return false;
        }
        // Any revents, POLLHUP and POLLERR included, count as ready, so the call that follows
        // reports the error.
        if (p[0].revents) return true;
    }
}

} // namespace

size_t pipeNameExcess(const char* name) {
    return localNameExcess(name, windowsPrefix, "pipe");
}

bool pipeServe(const char* name, uint32_t maxInstances) {
    std::string path = pipePath(name);
    if (path.empty()) return false; // errno as localSocketPath set it
    if (maxInstances == 0) {
        errno = EINVAL;
        return false;
    }
    // The lock covers both the lookup and the start, so two threads cannot both bind the path.
    std::lock_guard<std::mutex> guard(serversMutex);
    pipeServer* server = served(path, maxInstances);
    if (server) server->held = true;
    return server != nullptr;
}

void pipeStopServing(const char* name) {
    std::string path = pipePath(name);
    std::lock_guard<std::mutex> guard(serversMutex);
    auto it = servers.find(path);
    if (it == servers.end()) return;
    it->second.held = false;
    if (it->second.instances == 0) stopServing(it);
}

pipeInstance* pipeCreateInstance(const char* name, uint32_t maxInstances) {
    std::string path = pipePath(name);
    if (path.empty() || maxInstances == 0) return refused<pipeInstance>(path.empty() ? errno : EINVAL);
    // Made before the lock is taken and closed again on each failure path below.
    int wake = eventfd(0, EFD_CLOEXEC);
    if (wake < 0) return nullptr;
    std::lock_guard<std::mutex> guard(serversMutex);
    auto it = servers.find(path);
    // The limit is checked against the instances this process already has; a path without an entry
    // is started by served.
    if (it != servers.end() && it->second.instances >= maxInstances) {
        close(wake);
        return refused<pipeInstance>(EBUSY);
    }
    pipeServer* server = served(path, maxInstances);
    if (!server) {
        int error = errno;
        close(wake);
        return refused<pipeInstance>(error);
    }
    ++server->instances;
    auto* instance = new pipeInstance;
    instance->path = path;
    // Stays valid while this instance keeps the count, and so the server entry, alive.
    instance->listenFd = server->listenFd;
    instance->wake = wake;
    return instance;
}

bool pipeConnect(pipeInstance* instance) {
    if (!instance || instance->fd >= 0) {
        errno = instance ? EISCONN : EBADF;
        return false;
    }
    for (;;) {
        if (!waitReady(instance, instance->listenFd, POLLIN)) return false;
        // All the instances poll the same listening socket, so several may wake for one client.
        // The ones that lose get EAGAIN and wait again. ECONNABORTED means the client left before
        // it was taken.
        int fd = accept4(instance->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            instance->fd = fd;
            return true;
        }
        if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) return false;
    }
}

int pipeRead(pipeInstance* instance, void* buffer, uint32_t size) {
    if (!instance || instance->fd < 0) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        if (!waitReady(instance, instance->fd, POLLIN)) return -1;
        // MSG_TRUNC makes recv return the message's whole length even when only size bytes fit, so
        // n > size shows an overlong message whose rest is dropped. MSG_DONTWAIT lets an EAGAIN
        // send the loop back to waiting rather than blocking.
        ssize_t n = recv(instance->fd, buffer, size, MSG_TRUNC | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n < 0) return -1;
        if (n == 0) {
            errno = EPIPE;
            return -1;
        }
        if (size_t(n) > size) {
            errno = EMSGSIZE;
            return -1;
        }
        return int(n);
    }
}

void pipeCancel(pipeInstance* instance) {
    if (!instance) return;
    uint64_t one = 1;
    // Adding 1 makes the eventfd readable, which waitReady takes as the cancel.
    if (write(instance->wake, &one, sizeof one) < 0) {
        // A counter that is full wakes its waiters all the same.
    }
}

void pipeClose(pipeInstance* instance) {
    if (!instance) return;
    if (instance->fd >= 0) close(instance->fd);
    close(instance->wake);
    {
        std::lock_guard<std::mutex> guard(serversMutex);
        auto it = servers.find(instance->path);
        // The decrement and the stop happen under one lock. So pipeCreateInstance sees either the
        // old count or no entry, and in the second case starts afresh.
        if (it != servers.end() && --it->second.instances == 0 && !it->second.held) stopServing(it);
    }
    // Notified after the lock is let go; each waiter checks its predicate again under the lock.
    instanceFreed.notify_all();
    delete instance;
}

bool pipeWaitForFreeInstance(const char* name, uint32_t maxInstances, uint32_t timeoutMs) {
    std::string path = pipePath(name);
    if (path.empty()) return false;
    std::unique_lock<std::mutex> lock(serversMutex);
    // A path with no entry counts as free. The predicate is checked before the first wait, so an
    // instance already free returns true at once, even with timeoutMs 0.
    return instanceFreed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        auto it = servers.find(path);
        return it == servers.end() || it->second.instances < maxInstances;
    });
}

pipeClient* pipeOpen(const char* name, uint32_t timeoutMs) {
    std::string path = pipePath(name);
    if (path.empty()) return refused<pipeClient>(errno);
    sockaddr_un address = localSocketAddress(path);
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Nonblocking, so a full backlog fails at once with EAGAIN instead of holding connect.
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return nullptr;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // Back to blocking once connected; pipeWrite still asks for a nonblocking send on each
            // call.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            auto* client = new pipeClient;
            client->fd = fd;
            return client;
        }
        int error = errno;
        close(fd);
        if (error != EAGAIN) return refused<pipeClient>(error);
        // The server's queue is full: every instance is busy and others wait already.
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs))
            return refused<pipeClient>(ETIMEDOUT);
        // pauseUntilEnd's false return is reported as ECANCELED.
        if (!pauseUntilEnd(10)) return refused<pipeClient>(ECANCELED);
    }
}

bool pipeWrite(pipeClient* client, const void* data, uint32_t length) {
    if (!client) return false;
    for (;;) {
        // MSG_NOSIGNAL makes a closed server give EPIPE rather than SIGPIPE. Only a send of the
        // whole length counts as success.
        ssize_t n = send(client->fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n >= 0 || errno != EAGAIN) return n == ssize_t(length);
        // A server that takes nothing holds the writer until it does, or until the program's end.
        pollfd p{client->fd, POLLOUT, 0};
        if (pollUntilEnd(&p, 1, INFINITE_WAIT) < 0) return false;
    }
}

bool pipeServerClosed(pipeClient* client, uint32_t timeoutMs) {
    if (!client) return true;
    pollfd p{client->fd, POLLIN, 0};
    int ready = pollUntilEnd(&p, 1, timeoutMs);
    // Any readiness reads as closed; a time-out (0) or a failed poll reads as still open.
    return ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLIN));
}

void pipeClientClose(pipeClient* client) {
    if (!client) return;
    close(client->fd);
    delete client;
}

} // namespace platform
