// A small HTTP and WebSocket client over loopback TCP, enough to talk to the view as a browser does
// and as a hostile page would.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace viewtest {

struct httpReply {
    int status = 0;
    std::string headers; // as received, lower-cased names not applied
    std::string body;
    std::string header(const std::string& name) const; // first header of that name (any case), trimmed
};

// The Host that requests to the view on `port` name: the origin the view printed in its URL
// (http://NAME.localhost:PORT/...), once a test has told it; 127.0.0.1:PORT before.
void viewAt(const std::string& url);
std::string viewHost(uint16_t port);

// Sends `request` (the whole request text) to 127.0.0.1:port and reads the reply until the server
// closes or Content-Length bytes came. Status 0 when nothing came.
httpReply httpExchange(uint16_t port, const std::string& request);
// A connection to 127.0.0.1:port that the caller uses and closes; -1 when none could be made. A
// `receiveBuffer` other than 0 makes its receive buffer that small (a page that takes little).
int connectTo(uint16_t port, int receiveBuffer = 0);
// Sends all of `bytes` on the connection; false when the peer has closed.
bool sendAll(int fd, const std::string& bytes);
// Whether the server in this process has read all that was sent on the connection `fd` (its end's
// receive queue, as /proc/net/tcp shows it, is empty): what is sent next comes in a read of its own.
bool serverHasRead(int fd);
// A final frame as a page sends it, masked (a text message unless told).
std::string pageFrame(const std::string& payload, int opcode = 0x1);
// A GET with these extra header lines (each ending in \r\n); Host viewHost(port) unless given.
httpReply httpGet(uint16_t port, const std::string& path, const std::string& headers = "",
                  bool withHost = true);

class webSocket {
  public:
    ~webSocket();
    // The handshake with these extra headers (Origin, Sec-WebSocket-Protocol); the reply's status in
    // `status` and its head in `head`. Its Host is `host` when set, else viewHost(port).
    bool connect(uint16_t port, const std::string& headers, int* status = nullptr, std::string* head = nullptr,
                 int receiveBuffer = 0);
    bool send(const std::string& text, int opcode = 0x1); // a text message unless told
    bool sendBytes(const std::string& bytes);              // anything, as it stands
    // The next text message, or empty after `timeout` or once the server closed. The frames of a message
    // that `timeout` cut short stay for the next call.
    std::string receive(std::chrono::milliseconds timeout);
    // The code of the server's close frame once one came: -1 before, 1005 for one without a code.
    int closeCode() const { return closeCode_; }
    int fd() const { return fd_; }
    void close();
    std::string host;

  private:
    int fd_ = -1;
    int closeCode_ = -1;
    std::string buffered_;
    std::string partial_; // the fragments of a message so far
};

} // namespace viewtest
