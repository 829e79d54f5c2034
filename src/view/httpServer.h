// The view's HTTP and WebSocket server on 127.0.0.1. One thread reads the request head of every
// connection, all at once, each with a deadline and a size limit, and answers what can be answered at
// once; a connection gets a thread only once its owner admits it: a WebSocket gets one for its
// lifetime, and a request whose answer needs the program (a window's resource) waits for one of a few
// request threads. So a peer without the token holds no thread, however many connections it keeps
// open and however slowly it sends: its connections wait for their deadline, and the oldest gives way
// when too many wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "httpRequest.h"

namespace view {

// A page's WebSocket once it is open. Sends are safe from any thread.
class webSocketPeer {
  public:
    explicit webSocketPeer(int fd) : fd_(fd) {}
    ~webSocketPeer();
    webSocketPeer(const webSocketPeer&) = delete;
    webSocketPeer& operator=(const webSocketPeer&) = delete;

    // One text message; false once the connection is closed. A page that takes nothing for a while is
    // closed, so that no sender waits on it for long.
    bool send(std::string_view text);
    bool sendFrame(uint8_t opcode, std::string_view payload);
    // Ends the connection; its reading thread sees the end at once.
    void close();

  private:
    const int fd_;
    std::mutex sending_;
    std::atomic<bool> open_{true};
};

// A whole response: the status line, the headers given (each ending in \r\n), its length, and the body;
// the connection closes after it.
std::string httpResponse(int status, const char* reason, std::string_view headers, std::string_view body);

class httpServer {
  public:
    enum class routeKind { answer, serve, webSocket };
    struct decision {
        routeKind kind = routeKind::answer;
        std::string response; // for `answer`: the whole response
    };
    struct handlers {
        // On the server's reading thread, for each whole request head. Must not block.
        std::function<decision(const httpRequest&)> route;
        // On a request thread: the whole response to a request routed to `serve`.
        std::function<std::string(const httpRequest&)> serve;
        // On the WebSocket's own thread: once it is open, each whole message (`text`: a text message, else
        // binary), and once after the last.
        std::function<void(const std::shared_ptr<webSocketPeer>&)> opened;
        std::function<void(const std::shared_ptr<webSocketPeer>&, const std::string& payload, bool text)>
            message;
        std::function<void(const std::shared_ptr<webSocketPeer>&)> closed;
    };

    httpServer();
    ~httpServer(); // stops it
    httpServer(const httpServer&) = delete;
    httpServer& operator=(const httpServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port). False, with the reason, when it cannot.
    bool listen(uint16_t port, std::string* error);
    // Takes connections from then on.
    void run(handlers h);
    // Closes every connection and ends every thread, waiting for handlers that run meanwhile.
    void stop();
    uint16_t port() const;

    struct impl;

  private:
    std::unique_ptr<impl> impl_;
};

} // namespace view
