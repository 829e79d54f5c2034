// A stand-in for the Remote Desktop session's channel server and the terminal behind it: it listens
// where xrdp's channel library connects (<sockdir>/xrdpapi_<display>), answers the library's open
// request, then speaks the terminal's side of the console's channel formats.
//
// fdk_rdp_peer [--socket PATH] [--open ok|refuse|silent] [--connections K] [--chunk N] [--apart MS]
//   --open refuse              answers the open with a refusal and hangs up, as the session's server
//                              does when the client has no such channel
//   --mode speed               read the speed test (start, data, end), then send the result text:
//     --report TEXT            the result text (default "received <data messages read>")
//     --no-report              no result at all: the channel is held open, silent, until the console
//                              closes it
//     --upload N               then the terminal's own test: a start, N data messages, an end
//     --upload-unended         the upload without its end, written once the console has read the
//                              result; "upload read" once it has read the upload too, and the channel
//                              is held open, silent, until the console closes it
//     --bad-length K:L         the upload's data message K (from 0) says L bytes, still carrying 1024
//                              (repeatable)
//   --mode wizard              answer the query with the request, the settings and the log:
//     --mac MAC --version TEXT (the request; TEXT is sent as it is: "5.4.80#", or "5.4.80" alone)
//     --setting TEXT           a settings piece (repeatable), sent with its NUL
//     --raw-setting TEXT       a settings piece sent as it is, without a NUL (repeatable, in turn with
//                              --setting)
//     --log-answer A,B,...     the answer to the log request of each connection, in hex (eb, 00, 07)
//     --hello-host NAME        the hello's host name
//     --log-line TEXT          a log line (repeatable)
//     --line-end lf|nul|none   what follows each log line (default lf)
//     --flood                  after the request, 200 MB of settings pieces, far more than the channel
//                              holds; "flood sent" once all are written
// --chunk N writes the terminal's bytes in pieces of N bytes a moment apart (0: all at once).
// --apart MS writes each of the terminal's messages on its own: once the console has read everything
// before it, and MS milliseconds later (0: the messages go out back to back).
// Standard output: "listening", "open <name> <flags>", "query", "flood sent", "log request",
// "no log request", "speed data <n>", "speed end", "speed bad <reason>", "upload sent", "upload read",
// "closed".
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/sockios.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string mode = "wizard";
std::string openAnswer = "ok";
int connections = 1;
size_t chunk = 0;
int apartMs = 0;
std::string mac = "00:1A:2B:3C:4D:5E";
std::string version = "5.4.80#";
std::vector<std::string> settings; // each as it goes on the channel
std::vector<uint8_t> logAnswers;
std::string helloHost = "lab-3";
std::vector<std::string> logLines;
std::string lineEnd = "\n";
std::map<int, uint16_t> badLengths; // upload message → its length field
bool flood = false;
bool reportSet = false;
bool noReport = false;
bool uploadEnded = true;
std::string report;
int uploads = -1;

void say(const std::string& line) {
    printf("%s\n", line.c_str());
    fflush(stdout);
}

// Reads exactly n bytes within `timeoutMs`; false at the end of the stream or on time-out.
bool readExact(int fd, void* buffer, size_t n, int timeoutMs = 10000) {
    auto* p = static_cast<uint8_t*>(buffer);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (n) {
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        pollfd pfd{fd, POLLIN, 0};
        if (left <= 0 || poll(&pfd, 1, left) <= 0) return false;
        ssize_t got = recv(fd, p, n, 0);
        if (got <= 0) return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t step = chunk ? chunk : bytes.size();
    for (size_t at = 0; at < bytes.size(); at += step) {
        size_t n = std::min(step, bytes.size() - at);
        if (send(fd, bytes.data() + at, n, MSG_NOSIGNAL) != ssize_t(n)) return false;
        if (chunk) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Waits until the console has read everything written so far: the socket's send queue is empty.
bool readByConsole(int fd) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int queued = 0;
        if (ioctl(fd, SIOCOUTQ, &queued) != 0) return false;
        if (queued == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The terminal's messages: back to back, or each on its own after a pause (--apart).
bool sendMessages(int fd, const std::vector<std::string>& messages) {
    if (!apartMs) {
        std::string all;
        for (const std::string& m : messages)
            all += m;
        return writeAll(fd, all);
    }
    for (const std::string& m : messages) {
        if (!readByConsole(fd)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(apartMs));
        if (!writeAll(fd, m)) return false;
    }
    return true;
}

std::string u32(uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::string macBytes() {
    unsigned b[6] = {};
    sscanf(mac.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    std::string out;
    for (unsigned x : b)
        out += char(x);
    return out;
}

std::string helloBody() {
    std::string v = version.substr(0, version.find('#'));
    std::string body = u32(uint32_t(v.size() + 1)) + v + '\0';
    body += u32(uint32_t(helloHost.size() + 1)) + helloHost + '\0';
    body += macBytes();
    body += '\x05';
    body += '\x01';
    return body;
}

// Keeps the channel open, silent, until the console closes it.
void holdUntilClosed(int fd) {
    char byte;
    while (read(fd, &byte, 1) > 0) {}
}

void speed(int fd) {
    uint8_t header[4];
    if (!readExact(fd, header, 4) || header[0] != 1 || header[2] || header[3]) return say("speed bad start");
    uint32_t count = 0;
    for (;;) {
        if (!readExact(fd, header, 4)) return say("speed bad end of stream");
        uint32_t length = uint32_t(header[2] | header[3] << 8);
        if (header[0] == 2 && length == 0) break;
        std::vector<uint8_t> data(length);
        if (header[0] != 3 || length != 1024 || !readExact(fd, data.data(), length))
            return say("speed bad data " + std::to_string(count));
        ++count;
    }
    say("speed data " + std::to_string(count));
    say("speed end");
    if (noReport) return holdUntilClosed(fd);
    std::string text = reportSet ? report : "received " + std::to_string(count);
    std::string result = std::string{4, 0, char(text.size()), char(text.size() >> 8)} + text;
    writeAll(fd, result);
    if (uploads < 0) return;
    std::string out = std::string("\x01\0\0\0", 4);
    for (int i = 0; i < uploads; ++i) {
        uint16_t length = badLengths.count(i) ? badLengths[i] : 1024;
        out += std::string{3, 0, char(length), char(length >> 8)} + std::string(1024, char('a' + i % 26));
    }
    if (!uploadEnded) {
        // The console is in its upload then: it took the result before the upload came.
        if (!readByConsole(fd) || !writeAll(fd, out) || !readByConsole(fd)) return say("speed bad unread");
        say("upload read");
        return holdUntilClosed(fd);
    }
    out += std::string("\x02\0\0\0", 4);
    writeAll(fd, out);
    say("upload sent");
}

void wizard(int fd, int connection) {
    uint8_t query[4];
    if (!readExact(fd, query, 4) || memcmp(query, "\x09\0\0\0", 4) != 0) return say("bad query");
    say("query");
    std::vector<std::string> out{"\x0A" + macBytes() + version};
    if (flood) {
        sendMessages(fd, out);
        for (int i = 0; i < 200000; ++i)
            if (!writeAll(fd, std::string(1000, 'x') + '\0')) return;
        return say("flood sent");
    }
    out.insert(out.end(), settings.begin(), settings.end());
    out.push_back(std::string("\x0B\x00", 2));
    if (!sendMessages(fd, out)) return;
    uint8_t request = 0;
    if (!readExact(fd, &request, 1, 4000)) return say("no log request");
    if (request != 0xBE) return say("bad log request");
    say("log request");
    uint8_t answer = logAnswers.empty() ? 0 : logAnswers[std::min(size_t(connection), logAnswers.size() - 1)];
    std::vector<std::string> log{std::string(1, char(answer))};
    if (answer == 0xEB) {
        log.push_back(helloBody());
        for (const std::string& line : logLines)
            log.push_back(line + lineEnd);
        log.push_back(std::string(1, '\0'));
    }
    sendMessages(fd, log);
}

} // namespace

int main(int argc, char** argv) {
    std::string path;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--socket")
            path = value();
        else if (a == "--open")
            openAnswer = value();
        else if (a == "--connections")
            connections = atoi(value().c_str());
        else if (a == "--chunk")
            chunk = size_t(atol(value().c_str()));
        else if (a == "--apart")
            apartMs = atoi(value().c_str());
        else if (a == "--mode")
            mode = value();
        else if (a == "--mac")
            mac = value();
        else if (a == "--version")
            version = value();
        else if (a == "--setting")
            settings.push_back(value() + '\0');
        else if (a == "--raw-setting")
            settings.push_back(value());
        else if (a == "--log-answer")
            for (std::string list = value(); !list.empty();) {
                logAnswers.push_back(uint8_t(strtoul(list.substr(0, 2).c_str(), nullptr, 16)));
                list.erase(0, std::min(list.size(), size_t(3)));
            }
        else if (a == "--hello-host")
            helloHost = value();
        else if (a == "--log-line")
            logLines.push_back(value());
        else if (a == "--line-end") {
            std::string end = value();
            lineEnd = end == "nul" ? std::string(1, '\0') : end == "none" ? "" : "\n";
        } else if (a == "--bad-length") {
            std::string v = value();
            badLengths[atoi(v.c_str())] = uint16_t(atoi(v.substr(v.find(':') + 1).c_str()));
        } else if (a == "--flood")
            flood = true;
        else if (a == "--report") {
            report = value();
            reportSet = true;
        } else if (a == "--no-report")
            noReport = true;
        else if (a == "--upload")
            uploads = atoi(value().c_str());
        else if (a == "--upload-unended")
            uploadEnded = false;
        else {
            fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (path.empty()) {
        const char* display = getenv("DISPLAY");
        path = "/run/xrdp/sockdir/xrdpapi_" +
               std::to_string(display && display[0] == ':' ? atoi(display + 1) : 0);
    }
    signal(SIGPIPE, SIG_IGN);
    int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    unlink(path.c_str());
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(server, 4) != 0) {
        perror("listen");
        return 1;
    }
    say("listening");
    for (int c = 0; c < connections; ++c) {
        int fd = accept(server, nullptr, nullptr);
        if (fd < 0) break;
        uint8_t head[12];
        if (readExact(fd, head, 12)) {
            uint32_t nameLength =
                uint32_t(head[8] | head[9] << 8 | head[10] << 16 | uint32_t(head[11]) << 24);
            std::string name(nameLength < 256 ? nameLength : 0, '\0');
            uint8_t flags[4] = {};
            if (readExact(fd, name.data(), name.size()) && readExact(fd, flags, 4)) {
                say("open " + name + " " + std::to_string(flags[0] | flags[1] << 8));
                if (openAnswer == "ok") {
                    send(fd, "\0\0\0\0", 4, MSG_NOSIGNAL);
                    if (mode == "speed")
                        speed(fd);
                    else
                        wizard(fd, c);
                } else if (openAnswer == "refuse") {
                    // The library keeps its end open after a refusal: no wait for it to close.
                    send(fd, "\x01\0\0\0", 4, MSG_NOSIGNAL);
                    close(fd);
                    say("closed");
                    continue;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                }
            }
        }
        // Wait for the console to close its end.
        uint8_t rest[4096];
        pollfd pfd{fd, POLLIN, 0};
        while (poll(&pfd, 1, 5000) > 0 && recv(fd, rest, sizeof rest, 0) > 0) {}
        close(fd);
        say("closed");
    }
    close(server);
    unlink(path.c_str());
    return 0;
}
