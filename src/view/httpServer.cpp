#include "httpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <thread>
#include <vector>

#include "webSocketFrames.h"

namespace view {

namespace {

using steadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kHeadTime = 10s;     // for a whole request head, from the connection's start
constexpr auto kAnswerTime = 10s;   // for the peer to take an answer
constexpr auto kLingerTime = 2s;    // what the peer sends after its answer is read and dropped meanwhile
constexpr size_t kMaxWaiting = 256; // connections the reading thread holds; the oldest gives way
// Taken a turn at a time, so that a flood of connections cannot push out one whose head is there.
constexpr int kAcceptsATurn = 32;
constexpr size_t kMostDropped = 65536; // read after an answer before the connection is closed anyway
constexpr size_t kRequestThreads = 4;
constexpr size_t kMaxQueued = 256; // requests waiting for a request thread
constexpr size_t kMaxWebSockets = 256;
constexpr int kSendTimeoutSeconds = 10;
constexpr int kIdleMs = 60000; // a ping after this long without a frame from the page; closed after two
constexpr size_t kMaxMessage = 1 << 20; // no action is that long

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// A connection handed to a thread: blocking, and a send that the peer does not take in time fails.
void toBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    timeval limit{kSendTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool hasToken(const char* list, std::string_view token) {
    if (!list) return false;
    std::string_view rest = list;
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (item.size() == token.size() && strncasecmp(item.data(), token.data(), token.size()) == 0)
            return true;
    }
    return false;
}

std::string plainAnswer(int status, const char* reason) {
    return httpResponse(status, reason, "Content-Type: text/plain; charset=utf-8\r\n", reason);
}

} // namespace

// ---- a page's WebSocket ----

webSocketPeer::~webSocketPeer() {
    ::close(fd_);
}

bool webSocketPeer::send(std::string_view text) {
    return sendFrame(wsText, text);
}

bool webSocketPeer::sendFrame(uint8_t opcode, std::string_view payload) {
    std::string frame = webSocketFrameBytes(opcode, payload);
    std::lock_guard<std::mutex> g(sending_);
    if (!open_) return false;
    if (sendAll(fd_, frame)) return true;
    close();
    return false;
}

void webSocketPeer::close() {
    open_ = false;
    ::shutdown(fd_, SHUT_RDWR);
}

std::string httpResponse(int status, const char* reason, std::string_view headers, std::string_view body) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    out += headers;
    out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

// ---- the server ----

struct httpServer::impl {
    handlers h;
    int listener = -1;
    int wake = -1;   // an eventfd: the reading thread has something to look at
    int poller = -1; // the reading thread's epoll
    uint16_t port = 0;
    std::atomic<bool> stopping{false};
    std::thread reader;

    // The connections the reading thread holds (its own).
    struct waiting {
        enum phaseKind { head, serving, answering, lingering } phase = head;
        steadyClock::time_point since, deadline;
        std::string in, out;
        size_t sent = 0;    // of `out`
        size_t dropped = 0; // read and dropped after the answer
    };
    std::map<int, waiting> held;
    bool listening = true;
    steadyClock::time_point listenAgain;

    // Requests for the request threads, and their answers back to the reading thread.
    std::mutex jobsMutex;
    std::condition_variable jobsWake;
    std::deque<std::pair<int, httpRequest>> jobs;
    std::vector<std::pair<int, std::string>> answers;
    std::vector<std::thread> workers;

    // The WebSockets, each with its thread; `ended` are those whose thread is done.
    struct socketThread {
        std::shared_ptr<webSocketPeer> peer;
        std::thread thread;
    };
    std::mutex socketsMutex;
    std::map<uint64_t, socketThread> sockets;
    std::vector<uint64_t> ended;
    uint64_t nextSocket = 0;

    void signal() {
        uint64_t one = 1;
        ssize_t n = ::write(wake, &one, sizeof one);
        (void)n;
    }

    // ---- the reading thread ----
    void watch(int fd, uint32_t events, int op = EPOLL_CTL_MOD) {
        epoll_event e{};
        e.events = events;
        e.data.fd = fd;
        epoll_ctl(poller, op, fd, &e);
    }

    void drop(int fd) {
        epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        held.erase(fd);
    }

    // The oldest connection the reading thread holds (not one a request thread works on) gives way.
    bool dropOldest() {
        auto oldest = held.end();
        for (auto it = held.begin(); it != held.end(); ++it)
            if (it->second.phase != waiting::serving &&
                (oldest == held.end() || it->second.since < oldest->second.since))
                oldest = it;
        if (oldest == held.end()) return false;
        drop(oldest->first);
        return true;
    }

    void acceptSome() {
        for (int turn = 0; turn < kAcceptsATurn; ++turn) {
            int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if ((errno == EMFILE || errno == ENFILE) && dropOldest()) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    // Out of descriptors with nothing to give way: listen again shortly.
                    epoll_ctl(poller, EPOLL_CTL_DEL, listener, nullptr);
                    listening = false;
                    listenAgain = steadyClock::now() + 100ms;
                }
                return;
            }
            if (held.size() >= kMaxWaiting) dropOldest();
            waiting& w = held[fd];
            w.since = steadyClock::now();
            w.deadline = w.since + kHeadTime;
            watch(fd, EPOLLIN, EPOLL_CTL_ADD);
        }
    }

    void answer(int fd, std::string response) {
        waiting& w = held[fd];
        bool watched = w.phase != waiting::serving;
        w.phase = waiting::answering;
        w.out = std::move(response);
        w.sent = 0;
        w.in.clear();
        w.deadline = steadyClock::now() + kAnswerTime;
        watch(fd, EPOLLOUT, watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD);
        writeSome(fd, w);
    }

    void writeSome(int fd, waiting& w) {
        while (w.sent < w.out.size()) {
            ssize_t n = ::send(fd, w.out.data() + w.sent, w.out.size() - w.sent, MSG_NOSIGNAL);
            if (n > 0) {
                w.sent += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            drop(fd);
            return;
        }
        // All sent: what the peer still sends is read and dropped until it closes, so that closing does
        // not reset the connection before the peer has read the answer.
        ::shutdown(fd, SHUT_WR);
        w.phase = waiting::lingering;
        w.out.clear();
        w.deadline = steadyClock::now() + kLingerTime;
        watch(fd, EPOLLIN);
    }

    void readSome(int fd, waiting& w) {
        char buffer[4096];
        for (;;) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n <= 0) {
                drop(fd);
                return;
            }
            if (w.phase == waiting::lingering) {
                w.dropped += size_t(n);
                if (w.dropped >= kMostDropped) {
                    drop(fd);
                    return;
                }
                continue;
            }
            w.in.append(buffer, size_t(n));
            size_t length = requestHeadLength(w.in);
            if (length) {
                headRead(fd, w, length);
                return;
            }
            if (w.in.size() >= maxRequestHead) {
                answer(fd, plainAnswer(431, "Request Header Fields Too Large"));
                return;
            }
        }
    }

    void headRead(int fd, waiting& w, size_t length) {
        httpRequest request;
        if (!parseRequestHead(std::string_view(w.in).substr(0, length), request)) {
            answer(fd, plainAnswer(400, "Bad Request"));
            return;
        }
        decision r = h.route(request);
        if (r.kind == routeKind::answer) {
            answer(fd, std::move(r.response));
            return;
        }
        if (r.kind == routeKind::serve) {
            std::lock_guard<std::mutex> g(jobsMutex);
            if (jobs.size() >= kMaxQueued) {
                answer(fd, plainAnswer(503, "Service Unavailable"));
                return;
            }
            // Not watched while a request thread works on it: it is answered once the answer is there.
            w.phase = waiting::serving;
            epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
            jobs.emplace_back(fd, std::move(request));
            jobsWake.notify_one();
            return;
        }
        std::string key =
            webSocketAccept(request.header("Sec-WebSocket-Key") ? request.header("Sec-WebSocket-Key") : "");
        const char* version = request.header("Sec-WebSocket-Version");
        if (request.method != "GET" || key.empty() || !version || std::string_view(version) != "13" ||
            !hasToken(request.header("Upgrade"), "websocket") ||
            !hasToken(request.header("Connection"), "upgrade")) {
            answer(fd, plainAnswer(400, "Bad Request"));
            return;
        }
        std::string early = w.in.substr(length);
        std::lock_guard<std::mutex> g(socketsMutex);
        reapLocked();
        if (sockets.size() >= kMaxWebSockets) {
            answer(fd, plainAnswer(503, "Service Unavailable"));
            return;
        }
        epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
        held.erase(fd);
        toBlocking(fd);
        uint64_t id = ++nextSocket;
        socketThread& s = sockets[id];
        s.peer = std::make_shared<webSocketPeer>(fd);
        s.thread = std::thread([this, id, peer = s.peer, fd, key, early]() mutable {
            runWebSocket(peer, fd, key, std::move(early));
            std::lock_guard<std::mutex> done(socketsMutex);
            ended.push_back(id);
        });
    }

    // Threads of WebSockets that ended are joined (the caller holds socketsMutex; they no longer take it).
    void reapLocked() {
        for (uint64_t id : ended) {
            auto it = sockets.find(id);
            if (it == sockets.end()) continue;
            // The thread has left everything but its own end.
            it->second.thread.join();
            sockets.erase(it);
        }
        ended.clear();
    }

    void takeAnswers() {
        std::vector<std::pair<int, std::string>> ready;
        {
            std::lock_guard<std::mutex> g(jobsMutex);
            ready.swap(answers);
        }
        for (auto& [fd, response] : ready)
            if (held.count(fd)) answer(fd, std::move(response));
    }

    void expire() {
        auto now = steadyClock::now();
        std::vector<int> late;
        for (auto& [fd, w] : held)
            if (w.phase != waiting::serving && w.deadline <= now) late.push_back(fd);
        for (int fd : late)
            drop(fd);
        if (!listening && listenAgain <= now) {
            watch(listener, EPOLLIN, EPOLL_CTL_ADD);
            listening = true;
        }
    }

    int nextTimeoutMs() {
        auto now = steadyClock::now();
        auto next = now + 1s;
        for (auto& [fd, w] : held)
            if (w.phase != waiting::serving && w.deadline < next) next = w.deadline;
        if (!listening && listenAgain < next) next = listenAgain;
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
    }

    void readLoop() {
        epoll_event events[64];
        while (!stopping) {
            int n = epoll_wait(poller, events, 64, nextTimeoutMs());
            for (int i = 0; i < n; ++i) {
                int fd = events[i].data.fd;
                if (fd == wake) {
                    uint64_t count;
                    ssize_t r = ::read(wake, &count, sizeof count);
                    (void)r;
                    takeAnswers();
                    continue;
                }
                if (fd == listener) {
                    acceptSome();
                    continue;
                }
                auto it = held.find(fd);
                if (it == held.end()) continue;
                if (it->second.phase == waiting::answering)
                    writeSome(fd, it->second);
                else if (it->second.phase != waiting::serving)
                    readSome(fd, it->second);
            }
            expire();
            std::lock_guard<std::mutex> g(socketsMutex);
            reapLocked();
        }
        for (auto& [fd, w] : held)
            ::close(fd);
        held.clear();
    }

    // ---- the request threads ----
    void workLoop() {
        for (;;) {
            std::pair<int, httpRequest> job;
            {
                std::unique_lock<std::mutex> g(jobsMutex);
                jobsWake.wait(g, [&] { return stopping || !jobs.empty(); });
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            std::string response = h.serve(job.second);
            {
                std::lock_guard<std::mutex> g(jobsMutex);
                answers.emplace_back(job.first, std::move(response));
            }
            signal();
        }
    }

    // ---- a WebSocket's thread ----
    void runWebSocket(const std::shared_ptr<webSocketPeer>& peer, int fd, const std::string& key,
                      std::string in) {
        std::string accept =
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            key + "\r\n\r\n";
        if (!sendAll(fd, accept)) {
            peer->close();
            return;
        }
        h.opened(peer);
        std::string message;
        uint8_t messageOpcode = 0; // of the message being assembled; 0: none
        int idle = 0;
        char buffer[16384];
        bool open = true;
        while (open && !stopping) {
            // Whole frames first, then more bytes.
            webSocketFrame frame;
            long used = takeWebSocketFrame(in, kMaxMessage, frame);
            if (used < 0) break;
            if (used > 0) {
                in.erase(0, size_t(used));
                idle = 0;
                switch (frame.opcode) {
                case wsPing:
                    peer->sendFrame(wsPong, frame.payload);
                    continue;
                case wsPong:
                    continue;
                case wsClose:
                    peer->sendFrame(wsClose, frame.payload.substr(0, 2));
                    open = false;
                    continue;
                case wsContinuation:
                    if (!messageOpcode) open = false;
                    break;
                default:
                    if (messageOpcode) open = false; // a new message inside another
                    messageOpcode = frame.opcode;
                    break;
                }
                if (!open) break;
                if (message.size() + frame.payload.size() > kMaxMessage) break;
                message += frame.payload;
                if (!frame.fin) continue;
                if (!stopping) h.message(peer, message, messageOpcode == wsText);
                message.clear();
                messageOpcode = 0;
                continue;
            }
            pollfd p{fd, POLLIN, 0};
            int ready = ::poll(&p, 1, kIdleMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                if (++idle >= 2 || !peer->sendFrame(wsPing, {})) break;
                continue;
            }
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            in.append(buffer, size_t(n));
        }
        peer->close();
        h.closed(peer);
    }
};

httpServer::httpServer() : impl_(std::make_unique<impl>()) {}

httpServer::~httpServer() {
    stop();
}

bool httpServer::listen(uint16_t port, std::string* error) {
    impl& s = *impl_;
    if (s.listener >= 0) return true;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        for (int* fd : {&s.listener, &s.wake, &s.poller})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        return false;
    };
    s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s.listener < 0) return fail(std::string("no socket: ") + std::strerror(errno));
    int on = 1;
    setsockopt(s.listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string where = "127.0.0.1:" + std::to_string(port);
    if (::bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail("cannot listen on " + where + ": " + std::strerror(errno));
    if (::listen(s.listener, SOMAXCONN) != 0)
        return fail("cannot listen on " + where + ": " + std::strerror(errno));
    socklen_t length = sizeof address;
    getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &length);
    s.port = ntohs(address.sin_port);
    s.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s.poller = epoll_create1(EPOLL_CLOEXEC);
    if (s.wake < 0 || s.poller < 0) return fail(std::string("no event descriptors: ") + std::strerror(errno));
    s.watch(s.listener, EPOLLIN, EPOLL_CTL_ADD);
    s.watch(s.wake, EPOLLIN, EPOLL_CTL_ADD);
    return true;
}

void httpServer::run(handlers h) {
    impl& s = *impl_;
    if (s.listener < 0 || s.reader.joinable()) return;
    s.h = std::move(h);
    s.listening = true;
    s.stopping = false;
    s.reader = std::thread([&s] { s.readLoop(); });
    for (size_t i = 0; i < kRequestThreads; ++i)
        s.workers.emplace_back([&s] { s.workLoop(); });
}

void httpServer::stop() {
    impl& s = *impl_;
    if (s.listener < 0) return;
    s.stopping = true;
    s.signal();
    if (s.reader.joinable()) s.reader.join();
    {
        std::lock_guard<std::mutex> g(s.jobsMutex);
        s.jobsWake.notify_all();
    }
    for (std::thread& t : s.workers)
        t.join();
    s.workers.clear();
    s.jobs.clear();
    s.answers.clear();
    // The WebSockets end once their connections do (a handler running meanwhile is waited for).
    std::map<uint64_t, impl::socketThread> sockets;
    {
        std::lock_guard<std::mutex> g(s.socketsMutex);
        sockets.swap(s.sockets);
        s.ended.clear();
    }
    for (auto& [id, t] : sockets)
        t.peer->close();
    for (auto& [id, t] : sockets)
        t.thread.join();
    for (int* fd : {&s.listener, &s.wake, &s.poller}) {
        ::close(*fd);
        *fd = -1;
    }
}

uint16_t httpServer::port() const {
    return impl_->port;
}

} // namespace view
