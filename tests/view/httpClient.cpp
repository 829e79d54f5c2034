/*
 * Gives tests a small loopback HTTP and WebSocket client. httpExchange and httpGet send one
 * request and read the reply until the peer closes, the body's Content-Length has arrived or no
 * bytes come within the arrival time. viewAt records, per port, the Host a view printed; httpGet
 * and webSocket::connect read it back through viewHost, and a mutex guards the map because client
 * threads share it. A webSocket keeps the bytes that follow the handshake in its buffer, and
 * receive cuts whole frames out of that buffer and joins fragments. pageFrame builds masked frames
 * as a browser does, and serverHasRead reads the kernel's TCP table to tell whether the server's
 * receive queue is empty.
 */
#include "httpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

#include "waitUntil.h"

namespace viewtest {

namespace {

// Port to Host text as set by viewAt; test threads read and write it concurrently, so every access
// holds hostsMutex.
std::mutex hostsMutex;
std::map<uint16_t, std::string> hosts;

// How long an answer's next bytes are waited for: as long as anything that must come.
const int answerWait = int(fdktest::arrival.count());

// Reads what is there within the time; false when the peer closed or nothing came.
bool readSome(int fd, std::string& into, int ms) {
    pollfd p{fd, POLLIN, 0};
    // A timeout or a poll error both count as nothing having come.
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero means the peer closed; callers loop, since one recv may bring only part of a reply.
    if (n <= 0) return false;
    into.append(buf, size_t(n));
    return true;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

int connectTo(uint16_t port, int receiveBuffer) {
    // SOCK_CLOEXEC keeps the descriptor out of programs the process starts.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Set before connect, so the small buffer is already in force during the TCP handshake.
    if (receiveBuffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Compares each CRLF-separated line's lower-cased prefix with "name:", so "Content-Length:  12"
// matches "content-length" and yields "12"; only leading spaces are trimmed. Empty when no line
// matches.
std::string httpReply::header(const std::string& name) const {
    std::string want = lower(name) + ":";
    size_t at = 0;
    while (at < headers.size()) {
        size_t end = headers.find("\r\n", at);
        if (end == std::string::npos) end = headers.size();
        std::string line = headers.substr(at, end - at);
        if (lower(line.substr(0, want.size())) == want) {
            std::string v = line.substr(want.size());
            while (!v.empty() && v.front() == ' ')
                v.erase(0, 1);
            return v;
        }
        // On the last line `end` is headers.size(), so `at` passes the end and the loop stops.
        at = end + 2;
    }
    return {};
}

httpReply httpExchange(uint16_t port, const std::string& request) {
    httpReply r;
    int fd = connectTo(port);
    if (fd < 0) return r;
    sendAll(fd, request);
    std::string in;
    size_t headEnd = std::string::npos;
    while (readSome(fd, in, answerWait)) {
        headEnd = in.find("\r\n\r\n");
        // Keeps reading until the blank line that ends the head has arrived.
        if (headEnd == std::string::npos) continue;
        r.headers = in.substr(0, headEnd);
        // A switch of protocols has no body: what follows is the new protocol's.
        if (in.compare(0, 12, "HTTP/1.1 101") == 0) break;
        std::string length = r.header("Content-Length");
        // Body bytes are what follows the 4-byte blank line: a head ending at 100 in 110 bytes
        // read with Content-Length 6 gives 110-100-4 = 6, so reading stops; without Content-Length
        // it reads until close or silence.
        if (!length.empty() && in.size() - headEnd - 4 >= std::stoul(length)) break;
    }
    ::close(fd);
    // Searched again because the loop can end on a read that never completed the head.
    headEnd = in.find("\r\n\r\n");
    if (headEnd == std::string::npos) return r;
    r.headers = in.substr(0, headEnd);
    r.body = in.substr(headEnd + 4);
    if (in.compare(0, 9, "HTTP/1.1 ") == 0 || in.compare(0, 9, "HTTP/1.0 ") == 0)
        r.status = std::atoi(in.c_str() + 9);
    return r;
}

void viewAt(const std::string& url) {
    size_t start = url.find("://");
    if (start == std::string::npos) return;
    std::string host = url.substr(start + 3, url.find('/', start + 3) - start - 3);
    size_t colon = host.rfind(':');
    // Without a port there is nothing to key the map by, so nothing is recorded.
    if (colon == std::string::npos) return;
    std::lock_guard<std::mutex> g(hostsMutex);
    hosts[uint16_t(std::stoi(host.substr(colon + 1)))] = host;
}

std::string viewHost(uint16_t port) {
    std::lock_guard<std::mutex> g(hostsMutex);
    auto it = hosts.find(port);
    return it != hosts.end() ? it->second : "127.0.0.1:" + std::to_string(port);
}

httpReply httpGet(uint16_t port, const std::string& path, const std::string& headers, bool withHost) {
    std::string req = "GET " + path + " HTTP/1.1\r\n";
    if (withHost) req += "Host: " + viewHost(port) + "\r\n";
    // Connection: close makes the server end the connection after its reply, which ends
    // httpExchange's read loop.
    req += headers + "Connection: close\r\n\r\n";
    return httpExchange(port, req);
}

bool sendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE; the loop resends what a partial send left.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// From the client's socket, its own name is the client end and its peer is the server. The
// server's row in the IPv4 table has the server's port as local and the client's port as remote,
// each printed as four upper-case hex digits, e.g. 8080 as ":1F90". False when no row matches.
bool serverHasRead(int fd) {
    sockaddr_in client{}, server{};
    socklen_t length = sizeof client;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&client), &length) != 0) return false;
    length = sizeof server;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&server), &length) != 0) return false;
    char local[16], remote[16]; // the server's end: its own port, and the client's as its peer
    std::snprintf(local, sizeof local, ":%04X", ntohs(server.sin_port));
    std::snprintf(remote, sizeof remote, ":%04X", ntohs(client.sin_port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, at, peer, state, queues;
        // The fifth field is "tx_queue:rx_queue"; an rx part of 00000000 means the server's end
        // holds no unread bytes.
        fields >> slot >> at >> peer >> state >> queues;
        auto endsWith = [](const std::string& s, const char* tail) {
            return s.size() >= std::strlen(tail) &&
                   s.compare(s.size() - std::strlen(tail), std::string::npos, tail) == 0;
        };
        if (endsWith(at, local) && endsWith(peer, remote)) return endsWith(queues, ":00000000");
    }
    return false;
}

// First byte: FIN plus opcode. Length: under 126 fits in 7 bits, up to 65535 takes 126 and two
// big-endian bytes, beyond that 127 and eight; the 0x80 bit marks the frame masked, as a client's
// must be. A 200-byte text gives 0x81, 0xFE, 0x00, 0xC8.
std::string pageFrame(const std::string& text, int opcode) {
    std::string frame;
    frame += char(0x80 | opcode);
    const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
    if (text.size() < 126) {
        frame += char(0x80 | text.size());
    } else if (text.size() < 65536) {
        frame += char(0x80 | 126);
        frame += char(text.size() >> 8);
        frame += char(text.size() & 0xFF);
    } else {
        frame += char(0x80 | 127);
        for (int i = 7; i >= 0; --i)
            frame += char((uint64_t(text.size()) >> (8 * i)) & 0xFF);
    }
    frame.append(reinterpret_cast<const char*>(mask), 4);
    for (size_t i = 0; i < text.size(); ++i)
        frame += char(text[i] ^ mask[i % 4]);
    return frame;
}

webSocket::~webSocket() {
    close();
}

bool webSocket::connect(uint16_t port, const std::string& headers, int* status, std::string* head,
                        int receiveBuffer) {
    fd_ = connectTo(port, receiveBuffer);
    if (fd_ < 0) return false;
    // A Host set on the object wins over the one recorded for the port.
    std::string req = "GET /ws HTTP/1.1\r\nHost: " + (host.empty() ? viewHost(port) : host) +
                      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                      headers + "\r\n";
    if (!sendAll(fd_, req)) return false;
    std::string in;
    size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos)
        if (!readSome(fd_, in, answerWait)) break;
    // The status is read after "HTTP/1.1 " only if more than 12 bytes came; otherwise 0.
    int code = in.size() > 12 ? std::atoi(in.c_str() + 9) : 0;
    if (status) *status = code;
    if (head) *head = in.substr(0, end == std::string::npos ? in.size() : end);
    // Any status other than 101 closes the connection, so a later send fails.
    if (code != 101) {
        close();
        return false;
    }
    // Frames the server sent right behind its answer may already be here; receive reads them
    // first.
    buffered_ = in.substr(end + 4);
    return true;
}

// Sends bytes unframed, so a test can send frames pageFrame would not build.
bool webSocket::sendBytes(const std::string& bytes) {
    return fd_ >= 0 && sendAll(fd_, bytes);
}

bool webSocket::send(const std::string& text, int opcode) {
    return fd_ >= 0 && sendAll(fd_, pageFrame(text, opcode));
}

std::string webSocket::receive(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A whole frame in the buffer?
        if (buffered_.size() >= 2) {
            auto b = reinterpret_cast<const unsigned char*>(buffered_.data());
            bool fin = b[0] & 0x80;
            int opcode = b[0] & 0xF;
            uint64_t len = b[1] & 0x7F;
            size_t head = 2;
            if (len == 126 && buffered_.size() >= 4) {
                len = (uint64_t(b[2]) << 8) | b[3];
                head = 4;
            } else if (len == 127 && buffered_.size() >= 10) {
                len = 0;
                for (int i = 0; i < 8; ++i)
                    len = (len << 8) | b[2 + i];
                head = 10;
            } else if (len >= 126) {
                // The extended length bytes have not all arrived; head 0 makes the loop read more
                // before parsing.
                head = 0;
            }
            if (head && buffered_.size() >= head + len) {
                std::string payload = buffered_.substr(head, len);
                buffered_.erase(0, head + len);
                // Text and continuation frames build the message; binary, ping and pong frames are
                // dropped by the continue below.
                if (opcode == 0x1 || opcode == 0x0) {
                    partial_ += payload;
                    if (fin) return std::exchange(partial_, {});
                }
                if (opcode == 0x8) {
                    // The close code is the payload's first two bytes, big-endian; 1005 when the
                    // payload is shorter.
                    closeCode_ = payload.size() >= 2 ? (uint8_t(payload[0]) << 8) | uint8_t(payload[1]) : 1005;
                    return {};
                }
                continue;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // A timeout or a closed peer returns empty, leaving buffered_ and partial_ for the next
        // call.
        if (left.count() <= 0 || !readSome(fd_, buffered_, int(left.count()))) return {};
    }
}

void webSocket::close() {
    if (fd_ >= 0) ::close(fd_);
    // Setting -1 makes a second close, such as the destructor's after an explicit one, do nothing
    // and makes later sends return false.
    fd_ = -1;
}

} // namespace viewtest
