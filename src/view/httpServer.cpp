#include "httpServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "descriptorLimit.h"
#include "loopbackPeers.h"
#include "requestHeadReader.h"

namespace view {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using errorCode = boost::system::error_code;
using steadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kAnswerTime = 10s;         // for the peer to take an answer
constexpr auto kLingerTime = 2s;          // what the peer sends after a closing answer is read and dropped
constexpr size_t kMostDropped = 65536;    // read after a closing answer before the connection is closed anyway
constexpr auto kSweepEvery = 250ms;       // how often waiting connections past their deadline are closed
constexpr auto kAcceptAgain = 100ms;      // after running out of descriptors with nothing to give way
constexpr size_t kMostWaiting = 65536;    // waiting connections, whatever the descriptor limit
constexpr rlim_t kDescriptorReserve = 1024; // descriptors kept for the rest of the program
constexpr size_t kHeadRead = 4096;          // read at a time while a head comes
constexpr size_t kRequestThreads = 4;
constexpr size_t kMaxQueued = 256; // requests waiting for a request thread
constexpr size_t kMaxPages = 256;
constexpr size_t kMaxMessage = 1 << 20; // no action is that long
// What a message queued to a page holds besides its text (its place in the queue, its shared string's
// block, the task that queues it): a flood of tiny messages is bounded by what it costs.
constexpr size_t kMessageCost = 128;
constexpr int kFreePortTries = 8; // a free port of 127.0.0.1 may be held on ::1 by another program

errorCode lastError() {
    return errorCode(errno, asio::error::get_system_category());
}

// The acceptor listening at `at`, IPv6 on its own address only. Its socket, like every connection's,
// is close-on-exec from the start: no program the console starts holds the view's port or a page.
errorCode listenAt(tcp::acceptor& acceptor, const tcp::endpoint& at) {
    errorCode ec;
    int fd = ::socket(at.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return lastError();
    acceptor.assign(at.protocol(), fd, ec);
    if (ec) ::close(fd);
    if (!ec) acceptor.non_blocking(true, ec);
    if (!ec && at.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(at, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        errorCode ignored;
        acceptor.close(ignored);
    }
    return ec;
}

using request = http::request<http::empty_body>;

// The process's descriptor limit raised as far as it may go (programs the console starts keep the one
// before); the waiting connections it leaves room for.
size_t raiseDescriptorLimit() {
    rlim_t limit = platform::raiseDescriptorLimit();
    if (limit == RLIM_INFINITY || limit > kMostWaiting + kDescriptorReserve) return kMostWaiting;
    return limit > kDescriptorReserve + 256 ? size_t(limit - kDescriptorReserve) : 256;
}

// A page's connection. What arrived behind its upgrade request, read along with that request's head,
// is the start of its WebSocket data and is handed to the WebSocket first.
class earlyStream {
  public:
    using executor_type = beast::tcp_stream::executor_type;

    earlyStream(beast::tcp_stream next, std::string early) : next_(std::move(next)), early_(std::move(early)) {}
    executor_type get_executor() noexcept { return next_.get_executor(); }
    beast::tcp_stream& next_layer() noexcept { return next_; }
    const beast::tcp_stream& next_layer() const noexcept { return next_; }

    template <class Buffers, class Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler) {
        if (taken_ == early_.size()) return next_.async_read_some(buffers, std::forward<Handler>(handler));
        size_t n = asio::buffer_copy(buffers, asio::buffer(early_) + taken_);
        taken_ += n;
        asio::post(get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), errorCode{}, n));
    }
    template <class Buffers, class Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler) {
        next_.async_write_some(buffers, std::forward<Handler>(handler));
    }

  private:
    beast::tcp_stream next_;
    std::string early_;
    size_t taken_ = 0;
};

// Closing a page's WebSocket closes its connection as it would without the early bytes.
template <class Handler>
void async_teardown(beast::role_type role, earlyStream& stream, Handler&& handler) {
    using websocket::async_teardown;
    async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

httpHead headOf(const request& r) {
    httpHead h;
    h.method = std::string(r.method_string());
    h.target = std::string(r.target());
    h.version = r.version();
    for (auto it = r.find(http::field::host); it != r.end() && it->name() == http::field::host; ++it)
        h.hosts.emplace_back(it->value());
    auto text = [&](http::field f) -> std::optional<std::string> {
        auto range = r.equal_range(f);
        if (range.first == range.second) return std::nullopt;
        std::string joined;
        for (auto it = range.first; it != range.second; ++it)
            joined += (joined.empty() ? "" : ", ") + std::string(it->value());
        return joined;
    };
    h.origin = text(http::field::origin);
    h.upgrade = text(http::field::upgrade);
    h.protocols = text(http::field::sec_websocket_protocol);
    h.key = text(http::field::sec_websocket_key);
    return h;
}

std::shared_ptr<http::response<http::string_body>> responseOf(httpAnswer a, unsigned version, bool keepAlive) {
    auto res = std::make_shared<http::response<http::string_body>>(http::int_to_status(unsigned(a.status)),
                                                                   version < 11 ? 10 : 11);
    for (auto& [name, value] : a.headers)
        res->insert(name, value);
    res->body() = std::move(a.body);
    res->keep_alive(keepAlive);
    res->prepare_payload();
    return res;
}

const char* reasonOf(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

} // namespace

std::vector<std::pair<std::string, std::string>> answerHeaders(const char* type) {
    return {{"Content-Type", type},
            {"Cache-Control", "no-store"},
            {"X-Content-Type-Options", "nosniff"},
            {"X-Frame-Options", "DENY"},
            {"Referrer-Policy", "no-referrer"}};
}

httpAnswer statusAnswer(int status) {
    return {status, answerHeaders("text/plain; charset=utf-8"), reasonOf(status)};
}

struct httpServer::impl {
    httpServerOptions options;
    size_t maxWaiting = 256;
    handlers h;
    asio::io_context io{1};
    // The port on both loopback addresses, each with its own pause after running out of descriptors.
    tcp::acceptor acceptor{io};  // 127.0.0.1
    tcp::acceptor acceptor6{io}; // ::1
    asio::steady_timer sweeper{io};
    asio::steady_timer acceptPause{io};
    asio::steady_timer acceptPause6{io};
    asio::steady_timer endTimer{io}; // until the pages told that the console ended have closed
    size_t endsLeft = 0;             // of those, the pages still to close
    loopbackPeers peers;
    uint16_t port = 0;
    std::atomic<bool> stopping{false};
    std::string endReason = "ended"; // the reason of closeEnded, set by stop() before `stopping`
    std::thread ioThread;

    struct connection;
    struct page;

    // ---- the server's thread's own ----
    // Connections waiting for their request's first byte, in the order they began to wait.
    struct idleEntry {
        steadyClock::time_point deadline;
        std::weak_ptr<connection> c;
    };
    std::map<uint64_t, idleEntry> idle;
    uint64_t idleCount = 0;
    size_t waiting = 0; // waiting for a request: idle, or its head arriving
    std::map<connection*, std::weak_ptr<connection>> connections;
    std::map<uint64_t, std::weak_ptr<page>> handshakes; // pages whose answer to the upgrade is being written

    // ---- the request threads ----
    std::mutex jobsMutex;
    std::condition_variable jobsWake;
    std::deque<std::pair<std::shared_ptr<connection>, httpHead>> jobs;
    std::vector<std::thread> workers;

    // ---- the pages ----
    std::mutex pagesMutex;
    std::map<uint64_t, std::shared_ptr<page>> pages;
    std::vector<std::shared_ptr<page>> endedPages; // their threads have done everything but end
    uint64_t pageCount = 0;

    // An HTTP connection: waits for a request, reads its head, answers, and waits again or closes.
    struct connection : std::enable_shared_from_this<connection> {
        impl& s;
        beast::tcp_stream stream;
        beast::flat_buffer buffer; // what has come and is not yet taken: the bytes behind a head
        std::optional<requestHeadReader> reader;
        std::optional<http::request_parser<http::empty_body>> parser;
        steadyClock::time_point deadline;
        uint64_t idleKey = 0;
        bool isWaiting = false;
        bool keepAlive = false; // of the request being answered
        bool ended = false;
        char dropped[4096];
        size_t droppedBytes = 0;

        connection(impl& server, tcp::socket socket) : s(server), stream(std::move(socket)) {}

        void start() {
            s.connections[this] = weak_from_this();
            deadline = steadyClock::now() + s.options.headTime;
            awaitRequest();
        }

        void setWaiting(bool on) {
            if (on == isWaiting) return;
            isWaiting = on;
            on ? ++s.waiting : --s.waiting;
        }
        void leaveIdle() {
            if (idleKey) s.idle.erase(idleKey);
            idleKey = 0;
        }

        // Until its first byte comes, a connection holds nothing but its socket and gives way first.
        void awaitRequest() {
            setWaiting(true);
            if (buffer.size()) {
                readHead();
                return;
            }
            idleKey = ++s.idleCount;
            s.idle[idleKey] = {deadline, weak_from_this()};
            stream.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](errorCode ec) {
                self->leaveIdle();
                if (ec || self->ended) return self->end();
                self->readHead();
            });
        }

        // The head is read as it comes, its Cookie fields dropped (requestHeadReader), and what is left
        // parsed once whole; what arrived behind it stays in the buffer.
        void readHead() {
            reader.emplace(maxRequestHead);
            stream.expires_at(deadline);
            takeHead();
        }

        void takeHead() {
            buffer.consume(reader->take({static_cast<const char*>(buffer.data().data()), buffer.size()}));
            if (reader->state() != requestHeadReader::status::reading) return headRead({});
            stream.async_read_some(buffer.prepare(kHeadRead),
                                   [self = shared_from_this()](errorCode ec, size_t n) {
                                       self->buffer.commit(n);
                                       if (ec) return self->headRead(ec);
                                       self->takeHead();
                                   });
        }

        void headRead(errorCode ec) {
            setWaiting(false);
            if (ended || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
                ec == asio::error::connection_reset || (ec == asio::error::eof && !reader->begun()))
                return end();
            if (ec && ec != asio::error::eof) return answer(statusAnswer(400), 11, false);
            if (reader->state() == requestHeadReader::status::tooLarge)
                return answer(statusAnswer(431), 11, false);
            // What is left of the head must be one whole head to the parser; a head cut short by the
            // client's end, or one of a Cookie line no field may be, is refused.
            parser.emplace();
            parser->header_limit(uint32_t(maxRequestHead));
            const std::string& text = reader->head();
            size_t parsed = 0;
            if (reader->state() == requestHeadReader::status::complete)
                parsed = parser->put(asio::buffer(text), ec);
            else
                ec = http::error::partial_message;
            if (!ec && (parsed != text.size() || !parser->is_header_done()))
                ec = http::error::partial_message;
            reader.reset();
            if (ec) return answer(statusAnswer(ec == http::error::header_limit ? 431 : 400), 11, false);
            const request& r = parser->get();
            // A body whose length cannot be told (a transfer coding other than chunked last) would be
            // read as the next request: refused, and the connection closed.
            if (r.find(http::field::transfer_encoding) != r.end() && !parser->chunked())
                return answer(statusAnswer(400), r.version(), false);
            bool hasBody = !parser->is_done(); // a length or chunks follow the head
            httpHead head = headOf(r);
            keepAlive = r.keep_alive() && !hasBody && !s.stopping;
            decision d = s.h.route(head);
            switch (d.kind) {
            case decision::answer:
                return answer(std::move(d.response), r.version(), keepAlive);
            case decision::resource: {
                {
                    std::lock_guard<std::mutex> g(s.jobsMutex);
                    if (s.jobs.size() < kMaxQueued) {
                        s.jobs.emplace_back(shared_from_this(), std::move(head));
                        s.jobsWake.notify_one();
                        return;
                    }
                }
                return answer(statusAnswer(503), r.version(), false);
            }
            case decision::webSocket:
                return s.openPage(shared_from_this(), parser->release(), d);
            }
        }

        // From a request thread, through the server's thread.
        void answerLater(httpAnswer a) {
            asio::post(s.io, [self = shared_from_this(), a = std::move(a)]() mutable {
                if (self->ended) return;
                self->answer(std::move(a), self->parser->get().version(), self->keepAlive && !self->s.stopping);
            });
        }

        void answer(httpAnswer a, unsigned version, bool again) {
            auto res = responseOf(std::move(a), version, again);
            stream.expires_after(kAnswerTime);
            http::async_write(stream, *res, [self = shared_from_this(), res, again](errorCode ec, size_t) {
                if (ec || self->ended) return self->end();
                if (!again) return self->linger();
                self->deadline = steadyClock::now() + self->s.options.headTime;
                self->awaitRequest();
            });
        }

        // What the peer still sends is read and dropped until it closes, so that closing does not reset
        // the connection before the peer has read the answer.
        void linger() {
            errorCode ignored;
            stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            stream.expires_after(kLingerTime);
            dropMore();
        }
        void dropMore() {
            stream.async_read_some(asio::buffer(dropped), [self = shared_from_this()](errorCode ec, size_t n) {
                self->droppedBytes += n;
                if (ec || self->ended || self->droppedBytes >= kMostDropped) return self->end();
                self->dropMore();
            });
        }

        void end() {
            leaveIdle();
            setWaiting(false);
            if (!ended) {
                ended = true;
                errorCode ignored;
                stream.socket().close(ignored);
            }
            s.connections.erase(this);
        }
    };

    // A page's WebSocket. Its sends queue here and go out as its socket takes them; its messages are
    // handled one at a time on its own thread, the next read only once the last is handled.
    struct page : webSocketPeer, std::enable_shared_from_this<page> {
        impl& s;
        uint64_t id;
        websocket::stream<earlyStream> ws;
        beast::flat_buffer in;
        asio::steady_timer stall;
        // The server's thread's own.
        std::deque<std::shared_ptr<const std::string>> out;
        bool writing = false;
        uint64_t writes = 0; // the stall timer closes the page only for the write it was set for
        bool isOpen = false;
        bool ending = false; // is being told that the console ended
        // Any thread's.
        std::atomic<size_t> queued{0};
        std::atomic<bool> closing{false};
        // The page's thread.
        std::thread thread;
        std::mutex inboxMutex;
        std::condition_variable inboxWake;
        std::optional<std::pair<std::string, bool>> inbox;
        bool readEnded = false;

        page(impl& server, uint64_t n, beast::tcp_stream stream, std::string early)
            : s(server), id(n), ws(std::move(stream), std::move(early)), stall(server.io) {}

        bool send(std::shared_ptr<const std::string> text) override {
            if (closing || !text) return false;
            size_t cost = text->size() + kMessageCost;
            if (queued.fetch_add(cost) + cost > s.options.maxPageQueue) {
                close();
                return false;
            }
            asio::post(s.io, [self = shared_from_this(), text = std::move(text)]() mutable {
                self->out.push_back(std::move(text));
                self->writeNext();
            });
            return true;
        }

        void close() {
            if (closing.exchange(true)) return;
            asio::post(s.io, [self = shared_from_this()] { self->closeNow(); });
        }

        // At once, and what it still holds is dropped: a page given up on holds no memory of the kernel's
        // until it reads.
        void closeNow() {
            closing = true;
            stall.cancel();
            errorCode ignored;
            auto& socket = beast::get_lowest_layer(ws).socket();
            socket.set_option(asio::socket_base::linger(true, 0), ignored);
            socket.close(ignored);
            if (ending) {
                ending = false;
                s.pageEnded();
            }
        }

        // The console ends: once the message being written is out (what is queued behind it is dropped),
        // the page is sent closeEnded. Its connection is closed once the page closes its side, or at the
        // end time. False when it is closing already.
        bool end() {
            if (closing.exchange(true)) return false;
            ending = true;
            out.erase(writing ? std::next(out.begin()) : out.begin(), out.end());
            if (!writing) sendClose(closeEnded);
            return true;
        }

        // A close frame naming `code`, written at once when nothing of the page's is being written, and
        // the connection's sending side shut behind it. The frame is a few bytes, which the socket's
        // buffer takes unless the page has stopped reading.
        void sendClose(uint16_t code) {
            std::string frame = {char(0x88), 0, char(code >> 8), char(code & 0xFF)};
            frame += code == closeRefused ? "refused" : s.endReason;
            frame[1] = char(frame.size() - 2);
            auto& socket = beast::get_lowest_layer(ws).socket();
            ssize_t sent =
                ::send(socket.native_handle(), frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            (void)sent;
            errorCode ignored;
            socket.shutdown(tcp::socket::shutdown_send, ignored);
        }

        // Once the server stops, no write begins: the close goes right behind the one under way.
        void writeNext() {
            if (writing || out.empty() || !isOpen || closing || s.stopping) return;
            writing = true;
            // A page that takes nothing of this message for the stall time is closed.
            uint64_t number = ++writes;
            stall.expires_after(s.options.stallTime);
            stall.async_wait([self = shared_from_this(), number](errorCode ec) {
                if (!ec && self->writing && self->writes == number) self->close();
            });
            ws.async_write(asio::buffer(*out.front()), [self = shared_from_this()](errorCode ec, size_t) {
                self->writing = false;
                self->stall.cancel();
                if (ec) return self->ending ? self->closeNow() : self->close();
                self->queued -= self->out.front()->size() + kMessageCost;
                self->out.pop_front();
                if (self->ending) return self->sendClose(closeEnded);
                self->writeNext();
            });
        }

        // A page told that the console ended is read on until it closes its side.
        void readNext() {
            if (closing && !ending) return endReading();
            ws.async_read(in, [self = shared_from_this()](errorCode ec, size_t) {
                if (ec) return self->endReading();
                std::string message = beast::buffers_to_string(self->in.data());
                self->in.consume(self->in.size());
                std::lock_guard<std::mutex> g(self->inboxMutex);
                self->inbox.emplace(std::move(message), self->ws.got_text());
                self->inboxWake.notify_one();
            });
        }

        void endReading() {
            if (ending) closeNow();
            close();
            std::lock_guard<std::mutex> g(inboxMutex);
            readEnded = true;
            inboxWake.notify_one();
        }

        void run() {
            for (;;) {
                std::pair<std::string, bool> message;
                {
                    std::unique_lock<std::mutex> g(inboxMutex);
                    inboxWake.wait(g, [&] { return inbox || readEnded; });
                    if (!inbox) break;
                    message = std::move(*inbox);
                    inbox.reset();
                }
                if (!s.stopping) s.h.message(shared_from_this(), message.first, message.second);
                asio::post(s.io, [self = shared_from_this()] { self->readNext(); });
            }
            s.h.closed(shared_from_this());
            std::lock_guard<std::mutex> g(s.pagesMutex);
            s.endedPages.push_back(shared_from_this());
            s.pages.erase(id);
        }
    };

    void openPage(const std::shared_ptr<connection>& c, request r, const decision& d) {
        // Pages whose handshake is under way count against the bound as open ones do.
        bool full;
        {
            std::lock_guard<std::mutex> g(pagesMutex);
            reapPagesLocked();
            full = pages.size() + handshakes.size() >= kMaxPages;
        }
        if (full || stopping) return c->answer(statusAnswer(503), r.version(), false);
        connections.erase(c.get());
        auto p = std::make_shared<page>(*this, ++pageCount, std::move(c->stream),
                                        beast::buffers_to_string(c->buffer.data()));
        c->ended = true;
        handshakes[p->id] = p;
        // From here the WebSocket's own time limits apply.
        beast::get_lowest_layer(p->ws).expires_never();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = options.headTime;
        timeouts.idle_timeout = 60s;
        timeouts.keep_alive_pings = true;
        p->ws.set_option(timeouts);
        p->ws.read_message_max(kMaxMessage);
        std::string protocol = d.protocol;
        p->ws.set_option(websocket::stream_base::decorator([protocol](websocket::response_type& res) {
            if (!protocol.empty()) res.set(http::field::sec_websocket_protocol, protocol);
        }));
        bool admitted = d.admitted;
        auto greeting = std::make_shared<const std::string>(d.greeting);
        auto req = std::make_shared<request>(std::move(r));
        p->ws.async_accept(*req, [this, p, req, admitted, greeting](errorCode ec) {
            handshakes.erase(p->id);
            if (ec) return p->closeNow();
            // stop() has set `stopping` before it closes everything on this thread and then looks at
            // the pages: a page opened here is either among them or closed as they are.
            if (!admitted || stopping) return refuse(*p, admitted ? closeEnded : closeRefused);
            p->ws.text(true);
            p->isOpen = true;
            // First in the queue, before anything the handlers send (their sends reach this thread later).
            if (!greeting->empty()) {
                p->queued += greeting->size() + kMessageCost;
                p->out.push_back(greeting);
            }
            h.opened(p);
            {
                std::lock_guard<std::mutex> g(pagesMutex);
                pages[p->id] = p;
                p->thread = std::thread([p] { p->run(); });
            }
            p->readNext();
            p->writeNext();
        });
    }

    // A refused page is sent its close code and its connection is shut at once: it waits for no close
    // of the client's, so refused pages hold no descriptors beyond the moment. The frame goes right
    // behind the handshake's answer.
    static void refuse(page& p, uint16_t code) {
        p.closing = true;
        p.sendClose(code);
        errorCode ignored;
        beast::get_lowest_layer(p.ws).socket().close(ignored);
    }

    // Threads of pages that ended are joined (they no longer take pagesMutex, which the caller holds).
    void reapPagesLocked() {
        for (auto& p : endedPages)
            if (p->thread.joinable()) p->thread.join();
        endedPages.clear();
    }

    // ---- admission ----
    // Takes the connection that has waited longest without sending anything off the list and closes it;
    // false when its first bytes are there after all (it has begun, though its wait was not yet seen to
    // end) or it is gone.
    bool closeOldestIdle() {
        auto oldest = idle.begin();
        std::shared_ptr<connection> c = oldest->second.c.lock();
        idle.erase(oldest);
        if (!c) return false;
        c->idleKey = 0;
        errorCode ec;
        if (c->stream.socket().available(ec) > 0 && !ec) return false;
        c->end();
        return true;
    }

    // The oldest silent connection gives way; false when none has.
    bool dropOldestIdle() {
        while (!idle.empty())
            if (closeOldestIdle()) return true;
        return false;
    }

    // Each connection is taken close-on-exec from the start.
    void acceptNext(tcp::acceptor& on, asio::steady_timer& pause) {
        on.async_wait(tcp::acceptor::wait_read, [this, &on, &pause](errorCode ec) {
            if (stopping || ec == asio::error::operation_aborted) return;
            if (!ec) {
                int failure = options.acceptFailure ? options.acceptFailure() : 0;
                int fd = failure
                             ? (errno = failure, -1)
                             : ::accept4(on.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) ec = lastError();
                if (fd >= 0) {
                    tcp::socket socket(io);
                    socket.assign(&on == &acceptor6 ? tcp::v6() : tcp::v4(), fd, ec);
                    if (ec) ::close(fd);
                    else admit(std::move(socket));
                }
            }
            // Out of descriptors (the process's, EMFILE, or the system's, ENFILE) or of memory: a
            // connection that has sent nothing gives way, else taking waits a moment rather than trying
            // again at once for as long as nothing frees.
            if (ec == asio::error::no_descriptors ||
                ec == boost::system::errc::too_many_files_open_in_system ||
                ec == asio::error::no_buffer_space || ec == asio::error::no_memory) {
                if (dropOldestIdle()) return acceptNext(on, pause);
                pause.expires_after(kAcceptAgain);
                pause.async_wait([this, &on, &pause](errorCode e) {
                    if (!e) acceptNext(on, pause);
                });
                return;
            }
            acceptNext(on, pause);
        });
    }

    void admit(tcp::socket socket) {
        if (options.beforeAdmission) options.beforeAdmission();
        sockaddr_storage remote{}, local{};
        socklen_t length = sizeof remote;
        bool known = getpeername(socket.native_handle(), reinterpret_cast<sockaddr*>(&remote), &length) == 0;
        length = sizeof local;
        known = known && getsockname(socket.native_handle(), reinterpret_cast<sockaddr*>(&local), &length) == 0;
        if (!known || !peers.admitted(remote, local)) {
            // Another user's connection, or one whose client has closed, is closed before it holds
            // anything.
            errorCode ignored;
            socket.close(ignored);
            return;
        }
        if (waiting >= maxWaiting && !dropOldestIdle()) {
            errorCode ignored;
            socket.close(ignored);
            return;
        }
        errorCode ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<connection>(*this, std::move(socket))->start();
    }

    // Connections that have sent nothing by their deadline are closed; the entries are in the order
    // their deadlines come.
    void sweep() {
        auto now = steadyClock::now();
        while (!idle.empty() && idle.begin()->second.deadline <= now)
            closeOldestIdle();
        sweeper.expires_after(kSweepEvery);
        sweeper.async_wait([this](errorCode ec) {
            if (!ec && !stopping) sweep();
        });
    }

    // Closes every connection but the open pages, which are told that the console ended; `done` once
    // they have closed, or at the end time.
    void closeEverything(std::function<void()> done) {
        errorCode ignored;
        acceptor.close(ignored);
        acceptor6.close(ignored);
        sweeper.cancel();
        acceptPause.cancel();
        acceptPause6.cancel();
        std::vector<std::shared_ptr<connection>> all;
        for (auto& [raw, weak] : connections)
            if (auto c = weak.lock()) all.push_back(c);
        for (auto& c : all)
            c->end();
        idle.clear();
        for (auto& [id, weak] : handshakes)
            if (auto p = weak.lock()) p->closeNow();
        {
            std::lock_guard<std::mutex> g(pagesMutex);
            for (auto& [id, p] : pages)
                endsLeft += p->end() ? 1 : 0;
        }
        endTimer.expires_after(endsLeft ? options.endTime : 0ms);
        endTimer.async_wait([this, done = std::move(done)](errorCode) {
            endsLeft = 0;
            std::lock_guard<std::mutex> g(pagesMutex);
            for (auto& [id, p] : pages)
                p->closeNow();
            for (auto& p : endedPages)
                p->closeNow();
            done();
        });
    }
    void pageEnded() {
        if (endsLeft && --endsLeft == 0) endTimer.cancel();
    }

    // ---- the request threads ----
    void workLoop() {
        for (;;) {
            std::pair<std::shared_ptr<connection>, httpHead> job;
            {
                std::unique_lock<std::mutex> g(jobsMutex);
                jobsWake.wait(g, [&] { return stopping || !jobs.empty(); });
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job.first->answerLater(h.serve(job.second));
        }
    }
};

httpServer::httpServer() : impl_(std::make_unique<impl>()) {}

httpServer::~httpServer() {
    stop();
}

bool httpServer::listen(uint16_t port, const httpServerOptions& options, std::string* error) {
    impl& s = *impl_;
    if (s.acceptor.is_open()) return true;
    s.options = options;
    size_t room = raiseDescriptorLimit();
    s.maxWaiting = options.maxWaiting ? std::min(options.maxWaiting, room) : room;
    // The port on both loopback addresses or not at all: a browser tries [::1] first for a localhost
    // name, and whoever held the port there would be sent the page's requests and its token. A free
    // port is taken on 127.0.0.1 first; another program may hold it on ::1, so a few are tried.
    std::string where;
    errorCode ec;
    for (int tries = port ? 1 : kFreePortTries; tries > 0; --tries) {
        where = "127.0.0.1:" + std::to_string(port);
        ec = listenAt(s.acceptor, {asio::ip::address_v4::loopback(), port});
        if (ec) break;
        uint16_t chosen = s.acceptor.local_endpoint(ec).port();
        where = "[::1]:" + std::to_string(chosen);
        if (!ec) ec = listenAt(s.acceptor6, {asio::ip::address_v6::loopback(), chosen});
        if (!ec) break;
        errorCode ignored;
        s.acceptor.close(ignored);
        if (ec != asio::error::address_in_use) break;
    }
    if (ec) {
        if (!error) return false;
        *error = "cannot listen on " + where + ": " + ec.message();
        bool noIPv6 = ec == asio::error::address_family_not_supported ||
                      ec == boost::system::errc::address_not_available;
        if (where[0] == '[' && noIPv6)
            *error += " (this machine has no IPv6 loopback; the view holds its port on both 127.0.0.1 and "
                      "[::1], since browsers try [::1] first for a localhost name: enable IPv6 on the "
                      "loopback interface)";
        return false;
    }
    if (!s.peers.open(error)) {
        s.acceptor.close(ec);
        s.acceptor6.close(ec);
        return false;
    }
    s.port = s.acceptor.local_endpoint(ec).port();
    return true;
}

void httpServer::run(handlers h) {
    impl& s = *impl_;
    if (!s.acceptor.is_open() || s.ioThread.joinable()) return;
    s.h = std::move(h);
    s.stopping = false;
    s.io.restart(); // a server stopped before runs again
    s.acceptNext(s.acceptor, s.acceptPause);
    s.acceptNext(s.acceptor6, s.acceptPause6);
    s.sweep();
    s.ioThread = std::thread([&s] { s.io.run(); });
    for (size_t i = 0; i < kRequestThreads; ++i)
        s.workers.emplace_back([&s] { s.workLoop(); });
}

void httpServer::stop(const std::string& endReason) {
    impl& s = *impl_;
    if (!s.ioThread.joinable()) {
        errorCode ignored;
        s.acceptor.close(ignored);
        s.acceptor6.close(ignored);
        return;
    }
    s.endReason = endReason;
    s.stopping = true;
    // Once this has run on the server's thread, no page opens any more: every page there will be is
    // among the pages, with its thread.
    std::promise<void> closed;
    asio::post(s.io, [&s, &closed] { s.closeEverything([&closed] { closed.set_value(); }); });
    closed.get_future().wait();
    {
        std::lock_guard<std::mutex> g(s.jobsMutex);
        s.jobsWake.notify_all();
    }
    for (std::thread& t : s.workers)
        t.join();
    s.workers.clear();
    // Each page's thread ends once its socket is closed and the message it handles is done.
    for (;;) {
        std::shared_ptr<impl::page> p;
        {
            std::lock_guard<std::mutex> g(s.pagesMutex);
            s.reapPagesLocked();
            if (s.pages.empty()) break;
            p = s.pages.begin()->second;
        }
        p->close();
        {
            std::lock_guard<std::mutex> g(p->inboxMutex);
            p->readEnded = true;
            p->inboxWake.notify_one();
        }
        if (p->thread.joinable()) p->thread.join();
        std::lock_guard<std::mutex> g(s.pagesMutex);
        s.endedPages.erase(std::remove(s.endedPages.begin(), s.endedPages.end(), p), s.endedPages.end());
        s.pages.erase(p->id);
    }
    s.io.stop();
    s.ioThread.join();
    {
        std::lock_guard<std::mutex> g(s.jobsMutex);
        s.jobs.clear();
    }
    s.handshakes.clear();
    s.connections.clear();
    s.idle.clear();
    s.waiting = 0;
}

uint16_t httpServer::port() const {
    return impl_->port;
}

} // namespace view
