// The view's HTTP and WebSocket server on 127.0.0.1 and ::1, on Boost.Beast over Boost.Asio. One thread
// does every network step without blocking: it admits connections, reads request heads (bounded, with a
// deadline), writes answers and carries the pages' WebSockets. What may block runs elsewhere: a
// window's resource on one of a few request threads, and each page's messages, one at a time, on that
// page's own thread. A send to a page is queued and written as its socket takes it, so no page ever
// waits for another.
//
// Admission: a loopback connection of any user but the one who started the console and root is closed
// at once, and so is one whose client has closed it before it was looked at. Of the connections waiting
// for a request, those that have sent nothing give way first, oldest first; one whose request has begun
// to arrive is never dropped for a newer one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace view {

// No head the page sends comes near this; a longer one is refused. Its Cookie fields do not count: they
// are dropped as they come (requestHeadReader.h).
constexpr size_t maxRequestHead = 16384;

// A page's WebSocket once it is open. Safe from any thread; nothing here waits for the page.
class webSocketPeer {
  public:
    virtual ~webSocketPeer() = default;
    // Queues one text message (shared, so that one text sent to many pages is kept once); false once
    // the page is closed. A page whose queue passes its bound is closed instead.
    virtual bool send(std::shared_ptr<const std::string> text) = 0;
};

// A request's head as the routing sees it, once the HTTP library has read it.
struct httpHead {
    std::string method;
    std::string target;  // as sent: origin-form, absolute-form, "*" or authority-form
    unsigned version = 11; // 10 for HTTP/1.0, 11 for HTTP/1.1
    std::vector<std::string> hosts; // every Host field, in order
    std::optional<std::string> origin;
    std::optional<std::string> upgrade;   // the Upgrade field
    std::optional<std::string> protocols; // Sec-WebSocket-Protocol, its fields joined by ", "
    std::optional<std::string> key;       // Sec-WebSocket-Key
};

struct httpAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The headers of every answer, with its content type: nothing is cached, framed, sniffed or referred on.
std::vector<std::pair<std::string, std::string>> answerHeaders(const char* type);
// An answer of a status alone (400, 403, 404, 405, 431, 503), its reason as plain text.
httpAnswer statusAnswer(int status);

struct httpServerOptions {
    // Connections waiting for a request; 0: as many as the raised descriptor limit allows, up to 65536.
    size_t maxWaiting = 0;
    std::chrono::milliseconds headTime{10000};  // for a whole request head, from the connect or the last answer
    std::chrono::milliseconds stallTime{10000}; // a page that takes nothing of its queue this long is closed
    size_t maxPageQueue = 8u << 20;             // bytes queued to one page before it is closed
    std::chrono::milliseconds endTime{2000};    // stop() waits for the pages to answer the close it sends
    // Tests: runs on the server's thread for each connection taken, before its client is looked up.
    std::function<void()> beforeAdmission;
    // Tests: runs on the server's thread before each accept; an errno it gives stands for accept's own
    // failure (0: accept).
    std::function<int()> acceptFailure;
};

class httpServer {
  public:
    struct decision {
        enum kindOf { answer, resource, webSocket } kind = answer;
        httpAnswer response; // answer: the whole answer
        // webSocket: whether the page presented what opens it. One that did not is accepted and closed
        // at once with closeRefused, so that the page can tell this from a lost connection.
        bool admitted = false;
        std::string protocol; // webSocket: the protocol the server names in its answer
        std::string greeting; // webSocket, admitted: the first message the page is sent, before any other
    };
    static constexpr uint16_t closeRefused = 4401;
    // The close code of the pages open when the server stops: their console has ended on purpose.
    static constexpr uint16_t closeEnded = 4410;

    struct handlers {
        // On the server's thread, for each whole request head. Must not block.
        std::function<decision(const httpHead&)> route;
        // On a request thread: the answer to a request routed to `resource`.
        std::function<httpAnswer(const httpHead&)> serve;
        // A page's WebSocket: `opened` on the server's thread (must not block); each whole message
        // (`text`: a text message, else binary) and then `closed` on the page's own thread.
        std::function<void(const std::shared_ptr<webSocketPeer>&)> opened;
        std::function<void(const std::shared_ptr<webSocketPeer>&, const std::string& payload, bool text)>
            message;
        std::function<void(const std::shared_ptr<webSocketPeer>&)> closed;
    };

    httpServer();
    ~httpServer(); // stops it
    httpServer(const httpServer&) = delete;
    httpServer& operator=(const httpServer&) = delete;

    // Listens on port (0: a free port) of both 127.0.0.1 and ::1, in the calling thread's network
    // namespace, and raises the process's descriptor limit to what it may (programs started later get
    // the limit from before). Again after stop(), to run once more. False, with the reason, when
    // it cannot hold the port on both: another program holds it on either, or there is no IPv6 loopback.
    bool listen(uint16_t port, const httpServerOptions& options, std::string* error);
    // Takes connections from then on.
    void run(handlers h);
    // Closes every connection and ends every thread, waiting for handlers that run meanwhile. Each open
    // page is sent closeEnded, with `endReason` as the close's reason (at most 123 bytes), once the
    // message it is being sent is out (what is queued behind is dropped) and is closed once it answers,
    // or at the options' endTime; a page whose handshake ends meanwhile is closed the same way.
    void stop(const std::string& endReason = "ended");
    uint16_t port() const;

    struct impl;

  private:
    std::unique_ptr<impl> impl_;
};

} // namespace view
