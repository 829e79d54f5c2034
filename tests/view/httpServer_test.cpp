// The view's HTTP and WebSocket server on its own, with handlers of the test's: stopping while
// requests and pages arrive, starting again, what programs the console starts inherit, refused pages,
// what a page's queue may hold, and request framing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "childProcess.h"
#include "httpClient.h"
#include "httpServer.h"
#include "waitUntil.h"

namespace {

using namespace std::chrono_literals;
using view::httpServer;

httpServer::decision answerOk() {
    return {httpServer::decision::answer, {200, view::answerHeaders("text/plain; charset=utf-8"), "ok"}, false, {}};
}

// A server whose handlers count what they see: /res goes to a request thread, /ws opens a page (one
// asking for the protocol "refuse-me" is refused) greeted with `greeting`, anything else is answered at
// once.
struct countingServer {
    httpServer server;
    std::string greeting;
    std::atomic<int> routed{0}, served{0}, opened{0}, closed{0};
    std::mutex m;
    std::vector<std::string> targets;
    std::vector<std::string> messages;
    std::function<void(const std::shared_ptr<view::webSocketPeer>&)> onOpened;

    httpServer::handlers handlers() {
        httpServer::handlers h;
        h.route = [this](const view::httpHead& head) {
            ++routed;
            {
                std::lock_guard<std::mutex> g(m);
                targets.push_back(head.target);
            }
            if (head.target == "/res") return httpServer::decision{httpServer::decision::resource, {}, false, {}};
            if (head.target == "/ws")
                return httpServer::decision{
                    httpServer::decision::webSocket, {}, head.protocols != "refuse-me", {}, greeting};
            return answerOk();
        };
        h.serve = [this](const view::httpHead&) {
            ++served;
            return view::httpAnswer{200, view::answerHeaders("text/plain; charset=utf-8"), "resource"};
        };
        h.opened = [this](const std::shared_ptr<view::webSocketPeer>& p) {
            ++opened;
            if (onOpened) onOpened(p);
        };
        h.message = [this](const std::shared_ptr<view::webSocketPeer>&, const std::string& text, bool) {
            std::lock_guard<std::mutex> g(m);
            messages.push_back(text);
        };
        h.closed = [this](const std::shared_ptr<view::webSocketPeer>&) { ++closed; };
        return h;
    }
    bool start(const view::httpServerOptions& options = {}) {
        std::string error;
        if (!server.listen(0, options, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        server.run(handlers());
        return true;
    }
    std::vector<std::string> messagesSoFar() {
        std::lock_guard<std::mutex> g(m);
        return messages;
    }
};

std::string upgradeRequest(uint16_t port) {
    return "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\n\r\n";
}

// What the server sends until `text` has come (never, when it is empty), the server closes (`closed`) or
// `limit` passes.
std::string readUntil(int fd, const std::string& text, std::chrono::milliseconds limit = fdktest::arrival,
                      bool* closed = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string in;
    if (closed) *closed = false;
    while (text.empty() || in.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
        char buffer[4096];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        in.append(buffer, size_t(n));
    }
    return in;
}

// The messages a server's frames carry, as they came behind the handshake's answer, and the code of its
// close (-1 when none came).
struct serverFrames {
    std::vector<std::string> messages;
    int closeCode = -1;
};
serverFrames framesOf(const std::string& bytes) {
    serverFrames r;
    std::string message;
    size_t at = bytes.find("\r\n\r\n");
    at = at == std::string::npos ? bytes.size() : at + 4;
    auto byte = [&](size_t i) { return size_t(static_cast<unsigned char>(bytes[i])); };
    while (at + 2 <= bytes.size()) {
        size_t length = byte(at + 1) & 127, head = 2;
        if (length == 126 && at + 4 <= bytes.size()) {
            length = byte(at + 2) << 8 | byte(at + 3);
            head = 4;
        } else if (length == 127 && at + 10 <= bytes.size()) {
            length = 0;
            for (size_t i = 0; i < 8; ++i)
                length = length << 8 | byte(at + 2 + i);
            head = 10;
        }
        if (length >= 126 && head == 2) break;
        if (at + head + length > bytes.size()) break;
        std::string payload = bytes.substr(at + head, length);
        int opcode = int(byte(at) & 15);
        bool last = byte(at) & 0x80;
        at += head + length;
        if (opcode == 8) {
            r.closeCode = length >= 2 ? int(byte(at - length) << 8 | byte(at - length + 1)) : 1005;
            break;
        }
        if (opcode > 2) continue;
        message += payload;
        if (last) {
            r.messages.push_back(message);
            message.clear();
        }
    }
    return r;
}

// The state letter of thread `tid` of this process (R, S, D...); 0 once it is gone.
char threadState(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

std::set<pid_t> threadsOfThisProcess() {
    std::set<pid_t> tids;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') tids.insert(pid_t(std::atoi(e->d_name)));
        ::closedir(d);
    }
    return tids;
}

TEST(HttpServerStop, StoppingWhileRequestsAndPagesArriveEndsEveryPageAndThread) {
    // Six clients ask for resources and open pages while the server stops; every page opened is closed
    // by the time stop() returns. Under ThreadSanitizer (scripts/test.sh) it shows the threads' races.
    for (int round = 0; round < 10; ++round) {
        countingServer s;
        ASSERT_TRUE(s.start());
        uint16_t port = s.server.port();
        std::atomic<bool> done{false};
        std::vector<std::thread> clients;
        for (int i = 0; i < 6; ++i)
            clients.emplace_back([&, i] {
                while (!done) {
                    if (i % 2) {
                        viewtest::webSocket ws;
                        if (ws.connect(port, "")) ws.send("hello");
                    } else {
                        viewtest::httpExchange(port, "GET /res HTTP/1.1\r\nHost: h\r\n\r\n");
                    }
                }
            });
        ASSERT_TRUE(fdktest::waitUntil([&] { return s.served >= 3 && s.opened >= 3; })) << "round " << round;
        s.server.stop();
        EXPECT_EQ(s.opened.load(), s.closed.load()) << "round " << round << ": a page's thread was left running";
        done = true;
        for (auto& t : clients)
            t.join();
    }
}

TEST(HttpServerStop, APageWhoseHandshakeEndsWhileStopRunsIsClosedWithTheRest) {
    // The server's thread is held in the page's `opened` until stop() has begun and waits, so that the
    // handshake ends while stop() runs. The page is then either never opened or closed by stop().
    countingServer s;
    std::mutex m;
    std::condition_variable wake;
    bool letGo = false;
    std::atomic<pid_t> serverThread{0};
    s.onOpened = [&](const std::shared_ptr<view::webSocketPeer>&) {
        serverThread = pid_t(::syscall(SYS_gettid));
        std::unique_lock<std::mutex> g(m);
        wake.wait(g, [&] { return letGo; });
    };
    auto before = threadsOfThisProcess();
    ASSERT_TRUE(s.start());
    auto after = threadsOfThisProcess();
    std::vector<pid_t> started; // the server's thread and its request threads
    for (pid_t t : after)
        if (!before.count(t)) started.push_back(t);
    uint16_t port = s.server.port();
    viewtest::webSocket ws;
    std::thread client([&] { ws.connect(port, ""); });
    ASSERT_TRUE(fdktest::waitUntil([&] { return serverThread != 0; }));

    std::atomic<pid_t> stopper{0};
    std::atomic<bool> stopped{false};
    std::thread stopping([&] {
        stopper = pid_t(::syscall(SYS_gettid));
        s.server.stop();
        stopped = true;
    });
    // stop() waits for good, and so does each thread the server started besides the held one, or it has
    // ended: a request thread that first runs once the stop has begun ends without waiting, while the
    // others sleep until stop() wakes them.
    bool waits = fdktest::waitUntil([&] {
        if (stopper == 0 || threadState(stopper) != 'S') return false;
        for (pid_t t : started) {
            char state = threadState(t);
            if (t != serverThread && state != 0 && state != 'S') return false;
        }
        return true;
    });
    EXPECT_TRUE(waits);
    {
        std::lock_guard<std::mutex> g(m);
        letGo = true;
        wake.notify_all();
    }
    client.join();
    bool ended = fdktest::waitUntil([&] { return stopped.load(); });
    EXPECT_TRUE(ended) << "stop() did not return";
    EXPECT_TRUE(fdktest::waitUntil([&] { return s.closed == s.opened; }))
        << s.opened << " opened, " << s.closed << " closed: the page's thread waits for ever";
    if (!ended || s.closed != s.opened) {
        // A thread waits for ever: this process cannot end cleanly.
        std::fprintf(stderr, "a thread of the stopped server waits for ever\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    stopping.join();
}

TEST(HttpServerStop, OpenPagesAreToldTheConsoleEndedOnceTheMessageUnderWayIsOut) {
    // Each page is greeted, then sent its state; the second is sent a long message and one behind it.
    countingServer s;
    s.greeting = "greeting";
    const std::string big(4u << 20, 'x');
    std::atomic<int> pages{0};
    s.onOpened = [&](const std::shared_ptr<view::webSocketPeer>& p) {
        p->send(std::make_shared<const std::string>("state"));
        if (++pages == 2) {
            p->send(std::make_shared<const std::string>(big));
            p->send(std::make_shared<const std::string>("behind"));
        }
    };
    view::httpServerOptions options;
    options.endTime = 600s; // the pages here answer as soon as they can, however busy the machine
    ASSERT_TRUE(s.start(options));
    uint16_t port = s.server.port();
    viewtest::webSocket idle;
    ASSERT_TRUE(idle.connect(port, ""));
    EXPECT_EQ("greeting", idle.receive(fdktest::arrival));
    EXPECT_EQ("state", idle.receive(fdktest::arrival));
    // The second page has taken the start of the long message only.
    int busy = viewtest::connectTo(port, 4096);
    ASSERT_GE(busy, 0);
    ASSERT_TRUE(viewtest::sendAll(busy, upgradeRequest(port)));
    std::string in = readUntil(busy, std::string(64, 'x'));
    ASSERT_NE(std::string::npos, in.find("greeting"));
    ASSERT_NE(std::string::npos, in.find(std::string(64, 'x')));

    std::atomic<bool> stopped{false};
    std::thread stopping([&] {
        s.server.stop();
        stopped = true;
    });
    idle.receive(fdktest::arrival);
    EXPECT_EQ(view::httpServer::closeEnded, idle.closeCode()) << "the idle page";
    idle.close();
    // The rest of the long message, then the close; nothing of what was queued behind it.
    bool closed = false;
    in += readUntil(busy, "", fdktest::arrival, &closed);
    EXPECT_TRUE(closed) << "the server kept sending";
    serverFrames got = framesOf(in);
    EXPECT_EQ(view::httpServer::closeEnded, got.closeCode) << "the busy page";
    EXPECT_TRUE(got.messages == std::vector<std::string>({"greeting", "state", big}))
        << got.messages.size() << " messages";
    // The page answers the close as a browser does.
    const char code[] = {char(view::httpServer::closeEnded >> 8), char(view::httpServer::closeEnded & 0xFF)};
    viewtest::sendAll(busy, viewtest::pageFrame(std::string(code, 2), 0x8));
    EXPECT_TRUE(fdktest::waitUntil([&] { return stopped.load(); })) << "stop() waits for pages that answered";
    stopping.join();
    ::close(busy);
    EXPECT_EQ(2, s.opened.load());
    EXPECT_EQ(2, s.closed.load());
}

TEST(HttpServerStop, AServerStartedAgainAnswers) {
    countingServer s;
    for (int run = 0; run < 3; ++run) {
        ASSERT_TRUE(s.start()) << "run " << run;
        uint16_t port = s.server.port();
        viewtest::httpReply r = viewtest::httpExchange(port, "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(200, r.status) << "run " << run;
        r = viewtest::httpExchange(port, "GET /res HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(200, r.status) << "run " << run;
        viewtest::webSocket ws;
        EXPECT_TRUE(ws.connect(port, "")) << "run " << run;
        s.server.stop();
    }
}

// The sockets of this process on `port` (the server's own: a client's socket is on another port) and
// whether each is close-on-exec.
std::vector<bool> closeOnExecOfSocketsOn(uint16_t port) {
    std::vector<bool> found;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return found;
    std::vector<int> fds;
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') fds.push_back(std::atoi(e->d_name));
    ::closedir(d);
    for (int fd : fds) {
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_storage at{};
        socklen_t length = sizeof at;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) continue;
        uint16_t local = 0;
        if (at.ss_family == AF_INET) local = ntohs(reinterpret_cast<sockaddr_in&>(at).sin_port);
        else if (at.ss_family == AF_INET6) local = ntohs(reinterpret_cast<sockaddr_in6&>(at).sin6_port);
        else continue;
        if (local == port) found.push_back((::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
    }
    return found;
}

TEST(HttpServerDescriptors, ProgramsStartedKeepTheLimitTheConsoleHadAndGetNoneOfTheServersSockets) {
    rlimit original{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &original));
    if (original.rlim_max < 16) GTEST_SKIP() << "a hard descriptor limit too low to lower";
    // A soft limit below the hard one, as a console started from a shell has.
    rlimit started = original;
    started.rlim_cur = std::min<rlim_t>(original.rlim_max - 1, 512);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &started));

    countingServer s;
    bool listening = s.start();
    rlimit raised{};
    ::getrlimit(RLIMIT_NOFILE, &raised);
    platform::childSpec child;
    child.program = "/bin/sh";
    child.args = {"-c", "ulimit -Sn; ulimit -Hn"};
    child.environment = platform::toolEnvironment();
    platform::childResult seen = platform::runChild(child, 30000);
    ::setrlimit(RLIMIT_NOFILE, &original);
    ASSERT_TRUE(listening);
    EXPECT_EQ(original.rlim_max, raised.rlim_cur) << "the server raises its own limit";
    ASSERT_TRUE(seen.succeeded()) << seen.output;
    auto limitText = [](rlim_t l) { return l == RLIM_INFINITY ? std::string("unlimited") : std::to_string(l); };
    EXPECT_EQ(limitText(started.rlim_cur) + "\n" + limitText(started.rlim_max) + "\n", seen.output);

    // The listening sockets on both addresses and a connection taken on each are close-on-exec.
    uint16_t port = s.server.port();
    int v4 = viewtest::connectTo(port);
    ASSERT_GE(v4, 0);
    int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 at{};
    at.sin6_family = AF_INET6;
    at.sin6_port = htons(port);
    at.sin6_addr = in6addr_loopback;
    ASSERT_EQ(0, ::connect(v6, reinterpret_cast<sockaddr*>(&at), sizeof at));
    for (int fd : {v4, v6}) {
        // Answered, so taken; the connection stays open for the next request.
        ASSERT_TRUE(viewtest::sendAll(fd, "GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
        ASSERT_NE(std::string::npos, readUntil(fd, "\r\n\r\nok").find("\r\n\r\nok"));
    }
    std::vector<bool> sockets = closeOnExecOfSocketsOn(port);
    EXPECT_EQ(4u, sockets.size()) << "two listening sockets and two connections";
    for (size_t i = 0; i < sockets.size(); ++i)
        EXPECT_TRUE(sockets[i]) << "socket " << i << " of the server is inherited by programs it starts";
    ::close(v4);
    ::close(v6);
}

TEST(HttpServerPages, ARefusedPageIsToldSoAndItsConnectionShutWithoutWaitingForTheClient) {
    countingServer s;
    view::httpServerOptions options;
    options.headTime = 600s; // no time limit of the server's ends it meanwhile
    ASSERT_TRUE(s.start(options));
    viewtest::webSocket ws;
    int status = 0;
    ASSERT_TRUE(ws.connect(s.server.port(), "Sec-WebSocket-Protocol: refuse-me\r\n", &status)) << status;
    ws.receive(fdktest::arrival);
    EXPECT_EQ(httpServer::closeRefused, ws.closeCode());
    // The client never answers the close: the server shuts the connection anyway, at once.
    bool closed = false;
    readUntil(ws.fd(), "", fdktest::arrival, &closed);
    EXPECT_TRUE(closed) << "the refused page's connection is held until the client closes";
    EXPECT_EQ(0, s.opened.load());
    s.server.stop();
}

TEST(HttpServerPages, TinyMessagesAreBoundedByWhatTheyCostNotByTheirTextAlone) {
    // Sent while the page opens, on the server's thread: none of them is written before all are queued.
    countingServer s;
    view::httpServerOptions options;
    options.maxPageQueue = 64 * 1024;
    constexpr int sent = 10000;
    std::atomic<int> taken{0};
    std::atomic<bool> allSent{false};
    s.onOpened = [&](const std::shared_ptr<view::webSocketPeer>& p) {
        auto text = std::make_shared<const std::string>("x");
        for (int i = 0; i < sent; ++i)
            if (p->send(text)) ++taken;
        allSent = true;
    };
    ASSERT_TRUE(s.start(options));
    viewtest::webSocket ws;
    ASSERT_TRUE(ws.connect(s.server.port(), ""));
    ASSERT_TRUE(fdktest::waitUntil([&] { return allSent.load(); }));
    // A queued message costs far more than its one byte of text: at 64 bytes each the bound holds 1024.
    EXPECT_GT(taken.load(), 0);
    EXPECT_LE(taken.load(), int(options.maxPageQueue / 64));
    s.server.stop();
}

TEST(HttpServerFraming, ARequestWhoseBodyLengthCannotBeToldIsRefusedAndItsConnectionClosed) {
    struct framing {
        const char* transferEncoding;
        int status;
    };
    const framing cases[] = {{"xchunked", 400}, {"chunked, identity", 400}, {"identity", 400}, {"gzip", 400},
                             {"chunked", 200}};
    countingServer s;
    ASSERT_TRUE(s.start());
    uint16_t port = s.server.port();
    for (const framing& c : cases) {
        {
            std::lock_guard<std::mutex> g(s.m);
            s.targets.clear();
        }
        int fd = viewtest::connectTo(port);
        ASSERT_GE(fd, 0);
        // A body that reads as a request of its own if taken for the next one.
        std::string request = "POST /first HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: " + std::string(c.transferEncoding) +
                              "\r\n\r\n0\r\n\r\nGET /second HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
        ASSERT_TRUE(viewtest::sendAll(fd, request));
        bool closed = false;
        std::string in = readUntil(fd, "", fdktest::arrival, &closed);
        ::close(fd);
        EXPECT_TRUE(closed) << c.transferEncoding;
        EXPECT_EQ("HTTP/1.1 " + std::to_string(c.status), in.substr(0, 12)) << c.transferEncoding << ": " << in;
        size_t answers = 0;
        for (size_t at = in.find("HTTP/1."); at != std::string::npos; at = in.find("HTTP/1.", at + 1))
            ++answers;
        EXPECT_EQ(1u, answers) << c.transferEncoding << ": " << in;
        std::lock_guard<std::mutex> g(s.m);
        for (const std::string& t : s.targets)
            EXPECT_NE("/second", t) << c.transferEncoding << ": the body was taken for a request";
    }
    s.server.stop();
}

TEST(HttpServerPages, WebSocketDataSentRightBehindTheUpgradeRequestIsRead) {
    countingServer s;
    ASSERT_TRUE(s.start());
    int fd = viewtest::connectTo(s.server.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(viewtest::sendAll(fd, upgradeRequest(s.server.port()) + viewtest::pageFrame("early")));
    std::string in = readUntil(fd, "\r\n\r\n");
    ASSERT_NE(std::string::npos, in.find("\r\n\r\n")) << in;
    EXPECT_EQ("HTTP/1.1 101", in.substr(0, 12));
    ASSERT_TRUE(viewtest::sendAll(fd, viewtest::pageFrame("later")));
    ASSERT_TRUE(fdktest::waitUntil([&] { return !s.messagesSoFar().empty(); }));
    EXPECT_EQ("early", s.messagesSoFar().front()) << "the bytes behind the upgrade request were dropped";
    EXPECT_TRUE(fdktest::waitUntil([&] { return s.messagesSoFar().size() == 2; }));
    ::close(fd);
    s.server.stop();
}

// Cookie fields are dropped as they come, yet nothing around them is: requests sent one behind another
// on a connection are each answered, and the WebSocket data right behind an upgrade request is read.
TEST(HttpServerFraming, BigCookieFieldsLeaveWhatFollowsTheirHeadInPlace) {
    countingServer s;
    ASSERT_TRUE(s.start());
    uint16_t port = s.server.port();
    std::string cookies = "Cookie: a=" + std::string(300000, 'c') + "\r\n";
    int fd = viewtest::connectTo(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(viewtest::sendAll(
        fd, "GET /first HTTP/1.1\r\nHost: h\r\n" + cookies + "\r\nGET /second HTTP/1.1\r\n" + cookies +
                "Host: h\r\n\r\nGET /third HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
    bool closed = false;
    std::string in = readUntil(fd, "", fdktest::arrival, &closed);
    EXPECT_TRUE(closed);
    ::close(fd);
    {
        std::lock_guard<std::mutex> g(s.m);
        EXPECT_EQ((std::vector<std::string>{"/first", "/second", "/third"}), s.targets) << in.substr(0, 300);
    }

    fd = viewtest::connectTo(port);
    ASSERT_GE(fd, 0);
    std::string upgrade = upgradeRequest(port);
    upgrade.insert(upgrade.size() - 2, cookies);
    ASSERT_TRUE(viewtest::sendAll(fd, upgrade + viewtest::pageFrame("early")));
    in = readUntil(fd, "\r\n\r\n");
    EXPECT_EQ("HTTP/1.1 101", in.substr(0, 12)) << in.substr(0, 300);
    ASSERT_TRUE(fdktest::waitUntil([&] { return !s.messagesSoFar().empty(); }));
    EXPECT_EQ("early", s.messagesSoFar().front()) << "the bytes behind the upgrade request were dropped";
    ::close(fd);
    s.server.stop();
}

// With the process's or the system's descriptors all taken, accept fails until one frees: the server
// tries again after a pause, not at once over and over, and takes the connection once it can.
TEST(HttpServerAccept, RunningOutOfDescriptorsPausesTakingConnectionsUntilOneFrees) {
    for (int failure : {EMFILE, ENFILE}) {
        std::mutex m;
        std::vector<std::chrono::steady_clock::time_point> tries;
        std::atomic<bool> full{true};
        view::httpServerOptions options;
        options.acceptFailure = [&] {
            std::lock_guard<std::mutex> g(m);
            tries.push_back(std::chrono::steady_clock::now());
            return full ? failure : 0;
        };
        countingServer s;
        ASSERT_TRUE(s.start(options));
        int fd = viewtest::connectTo(s.server.port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(fdktest::waitUntil([&] {
            std::lock_guard<std::mutex> g(m);
            return tries.size() >= 4;
        }));
        full = false;
        {
            std::lock_guard<std::mutex> g(m);
            size_t tried = tries.size();
            for (size_t i = 1; i < std::min<size_t>(tried, 4); ++i)
                EXPECT_GE(tries[i] - tries[i - 1], 90ms)
                    << std::strerror(failure) << ": tried again at once, " << tried << " times";
        }
        ASSERT_TRUE(viewtest::sendAll(fd, "GET /after HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
        EXPECT_EQ("HTTP/1.1 200", readUntil(fd, "ok").substr(0, 12)) << std::strerror(failure);
        ::close(fd);
        s.server.stop();
    }
}

} // namespace
