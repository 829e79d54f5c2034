// The view's server as a browser and a hostile page meet it: who gets in, what a window's document
// looks like on the wire, input that reaches the engine on the window's thread, message boxes
// answered in the page, and the resources of a window.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "desktop.h"
#include "engineView.h"
#include "queuedInput.h"
#include "firstElement.h"
#include "htmlayout.h"
#include "httpClient.h"
#include "loopbackPeers.h"
#include "networkNamespace.h"
#include "paint.h"
#include "viewLog.h"
#include "viewServer.h"
#include "waitUntil.h"
#include "window.h"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

std::string upper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string tokenOf(const std::string& url) {
    return url.substr(url.find("token=") + 6);
}

// HMAC-SHA256 under the token's text, as hex: what the page's WebCrypto makes of the same.
std::string keyedHash(const std::string& token, const std::string& message) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    HMAC(EVP_sha256(), token.data(), int(token.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &size);
    std::string hex;
    for (unsigned i = 0; i < size; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", mac[i]);
        hex += two;
    }
    return hex;
}

const std::string kNonce = "0123456789abcdef00112233445566ff";

// The protocols a page offers: its nonce and its proof of it under the token.
std::string pageProtocols(const std::string& token, const std::string& nonce = kNonce) {
    return "fdk, fdk-nonce." + nonce + ", fdk-proof." + keyedHash(token, "fdk page " + nonce);
}

class ViewServer : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.start(0, &error)) << error;
        viewtest::viewAt(server.url());
        port = server.port();
        ASSERT_NE(0, port);
        token = tokenOf(server.url());
    }
    // The server started again with the limits `options` gives, on a port and with a token of its own.
    void restart(const view::httpServerOptions& options) {
        server.stop();
        std::string error;
        ASSERT_TRUE(server.start(0, &error, options)) << error;
        viewtest::viewAt(server.url());
        port = server.port();
        token = tokenOf(server.url());
    }
    std::string originHeader() const { return "Origin: http://" + viewtest::viewHost(port) + "\r\n"; }
    // What the page sends to open its WebSocket: its own origin, a nonce and its proof of it.
    std::string pageHeaders() const {
        return originHeader() + "Sec-WebSocket-Protocol: " + pageProtocols(token) + "\r\n";
    }

    view::viewServer server;
    uint16_t port = 0;
    std::string token;
};

TEST_F(ViewServer, OnlyTheTokenHolderOfThisRunsOriginGetsIn) {
    std::string url = server.url();
    // A name of its own under localhost, new each run: nobody can have been that origin before.
    std::string view = viewtest::viewHost(port);
    EXPECT_TRUE(std::regex_match(url, std::regex("http://fdk-[0-9a-f]{20}\\.localhost:" + std::to_string(port) +
                                                 "/\\?token=[0-9a-f]{32}")))
        << url;
    view::viewServer other;
    ASSERT_TRUE(other.start(0));
    EXPECT_NE(view.substr(0, view.find('.')), viewtest::viewHost(other.port()).substr(0, view.find('.')));
    std::string otherName = other.url().substr(7, other.url().find('.') - 7);
    other.stop();
    EXPECT_EQ(32u, token.size()) << "128 bits as hex";

    // The page's own files carry no secret and need none; no answer sets a cookie.
    for (const std::string& path : std::vector<std::string>{"/", "/?token=" + token, "/view.js", "/connection.js"}) {
        auto page = viewtest::httpGet(port, path);
        EXPECT_EQ(200, page.status) << path;
        EXPECT_EQ("", page.header("Set-Cookie")) << path;
        EXPECT_EQ("no-referrer", page.header("Referrer-Policy")) << path;
        EXPECT_EQ(std::string::npos, page.body.find(token)) << path;
    }
    EXPECT_NE(std::string::npos, viewtest::httpGet(port, "/").header("Content-Security-Policy").find("script-src 'self'"));

    std::string wrongToken = token;
    wrongToken[0] = wrongToken[0] == 'a' ? 'b' : 'a';
    std::string host = "Host: " + viewtest::viewHost(port) + "\r\n";
    struct {
        const char* what;
        std::string request;
        int status;
    } requests[] = {
        {"another host name", "GET / HTTP/1.1\r\nHost: attacker.example:" + std::to_string(port) + "\r\n", 403},
        {"another port", "GET / HTTP/1.1\r\nHost: " + view.substr(0, view.find(':')) + ":1\r\n", 403},
        {"the loopback address", "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n", 403},
        {"localhost", "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n", 403},
        {"another run's name", "GET / HTTP/1.1\r\nHost: " + otherName + ".localhost:" + std::to_string(port) + "\r\n",
         403},
        {"a name under this run's", "GET / HTTP/1.1\r\nHost: a." + view + "\r\n", 403},
        {"this run's name in capitals", "GET / HTTP/1.1\r\nHost: " + upper(view) + "\r\n", 200},
        {"no host", "GET / HTTP/1.1\r\n", 400},
        {"two hosts", "GET / HTTP/1.1\r\n" + host + host, 400},
        {"HTTP/1.0 without a host", "GET / HTTP/1.0\r\n", 403},
        {"the absolute form", "GET http://" + view + "/view.js HTTP/1.1\r\n" + host, 200},
        {"the absolute form of the loopback address",
         "GET http://127.0.0.1:" + std::to_string(port) + "/view.js HTTP/1.1\r\n" + host, 403},
        {"the absolute form of another host", "GET http://attacker.example/ HTTP/1.1\r\n" + host, 403},
        {"the asterisk form", "OPTIONS * HTTP/1.1\r\n" + host, 400},
        {"a resource without the key", "GET /res?w=1&u=a.png HTTP/1.1\r\n" + host, 403},
        {"a resource with the token for its key", "GET /res?k=" + token + "&w=1&u=a.png HTTP/1.1\r\n" + host, 403},
        {"a mistyped path", "GET /index.htm?token=" + token + " HTTP/1.1\r\n" + host, 404},
        {"a post", "POST / HTTP/1.1\r\n" + host + "Content-Length: 0\r\n", 405},
        {"not HTTP", "HELLO\r\n", 400},
        {"a head too long", "GET / HTTP/1.1\r\n" + host + "X-Padding: " + std::string(20000, 'x') + "\r\n", 431},
    };
    for (auto& r : requests) {
        auto reply = viewtest::httpExchange(port, r.request + "Connection: close\r\n\r\n");
        EXPECT_EQ(r.status, reply.status) << r.what;
        if (r.status == 405) {
            EXPECT_EQ("GET", reply.header("Allow"));
        }
    }
    // A browser that names another host is told what to open, never given the token.
    auto refusal = viewtest::httpGet(port, "/", "Host: rebound.example:" + std::to_string(port) + "\r\n", false);
    EXPECT_EQ("text/html; charset=utf-8", refusal.header("Content-Type"));
    EXPECT_NE(std::string::npos, refusal.body.find("Open the URL the console printed"));
    EXPECT_EQ(std::string::npos, refusal.body.find(token));

    // A WebSocket opens for the page's own origin with a nonce and the page's proof of it under the token;
    // its first message is the console's proof of the same nonce, which the page checks before it takes
    // anything. One without the proof is accepted and closed at once with the console's refusal, so that
    // the page can tell it from a lost connection; the token itself opens nothing. One that names another
    // host is a page of an earlier run or of another site: refused the same way.
    std::string loopback = "127.0.0.1:" + std::to_string(port),
                earlier = otherName + ".localhost:" + std::to_string(port);
    std::string otherNonce = "ffeeddccbbaa99887766554433221100";
    std::string rightProof = keyedHash(token, "fdk page " + kNonce);
    std::string wrongProof = rightProof;
    wrongProof[5] = wrongProof[5] == '0' ? '1' : '0';
    auto offered = [&](const std::string& protocols) {
        return originHeader() + "Sec-WebSocket-Protocol: " + protocols + "\r\n";
    };
    struct {
        const char* what;
        std::string headers;
        int status;
        bool opens;
        std::string host = {};
    } sockets[] = {
        {"the page's proof of its nonce", pageHeaders(), 101, true},
        {"each protocol in a field of its own",
         originHeader() + "Sec-WebSocket-Protocol: fdk\r\nSec-WebSocket-Protocol: fdk-nonce." + kNonce +
             "\r\nSec-WebSocket-Protocol: fdk-proof." + rightProof + "\r\n",
         101, true},
        {"a wrong proof", offered("fdk, fdk-nonce." + kNonce + ", fdk-proof." + wrongProof), 101, false},
        {"a proof of another nonce", offered("fdk, fdk-nonce." + otherNonce + ", fdk-proof." + rightProof),
         101, false},
        {"a proof under another token", offered(pageProtocols(wrongToken)), 101, false},
        {"the console's proof for the page's",
         offered("fdk, fdk-nonce." + kNonce + ", fdk-proof." + keyedHash(token, "fdk console " + kNonce)),
         101, false},
        {"no nonce", offered("fdk, fdk-proof." + rightProof), 101, false},
        {"no proof", offered("fdk, fdk-nonce." + kNonce), 101, false},
        {"a second nonce", offered(pageProtocols(token) + ", fdk-nonce." + otherNonce), 101, false},
        {"a nonce of capitals with its proof", offered(pageProtocols(token, upper(kNonce))), 101, false},
        {"a short nonce with its proof", offered(pageProtocols(token, kNonce.substr(2))), 101, false},
        {"the proof in capitals", offered("fdk, fdk-nonce." + kNonce + ", fdk-proof." + upper(rightProof)),
         101, false},
        {"the token itself", offered("fdk, fdk-token." + token), 101, false},
        {"the token itself beside a nonce", offered("fdk, fdk-token." + token + ", fdk-nonce." + kNonce), 101,
         false},
        {"no protocol at all", originHeader(), 101, false},
        {"the token in a cookie",
         originHeader() + "Cookie: fdk_view_" + std::to_string(port) + "=" + token + "\r\n", 101, false},
        {"another origin",
         "Origin: http://attacker.example\r\nSec-WebSocket-Protocol: " + pageProtocols(token) + "\r\n", 403,
         false},
        {"no origin", "Sec-WebSocket-Protocol: " + pageProtocols(token) + "\r\n", 403, false},
        {"an earlier run's page",
         "Origin: http://" + earlier + "\r\nSec-WebSocket-Protocol: " + pageProtocols(token) + "\r\n", 101,
         false, earlier},
        {"a page of the loopback address",
         "Origin: http://" + loopback + "\r\nSec-WebSocket-Protocol: " + pageProtocols(token) + "\r\n", 101,
         false, loopback},
    };
    for (auto& s : sockets) {
        viewtest::webSocket ws;
        ws.host = s.host;
        int status = 0;
        std::string head;
        ws.connect(port, s.headers, &status, &head);
        EXPECT_EQ(s.status, status) << s.what;
        if (status != 101) continue;
        std::string first = ws.receive(fdktest::arrival);
        if (s.opens) {
            // The console's proof of the page's nonce, made here as the page makes what it checks.
            EXPECT_EQ(json({{"t", "hello"}, {"proof", keyedHash(token, "fdk console " + kNonce)}}),
                      json::parse(first, nullptr, false))
                << s.what << ": " << first;
            EXPECT_NE(std::string::npos, ws.receive(fdktest::arrival).find("\"t\":\"windows\"")) << s.what;
            EXPECT_NE(std::string::npos, head.find("Sec-WebSocket-Protocol: fdk\r")) << s.what;
        } else {
            EXPECT_EQ("", first) << s.what;
            EXPECT_EQ(4401, ws.closeCode()) << s.what;
        }
        EXPECT_EQ(std::string::npos, head.find(token)) << s.what;
    }
}

// A Cookie field as a browser sends it: `count` cookies whose name and value take `size` bytes each.
std::string cookieField(int count, size_t size) {
    std::string field = "Cookie: ";
    for (int i = 0; i < count; ++i) {
        std::string name = "big" + std::to_string(i) + "=";
        field += (i ? "; " : "") + name + std::string(size - name.size(), 'c');
    }
    return field + "\r\n";
}

// A page of another port of the run's name (or of 127.0.0.1 or localhost) may set cookies there for
// whoever learns the name; the view reads none, and no Cookie field a browser sends turns it away.
TEST_F(ViewServer, CookiesOfAnySizeABrowserSendsTurnNoRequestAway) {
    std::string host = "Host: " + viewtest::viewHost(port) + "\r\n";
    std::string p = std::to_string(port);
    // Eight of 4,000 bytes; and as many as a browser keeps for a name, 180 of 4,096.
    std::string eight = cookieField(8, 4000), most = cookieField(180, 4096);
    struct {
        const char* what;
        std::string request;
        int status;
    } requests[] = {
        {"eight on the run's name", "GET / HTTP/1.1\r\n" + host + eight, 200},
        {"a browser's most on the run's name", "GET /view.js HTTP/1.1\r\n" + most + host, 200},
        {"several fields, one folded over lines, in any case",
         "GET / HTTP/1.1\r\n" + eight + host + "cookie: a=b\r\n " + std::string(20000, 'd') + "\r\n\t" +
             std::string(20000, 'e') + "\r\nCOOKIE: c=d\r\n",
         200},
        {"eight on 127.0.0.1", "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n" + eight, 403},
        {"a browser's most on localhost", "GET / HTTP/1.1\r\nHost: localhost:" + p + "\r\n" + most, 403},
        {"other fields past 16 KB beside them",
         "GET / HTTP/1.1\r\n" + host + eight + "X-Padding: " + std::string(16400, 'x') + "\r\n", 431},
        {"a folded field beside them counts whole",
         "GET / HTTP/1.1\r\n" + host + "X-Padding: a\r\n " + std::string(16400, 'x') + "\r\n" + eight, 431},
    };
    for (auto& r : requests) {
        auto reply = viewtest::httpExchange(port, r.request + "Connection: close\r\n\r\n");
        EXPECT_EQ(r.status, reply.status) << r.what;
        if (r.status == 403) {
            EXPECT_NE(std::string::npos, reply.body.find("Open the URL the console printed")) << r.what;
        }
    }

    // The page's WebSocket opens with them.
    viewtest::webSocket ws;
    int status = 0;
    EXPECT_TRUE(ws.connect(port, pageHeaders() + most, &status));
    EXPECT_EQ(101, status);
    EXPECT_NE(std::string::npos, ws.receive(fdktest::arrival).find("\"t\":\"hello\""))
        << "the page was not greeted";
    EXPECT_NE(std::string::npos, ws.receive(fdktest::arrival).find("\"t\":\"windows\""))
        << "the page did not open";
    ws.close();

    // However the bytes come: the field's name, its value and its line's end in reads of their own, and
    // what follows on the same connection answered too.
    int fd = viewtest::connectTo(port);
    ASSERT_GE(fd, 0);
    std::string value = eight.substr(std::string("Cookie: ").size());
    std::vector<std::string> pieces = {"GET / HTTP/1.1\r\n" + host + "Coo",
                                       "kie:",
                                       value.substr(0, 10000),
                                       value.substr(10000, value.size() - 10000 - 1),
                                       "\n ",
                                       "folded\r",
                                       "\nX-After: 1\r\n",
                                       "\r\nGET /view.js HTTP/1.1\r\n" + host + eight +
                                           "Connection: close\r\n\r\n"};
    for (const std::string& piece : pieces) {
        ASSERT_TRUE(viewtest::sendAll(fd, piece));
        ASSERT_TRUE(fdktest::waitUntil([&] { return viewtest::serverHasRead(fd); }));
    }
    std::string in;
    char buffer[65536];
    for (;;) {
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, int(fdktest::arrival.count())) <= 0) break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        in.append(buffer, size_t(n));
    }
    ::close(fd);
    EXPECT_EQ("HTTP/1.1 200", in.substr(0, 12)) << in.substr(0, 200);
    size_t second = in.find("HTTP/1.1 ", 1);
    ASSERT_NE(std::string::npos, second) << "the request behind it was not answered";
    EXPECT_EQ("HTTP/1.1 200", in.substr(second, 12));
}

// ---- a window with a document, driven from the page ----

// A list of a hundred entries, so that the bytes of one change can be set against the whole.
const std::string kPage = [] {
    std::string page =
        "<html><head><style>option:current { color: red } .row { flow: horizontal }</style></head>"
        "<body><widget type=select id=list>"
        "<option id=a current>Alpha</option><option id=b>Beta</option>";
    for (int i = 0; i < 100; ++i)
        page += "<option class=row><span>entry " + std::to_string(i) + "</span></option>";
    return page + "</widget><button id=ask>Ask</button><p id=answer>none</p><img src=\"res:pic.png\">"
                  "<input type=password id=pw value=secret><button id=fill>Fill</button><p "
                  "id=big></p></body></html>";
}();

LRESULT notify(NMHL_HDR* nm, void*) {
    if (nm->code == HLN_LOAD_DATA) {
        auto* ld = reinterpret_cast<NMHL_LOAD_DATA*>(nm);
        if (std::u16string(ld->uri) == u"res:pic.png") {
            static const uint8_t png[] = {0x89, 'P', 'N', 'G'};
            HTMLayoutDataReady(nm->hwnd, u"pic.png", png, sizeof png);
        }
    }
    return 0;
}

bool onEvent(void*, HELEMENT he, UINT evtg, void* prms) {
    if (evtg != HANDLE_BEHAVIOR_EVENT) return false;
    auto* p = static_cast<BEHAVIOR_EVENT_PARAMS*>(prms);
    if ((p->cmd & ~HANDLED) != BUTTON_CLICK) return false;
    const char16_t* id = nullptr;
    HTMLayoutGetAttributeByName(p->he, "id", &id);
    if (!id) return false;
    HWND hwnd = nullptr;
    HTMLayoutGetElementHwnd(he, &hwnd);
    if (std::u16string(id) == u"fill") {
        // A change of 256 KB that every page is sent.
        static std::u16string text;
        text = std::u16string(text.size() == 256 * 1024 ? 256 * 1024 - 1 : 256 * 1024, u'x');
        HTMLayoutSetElementInnerText16(firstElement(hwnd, "p#big"), text.c_str(), UINT(text.size()));
        return true;
    }
    if (std::u16string(id) != u"ask") return false;
    int answer = platform::messageBox(hwnd, u"Сохранить изменения?", u"Вопрос",
                                      platform::MB_YESNO | platform::MB_ICONQUESTION);
    std::u16string text = answer == platform::IDYES ? u"yes" : u"other";
    HTMLayoutSetElementInnerText16(firstElement(hwnd, "p#answer"), text.c_str(), UINT(text.size()));
    return true;
}

// The procedure of a test's page window: the engine takes the message first; at the window's creation
// it gets `callback` for its notifications, `onEvents` for the events `events` names (when given),
// and the page's text.
LRESULT enginePage(HWND h, UINT m, WPARAM w, LPARAM l, const std::string& page, HTMLayoutNotifyCallback callback,
                   ElementEventProc onEvents = nullptr, UINT events = 0) {
    bool handled = false;
    LRESULT r = HTMLayoutProcND(h, m, w, l, &handled);
    if (handled) return r;
    if (m != platform::WM_CREATE) return platform::defWindowProc(h, m, w, l);
    HTMLayoutSetCallback(h, callback, nullptr);
    if (onEvents) HTMLayoutWindowAttachEventHandler(h, onEvents, nullptr, events);
    HTMLayoutLoadHtml(h, reinterpret_cast<const uint8_t*>(page.data()), UINT(page.size()));
    return 0;
}

LRESULT pageProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return enginePage(h, m, w, l, kPage, notify, onEvent, HANDLE_BEHAVIOR_EVENT);
}

// Reads messages until one satisfies `wanted`; null json when none came in time.
json waitFor(viewtest::webSocket& ws, const std::function<bool(const json&)>& wanted,
             size_t* bytes = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + fdktest::arrival;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = ws.receive(2s);
        if (text.empty()) continue;
        json m = json::parse(text, nullptr, false);
        if (wanted(m)) {
            if (bytes) *bytes = text.size();
            return m;
        }
    }
    return json();
}

uint64_t findId(const json& node, const std::string& id) {
    if (node.contains("a"))
        for (auto& a : node["a"])
            if (a[0] == "id" && a[1] == id) return node["i"].get<uint64_t>();
    if (node.contains("c"))
        for (auto& k : node["c"])
            if (uint64_t found = findId(k, id)) return found;
    return 0;
}

// The src of the first img of a tree.
std::string imageSource(const json& node) {
    if (node.value("t", "") == "fdk-img" || node.value("t", "") == "img")
        for (auto& a : node.value("a", json::array()))
            if (a[0] == "src") return a[1].get<std::string>();
    for (auto& k : node.value("c", json::array()))
        if (std::string src = imageSource(k); !src.empty()) return src;
    return {};
}

const json* findNode(const json& node, uint64_t id) {
    if (node.value("i", uint64_t(0)) == id) return &node;
    if (node.contains("c"))
        for (auto& k : node["c"])
            if (const json* f = findNode(k, id)) return f;
    return nullptr;
}

// The test window on this thread, its message loop running while `browser` plays the pages on a thread of
// its own, given the window's handle and its text.
void withWindow(view::viewServer& server, const std::function<void(HWND, const std::string&)>& browser,
                std::u16string_view windowClass = u"ViewTestPage") {
    platform::registerClass(platform::windowClass{u"ViewTestPage", 0, pageProc, 0, 0});
    HWND window =
        platform::createWindow(0, windowClass, u"Консоль", platform::WS_POPUP | platform::WS_VISIBLE, 10, 20,
                               800, 600, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    std::string w = std::to_string(uint64_t(reinterpret_cast<uintptr_t>(window)));
    uint32_t uiThread = platform::currentThreadId();
    std::thread pages([&] {
        // However this ends, the program's loop ends too (a box left open is declined by the stop).
        struct ending {
            std::function<void()> run;
            ~ending() { run(); }
        } end{[&] {
            if (::testing::Test::HasFailure()) server.stop();
            platform::postThreadMessage(uiThread, platform::WM_QUIT, 0, 0);
        }};
        browser(window, w);
    });
    platform::runMessageLoop();
    pages.join();
    platform::destroyWindow(window);
}

TEST_F(ViewServer, ADocumentGoesOutWholeThenAsChangesAndInputComesBack) {
    withWindow(server, [&](HWND, const std::string& w) {
        viewtest::webSocket ws;
        ASSERT_TRUE(ws.connect(port, pageHeaders()));
        json windows = waitFor(ws, [](const json& m) { return m.value("t", "") == "windows"; });
        ASSERT_FALSE(windows.is_null());
        bool listed = false;
        for (auto& win : windows["list"])
            if (win["w"] == w) {
                listed = true;
                EXPECT_EQ("Консоль", win["title"]);
                EXPECT_EQ(800, win["cx"]);
                EXPECT_TRUE(win["visible"].get<bool>());
            }
        EXPECT_TRUE(listed);

        size_t wholeBytes = 0;
        json doc = waitFor(
            ws,
            [&](const json& m) {
                return m.value("t", "") == "doc" && m.value("w", "") == w && m.contains("whole");
            },
            &wholeBytes);
        ASSERT_FALSE(doc.is_null());
        const json& tree = doc["whole"];
        EXPECT_EQ("fdk-html", tree["t"]);
        EXPECT_EQ(std::string::npos, doc.dump().find("secret")) << "a password never goes out";
        std::string css = doc["css"].get<std::string>();
        EXPECT_NE(std::string::npos, css.find("fdk-option[st-current]{color:red;}"));
        EXPECT_NE(std::string::npos, css.find(".row{display:flex;flex-direction:row;--fdk-flow:flex;}"));
        uint64_t a = findId(tree, "a"), b = findId(tree, "b"), ask = findId(tree, "ask"),
                 answer = findId(tree, "answer");
        ASSERT_TRUE(a && b && ask && answer);

        // A click on an option: its state and the other's change, and nothing else is sent again.
        ASSERT_TRUE(ws.send(json{{"a", "click"}, {"w", w}, {"e", b}}.dump()));
        size_t clickBytes = 0;
        json change = waitFor(
            ws, [&](const json& m) { return m.value("t", "") == "doc" && m.contains("ch"); }, &clickBytes);
        ASSERT_FALSE(change.is_null());
        for (auto& c : change["ch"]) {
            EXPECT_EQ("st", c["k"]);
            if (c["i"] == b) {
                EXPECT_NE(c["st"].end(), std::find(c["st"].begin(), c["st"].end(), "current"));
            }
        }
        EXPECT_LT(clickBytes * 10, wholeBytes);

        // A message box the program asks is answered in the page, and the program goes on.
        ASSERT_TRUE(ws.send(json{{"a", "click"}, {"w", w}, {"e", ask}}.dump()));
        // The owner takes no input while the box is open; the windows and the desktop are states, and
        // either may come first.
        json desk, windowsNow;
        bool ownerDisabled = false;
        waitFor(ws, [&](const json& m) {
            if (m.value("t", "") == "desktop") desk = m;
            if (m.value("t", "") == "windows")
                for (auto& win : m["list"])
                    if (win.value("w", "") == w) ownerDisabled = !win.value("enabled", true);
            return ownerDisabled && !desk.is_null() && !desk["boxes"].empty();
        });
        ASSERT_TRUE(ownerDisabled);
        ASSERT_FALSE(desk.is_null());
        const json& box = desk["boxes"][0];
        EXPECT_EQ("Вопрос", box["caption"]);
        EXPECT_EQ("Сохранить изменения?", box["text"]);
        EXPECT_EQ(json({platform::IDYES, platform::IDNO}), box["buttons"]);
        EXPECT_EQ(json({"Да", "Нет"}), box["labels"]);
        EXPECT_EQ(w, box["owner"]);
        EXPECT_FALSE(box["closable"].get<bool>());
        // The page numbers what it sends; the number comes back once the program has taken the answer,
        // after what that changed: the owner takes input again and the program has gone on.
        ASSERT_TRUE(
            ws.send(json{{"a", "answer"}, {"id", box["id"]}, {"b", platform::IDYES}, {"n", 7}}.dump()));
        bool ownerEnabled = false, goneOn = false;
        json ack = waitFor(ws, [&](const json& m) {
            if (m.value("t", "") == "windows")
                for (auto& win : m["list"])
                    if (win.value("w", "") == w) ownerEnabled = win.value("enabled", false);
            if (m.value("t", "") == "doc" && m.contains("ch"))
                for (auto& c : m["ch"])
                    if (c.value("k", "") == "ins" && c.value("p", uint64_t(0)) == answer &&
                        c["node"].value("x", "") == "yes")
                        goneOn = true;
            return m.value("t", "") == "ack";
        });
        EXPECT_EQ(7, ack.value("n", 0));
        EXPECT_TRUE(ownerEnabled);
        EXPECT_TRUE(goneOn);

        // The window's resources, as its load-data rules gave them to the engine, under the URL the document
        // names: it carries the run's resource key, never the token.
        std::string src = imageSource(tree);
        ASSERT_EQ(0u, src.find("/res?k=")) << src;
        EXPECT_EQ(std::string::npos, src.find(token));
        std::string key = src.substr(7, src.find('&') - 7);
        auto pic = viewtest::httpGet(port, src);
        EXPECT_EQ(200, pic.status);
        EXPECT_EQ("image/png", pic.header("Content-Type"));
        EXPECT_EQ(std::string("\x89PNG"), pic.body);
        EXPECT_EQ(404, viewtest::httpGet(port, "/res?k=" + key + "&w=" + w + "&u=other.png").status);
        EXPECT_EQ(404, viewtest::httpGet(port, "/res?k=" + key + "&w=12345&u=res%3Apic.png").status);

        // A second page joining in gets the state as it is.
        viewtest::webSocket second;
        ASSERT_TRUE(second.connect(port, pageHeaders()));
        json again = waitFor(second, [&](const json& m) {
            return m.value("t", "") == "doc" && m.value("w", "") == w && m.contains("whole");
        });
        ASSERT_FALSE(again.is_null());
        const json& states = (*findNode(again["whole"], b))["st"];
        EXPECT_NE(states.end(), std::find(states.begin(), states.end(), "current"));
    });
}

// A document with two widgets for which the program makes native windows that paint.
LRESULT nativeLogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == platform::WM_PAINT) {
        platform::paintStruct ps;
        if (platform::canvas* c = platform::beginPaint(h, ps)) {
            c->textOut(0, 0, u"a line of the log");
            platform::endPaint(h, ps);
        }
        return 0;
    }
    return platform::defWindowProc(h, m, w, l);
}

LRESULT nativeNotify(NMHL_HDR* nm, void*) {
    if (nm->code == HLN_CREATE_CONTROL) {
        auto* cc = reinterpret_cast<NMHL_CREATE_CONTROL*>(nm);
        cc->outControlWindow = platform::createWindow(0, u"ViewTestNativeLog", u"",
                                                      platform::WS_CHILD | platform::WS_VISIBLE, 0, 0, 200, 40,
                                                      cc->parentWindow, nullptr);
    }
    return 0;
}

LRESULT nativePageProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    static const std::string page = "<html><body><widget type=logview id=one></widget>"
                                    "<widget type=logview id=two></widget></body></html>";
    return enginePage(h, m, w, l, page, nativeNotify);
}

TEST_F(ViewServer, WhatNativeWindowsPaintedIsForgottenOnceTheyGo) {
    platform::registerClass(platform::windowClass{u"ViewTestNativeLog", 0, nativeLogProc, 0, 0});
    platform::registerClass(platform::windowClass{u"ViewTestNativePage", 0, nativePageProc, 0, 0});
    auto remembered = [&](size_t wanted) {
        return fdktest::pumpUntil([&] {
            server.flush();
            return server.paintsRemembered() == wanted;
        });
    };
    for (int i = 0; i < 10; ++i) {
        HWND window = platform::createWindow(0, u"ViewTestNativePage", u"Журнал",
                                             platform::WS_POPUP | platform::WS_VISIBLE, 10, 20, 400, 300, nullptr,
                                             nullptr);
        ASSERT_NE(nullptr, window);
        struct destroy {
            HWND& w;
            ~destroy() {
                if (w) platform::destroyWindow(w);
            }
        } atTheEnd{window};
        ASSERT_TRUE(remembered(2)) << "window " << i << ": both native windows' paints are sent";
        // An element's native window goes with the element while its window stays.
        ASSERT_EQ(HLDOM_OK, HTMLayoutDeleteElement(firstElement(window, "widget#one")));
        ASSERT_TRUE(remembered(1)) << "window " << i << ": " << server.paintsRemembered() << " remembered";
        platform::destroyWindow(std::exchange(window, nullptr));
        ASSERT_TRUE(remembered(0)) << "window " << i << ": " << server.paintsRemembered() << " remembered";
    }
}

// A page with a log whose native window draws its size: its paint fills its client area and says
// "<width>x<height>"; a print does so for the size asked and says that the scrollbar beside it shows a
// page of its height. A scroll of that scrollbar notes the native window's size and what it last drew.
std::atomic<HWND> sizedLog{nullptr};
std::mutex scrolledMutex;
std::string scrolledAt;

std::string sizeText(platform::size s) {
    return std::to_string(s.cx) + "x" + std::to_string(s.cy);
}

void drawSize(platform::canvas& c, platform::size s) {
    c.fillRect(platform::rect{0, 0, s.cx, s.cy}, platform::createSolidBrush(platform::rgb(10, 20, 30)));
    std::string t = sizeText(s);
    c.textOut(0, 0, std::u16string(t.begin(), t.end()));
}

LRESULT sizedLogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == platform::WM_PAINT) {
        platform::paintStruct ps;
        if (platform::canvas* c = platform::beginPaint(h, ps)) {
            drawSize(*c, {ps.paint.width(), ps.paint.height()});
            platform::endPaint(h, ps);
        }
        return 0;
    }
    if (m == platform::WM_PRINTCLIENT) {
        auto* request = reinterpret_cast<platform::printRequest*>(l);
        drawSize(*request->dc, request->client);
        uint64_t bar = 0;
        HTMLayoutGetElementUID(firstElement(platform::getParent(h), "widget#bar"), &bar);
        request->scroll = platform::scrollShown{bar, 0, 0, request->client.cy, request->client.cy};
        return 1;
    }
    return platform::defWindowProc(h, m, w, l);
}

LRESULT sizedLogNotify(NMHL_HDR* nm, void*) {
    if (nm->code == HLN_CREATE_CONTROL) {
        auto* cc = reinterpret_cast<NMHL_CREATE_CONTROL*>(nm);
        cc->outControlWindow =
            platform::createWindow(0, u"ViewTestSizedLog", u"", platform::WS_CHILD | platform::WS_VISIBLE, 0,
                                   0, 0, 0, cc->parentWindow, nullptr);
        sizedLog = cc->outControlWindow;
    }
    return 0;
}

bool onSizedLogScroll(void*, HELEMENT, UINT evtg, void*) {
    if (evtg != HANDLE_SCROLL) return false;
    HWND log = sizedLog.load();
    platform::rect r;
    platform::getClientRect(log, r);
    platform::paintRecord painted = platform::lastPaint(log);
    std::string drawn;
    for (const platform::paintOp& op : painted.ops)
        if (op.what == platform::paintOp::text) drawn = std::string(op.s.begin(), op.s.end());
    std::lock_guard<std::mutex> g(scrolledMutex);
    scrolledAt = sizeText({r.width(), r.height()}) + ", drawn " + drawn;
    return true;
}

LRESULT sizedPageProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    static const std::string page = "<html><body><widget type=logview id=log></widget>"
                                    "<widget type=vscrollbar id=bar></widget></body></html>";
    return enginePage(h, m, w, l, page, sizedLogNotify, onSizedLogScroll, HANDLE_SCROLL);
}

// The whole document of the window `w` that a page joining now is sent; null when none came.
json joinedDocument(viewtest::webSocket& page, uint16_t port, const std::string& headers, const std::string& w) {
    if (!page.connect(port, headers)) return json();
    json doc = waitFor(page, [&](const json& m) {
        return m.value("t", "") == "doc" && m.value("w", "") == w && m.contains("whole");
    });
    return doc.is_null() ? doc : doc["whole"];
}

// The text a paint message draws, its runs in order.
std::string paintedText(const json& paint) {
    std::string out;
    for (auto& line : paint["lines"])
        for (auto& run : line["runs"])
            out += run["s"].get<std::string>();
    return out;
}

TEST_F(ViewServer, EachPageIsSentTheNativeWindowsPaintForItsOwnBox) {
    platform::registerClass(platform::windowClass{u"ViewTestSizedLog", 0, sizedLogProc, 0, 0});
    platform::registerClass(platform::windowClass{u"ViewTestSizedPage", 0, sizedPageProc, 0, 0});
    withWindow(
        server,
        [&](HWND, const std::string& w) {
            viewtest::webSocket pages[3];
            uint64_t log = 0, bar = 0;
            auto join = [&](viewtest::webSocket& page) {
                json whole = joinedDocument(page, port, pageHeaders(), w);
                log = findId(whole, "log");
                bar = findId(whole, "bar");
                ASSERT_TRUE(log && bar);
            };
            join(pages[0]);
            join(pages[1]);
            const std::string native = std::to_string(uint64_t(reinterpret_cast<uintptr_t>(sizedLog.load())));
            // The next paint of the log a page is sent that draws `drawn`, made for its size (with the
            // scrollbar's state) or the window's own paint.
            auto paintOf = [&](viewtest::webSocket& page, const std::string& drawn, bool forItsSize) {
                return waitFor(page, [&](const json& m) {
                    return m.value("t", "") == "paint" && m.value("w", "") == native &&
                           paintedText(m) == drawn && m.contains("bar") == forItsSize;
                });
            };
            int n = 0;
            auto box = [&](viewtest::webSocket& page, std::vector<int> r) {
                ASSERT_TRUE(page.send(json{{"a", "box"}, {"w", w}, {"e", log}, {"r", r}, {"n", ++n}}.dump()));
            };

            // Each page measures the log's box. The window takes the box given last; the page of that
            // box is sent the window's own paint, the other one made for its own box, which also says
            // what the scrollbar shows there.
            box(pages[0], {0, 0, 300, 160});
            ASSERT_FALSE(paintOf(pages[0], "300x160", false).is_null());
            box(pages[1], {10, 20, 610, 340});
            json own = paintOf(pages[1], "600x320", false);
            ASSERT_FALSE(own.is_null());
            EXPECT_EQ(json({0, 0, 600, 320}), own["fills"][0]["r"]);
            json sized = paintOf(pages[0], "300x160", true);
            ASSERT_FALSE(sized.is_null()) << "the first page is sent a paint of its own box";
            EXPECT_EQ(json({0, 0, 300, 160}), sized["fills"][0]["r"]);
            EXPECT_EQ(bar, sized["bar"]["e"]);
            EXPECT_EQ(json({0, 0, 160, 160}), sized["bar"]["v"]);

            // One page's new box changes nothing of what the other is shown.
            box(pages[0], {0, 0, 200, 100});
            ASSERT_FALSE(paintOf(pages[0], "200x100", false).is_null());
            ASSERT_FALSE(paintOf(pages[1], "600x320", true).is_null()) << "the second page keeps its size";

            // A scroll acts at the size of the page that scrolls: the window is that size, and drawn so,
            // when the program pages it.
            ASSERT_TRUE(pages[1].send(
                json{{"a", "scroll"}, {"w", w}, {"e", bar}, {"cmd", SCROLL_STEP_PLUS}, {"n", 99}}.dump()));
            ASSERT_FALSE(waitFor(pages[1], [](const json& m) {
                             return m.value("t", "") == "ack" && m.value("n", 0) == 99;
                         }).is_null());
            {
                std::lock_guard<std::mutex> g(scrolledMutex);
                EXPECT_EQ("600x320, drawn 600x320", scrolledAt);
            }
            ASSERT_FALSE(paintOf(pages[0], "200x100", true).is_null()) << "the first page keeps its size";

            // A page that measured no box is sent the window's own paint.
            join(pages[2]);
            ASSERT_FALSE(paintOf(pages[2], "600x320", false).is_null());
        },
        u"ViewTestSizedPage");
}

// A page may send its log's box any number of times, as a browser does while its window is dragged. Of
// the paints made for the pages' sizes the server keeps those of the sizes the pages have now, one a
// page, and none once the pages left. The log is hidden, so no paint of its own clears them.
TEST_F(ViewServer, OnlyThePaintsOfTheSizesPagesHaveNowAreKept) {
    platform::registerClass(platform::windowClass{u"ViewTestSizedLog", 0, sizedLogProc, 0, 0});
    platform::registerClass(platform::windowClass{u"ViewTestSizedPage", 0, sizedPageProc, 0, 0});
    withWindow(
        server,
        [&](HWND window, const std::string& w) {
            engine::queued::onWindowThread(window, [&] {
                HTMLayoutSetStyleAttribute(firstElement(window, "widget#log"), "display", u"none");
            });
            viewtest::webSocket pages[2];
            uint64_t log = 0;
            for (auto& page : pages) {
                log = findId(joinedDocument(page, port, pageHeaders(), w), "log");
                ASSERT_TRUE(log);
            }
            const std::string native = std::to_string(uint64_t(reinterpret_cast<uintptr_t>(sizedLog.load())));
            // Sends the boxes of `sizes` and waits until the last is taken and its paint sent.
            int n = 0;
            auto boxes = [&](viewtest::webSocket& page, const std::vector<platform::size>& sizes) {
                for (platform::size s : sizes)
                    ASSERT_TRUE(page.send(json{{"a", "box"}, {"w", w}, {"e", log}, {"r", {0, 0, s.cx, s.cy}},
                                               {"n", ++n}}
                                              .dump()));
                bool painted = false;
                ASSERT_FALSE(waitFor(page, [&](const json& m) {
                                 if (m.value("t", "") == "paint" && m.value("w", "") == native)
                                     painted = paintedText(m) == sizeText(sizes.back());
                                 return painted && m.value("t", "") == "ack" && m.value("n", 0) == n;
                             }).is_null())
                    << sizeText(sizes.back());
            };
            boxes(pages[1], {{600, 320}});
            std::vector<platform::size> dragged;
            for (int i = 0; i < 400; ++i)
                dragged.push_back({100 + i, 50 + i / 2});
            boxes(pages[0], dragged);
            EXPECT_EQ(2u, server.sizedPaintsKept());
            boxes(pages[1], {{610, 330}});
            EXPECT_EQ(2u, server.sizedPaintsKept()) << "the size a page left is not kept";

            pages[0].close();
            EXPECT_TRUE(fdktest::waitUntil([&] { return server.sizedPaintsKept() == 1; }))
                << server.sizedPaintsKept();
            pages[1].close();
            EXPECT_TRUE(fdktest::waitUntil([&] { return server.sizedPaintsKept() == 0; }))
                << server.sizedPaintsKept();
        },
        u"ViewTestSizedPage");
}

// The console ends during a flood: the look under way when the view stops is given up, so the stop
// waits for no document that nobody will be shown. A look of many nodes is timed first, from its take on
// the window's thread to the page; the stop right after the next such take must end well within that.
TEST_F(ViewServer, AStopDoesNotWaitForTheLookUnderWay) {
    withWindow(server, [&](HWND window, const std::string& w) {
        viewtest::webSocket page;
        ASSERT_TRUE(page.connect(port, pageHeaders()));
        ASSERT_FALSE(waitFor(page, [&](const json& m) { return m.value("w", "") == w && m.contains("whole"); })
                         .is_null());
        // As a flood of announcements rewrites the terminals' list: ten thousand entries at once, on the
        // window's thread. The look is taking them once the window has no changes left, and has taken them
        // once the window's thread has gone on to the next task.
        auto rewrite = [&](int round) {
            std::string html;
            for (int i = 0; i < 10000; ++i)
                html += "<span>" + std::to_string(round) + "-" + std::to_string(i) + "</span>";
            engine::queued::onWindowThread(window, [&] {
                HTMLayoutSetElementHtml(firstElement(window, "p#big"), reinterpret_cast<const uint8_t*>(html.data()),
                                        UINT(html.size()), SIH_REPLACE_CONTENT);
            });
            bool taking = fdktest::waitUntil([&] {
                std::vector<HWND> changed = engine::changedWindows();
                return std::find(changed.begin(), changed.end(), window) == changed.end();
            });
            return taking && engine::queued::onWindowThread(window, [] {});
        };
        using clock = std::chrono::steady_clock;
        ASSERT_TRUE(rewrite(1));
        auto start = clock::now();
        // Ten thousand nodes are a large look: a sanitized build on a loaded machine takes more than the
        // usual wait to build and send it, as long as it takes to start a program.
        for (std::string text; text.find("\"1-9999\"") == std::string::npos;) {
            text = page.receive(fdktest::programStart);
            ASSERT_FALSE(text.empty()) << "the look did not come";
        }
        auto look = clock::now() - start;

        ASSERT_TRUE(rewrite(2));
        start = clock::now();
        page.close(); // gone: the stop does not wait for its answer either
        server.stop();
        auto stop = clock::now() - start;
        EXPECT_LT(stop, look / 4) << "the stop took "
                                  << std::chrono::duration_cast<std::chrono::milliseconds>(stop).count()
                                  << " ms, a look "
                                  << std::chrono::duration_cast<std::chrono::milliseconds>(look).count() << " ms";
    });
}

// ---- what neither a page nor a peer without the token can do to the server ----

std::mutex loggedMutex;
std::vector<std::string> logged;

void keepLine(const char* line) {
    std::lock_guard<std::mutex> g(loggedMutex);
    logged.push_back(line);
}

std::vector<std::string> takeLogged() {
    std::lock_guard<std::mutex> g(loggedMutex);
    return std::exchange(logged, {});
}

bool isAck(const json& m, int n) {
    return m.is_object() && m.value("t", "") == "ack" && m.value("n", 0) == n;
}

TEST_F(ViewServer, AMessageOfAnyShapeIsRefusedWithALogLineAndTheConnectionGoesOn) {
    view::setViewLog(keepLine);
    struct resetLog {
        ~resetLog() { view::setViewLog(nullptr); }
    } reset;
    viewtest::webSocket ws;
    ASSERT_TRUE(ws.connect(port, pageHeaders()));
    struct {
        const char* what;
        std::string message;
        int opcode;
        int acknowledged; // the message's own number, 0 when it has none the server can read
        const char* why;
    } cases[] = {
        {"a flag of another type", R"({"a":"file","id":1,"confirmed":"yes","n":1})", 1, 1,
         "file: its field \"confirmed\" is not true or false"},
        {"not JSON", R"({"a":"click",)", 1, 0, "it is not a JSON object"},
        {"an array", "[1,2,3]", 1, 0, "it is not a JSON object"},
        {"nesting deeper than any page sends", std::string(20000, '[') + std::string(20000, ']'), 1, 0,
         "it is not a JSON object"},
        {"no action", R"({"n":2})", 1, 2, "its field \"a\" names no action"},
        {"an action that is a number", R"({"a":7,"n":3})", 1, 3, "its field \"a\" names no action"},
        {"an unknown action", R"({"a":"format","n":4})", 1, 4, "its field \"a\" names no known action"},
        {"a window action without a window", R"({"a":"click","e":1,"n":5})", 1, 5,
         "click: its field \"w\" is missing"},
        {"a window as a number", R"({"a":"click","w":12,"e":1,"n":6})", 1, 6,
         "click: its field \"w\" is not a window"},
        {"a negative element", R"({"a":"click","w":"1","e":-1,"n":7})", 1, 7,
         "click: its field \"e\" is not an id"},
        {"a key code as text", R"({"a":"key","w":"1","k":"13","n":8})", 1, 8,
         "key: its field \"k\" is not a whole number in its range"},
        {"a key code beyond 32 bits", R"({"a":"key","w":"1","k":4294967296,"n":9})", 1, 9,
         "key: its field \"k\" is not a whole number in its range"},
        {"a box of three numbers", R"({"a":"box","w":"1","e":1,"r":[1,2,3],"n":10})", 1, 10,
         "box: its field \"r\" is not four numbers"},
        {"a box with text", R"({"a":"box","w":"1","e":1,"r":["1",2,3,4],"n":11})", 1, 11,
         "box: its field \"r\" is not four numbers"},
        {"a move far beyond the screen", R"({"a":"move","w":"1","x":1e300,"n":12})", 1, 12,
         "move: its field \"x\" is not a whole number in its range"},
        {"a button that is a fraction", R"({"a":"answer","id":1,"b":1.5,"n":13})", 1, 13,
         "answer: its field \"b\" is not a whole number in its range"},
        {"a folder that is an object", R"({"a":"ls","id":1,"path":{},"n":14})", 1, 14,
         "ls: its field \"path\" is not text"},
        {"a number that is text", R"({"a":"ping","n":"15"})", 1, 0, "its field \"n\" is not an id"},
        {"a binary message", R"({"a":"ping","n":16})", 2, 0, "it is not text"},
        // What is typed may be a password: the line names the field, never the value.
        {"a typed value with a broken window", R"({"a":"type","w":"x","e":1,"v":"пароль-7","n":17})", 1, 17,
         "type: its field \"w\" is not a window"},
    };
    int sync = 100;
    std::set<std::string> kinds;
    for (auto& c : cases) {
        ASSERT_TRUE(ws.send(c.message, c.opcode)) << c.what;
        // A ping after it: once its number is back, the message before it has been dealt with.
        ++sync;
        ASSERT_TRUE(ws.send(json{{"a", "ping"}, {"n", sync}}.dump())) << c.what;
        bool ownAck = false;
        json ack = waitFor(ws, [&](const json& m) {
            if (c.acknowledged && isAck(m, c.acknowledged)) ownAck = true;
            return isAck(m, sync);
        });
        ASSERT_FALSE(ack.is_null()) << c.what << ": the connection went on";
        EXPECT_EQ(c.acknowledged != 0, ownAck) << c.what;
        // The first of each kind is logged with its reason; a kind seen before is counted, and the count
        // written at most once a second, whenever that comes.
        std::vector<std::string> lines;
        for (std::string& line : takeLogged())
            if (!std::regex_match(line, std::regex("view: [0-9]+ more messages from pages were refused")))
                lines.push_back(line);
        if (!kinds.insert(c.why).second) {
            EXPECT_EQ(std::vector<std::string>{}, lines) << c.what;
            continue;
        }
        ASSERT_EQ(1u, lines.size()) << c.what;
        EXPECT_EQ(std::string("view: a message from a page was refused: ") + c.why, lines[0]) << c.what;
    }
}

// Nothing here waits for a slow peer's deadline: it is made twice as long as a test waits for anything,
// so a page held by one would not come in time.
TEST_F(ViewServer, PeersWithoutTheTokenHoldNoThreadWhileFiftyPagesWork) {
    view::httpServerOptions options;
    options.headTime = 2 * fdktest::programStart;
    restart(options);
    using clock = std::chrono::steady_clock;
    auto ms = [](clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    // Peers without the token: 200 send half a head and stop, 100 more send nothing at all.
    std::vector<int> slow;
    for (int i = 0; i < 300; ++i) {
        int fd = viewtest::connectTo(port);
        ASSERT_GE(fd, 0);
        if (i < 200) {
            std::string half = "GET / HTTP/1.1\r\nHost: " + viewtest::viewHost(port) + "\r\n";
            ASSERT_EQ(ssize_t(half.size()), ::send(fd, half.data(), half.size(), MSG_NOSIGNAL));
        }
        slow.push_back(fd);
    }
    struct closeAll {
        std::vector<int>& fds;
        ~closeAll() {
            for (int fd : fds)
                ::close(fd);
        }
    } closing{slow};
    // And one that sends a whole head and then bytes without end, as fast as it can.
    int flood = viewtest::connectTo(port);
    ASSERT_GE(flood, 0);
    std::thread flooding([flood, port = port] {
        std::string head = "GET / HTTP/1.1\r\nHost: " + viewtest::viewHost(port) + "\r\n\r\n";
        std::string more(65536, 'x');
        if (::send(flood, head.data(), head.size(), MSG_NOSIGNAL) <= 0) return;
        while (::send(flood, more.data(), more.size(), MSG_NOSIGNAL) > 0) {}
    });
    struct endFlood {
        int fd;
        std::thread& t;
        ~endFlood() {
            ::shutdown(fd, SHUT_RDWR);
            t.join();
            ::close(fd);
        }
    } ending{flood, flooding};

    // Fifty pages of one browser at once, each given the program's state.
    auto started = clock::now();
    std::vector<std::unique_ptr<viewtest::webSocket>> pages;
    for (int i = 0; i < 50; ++i) {
        pages.push_back(std::make_unique<viewtest::webSocket>());
        ASSERT_TRUE(pages.back()->connect(port, pageHeaders())) << "page " << i;
    }
    for (auto& p : pages)
        ASSERT_FALSE(waitFor(*p, [](const json& m) { return m.value("t", "") == "windows"; }).is_null());
    auto fiftyOpen = clock::now() - started;

    // Each page's action is taken and acknowledged.
    started = clock::now();
    for (size_t i = 0; i < pages.size(); ++i)
        ASSERT_TRUE(pages[i]->send(json{{"a", "ping"}, {"n", i + 1}}.dump()));
    for (size_t i = 0; i < pages.size(); ++i)
        ASSERT_FALSE(waitFor(*pages[i], [&](const json& m) { return isAck(m, int(i + 1)); }).is_null()) << i;
    auto fiftyActions = clock::now() - started;

    // A new page loads: its page file and its WebSocket.
    started = clock::now();
    auto page = viewtest::httpGet(port, "/");
    EXPECT_EQ(200, page.status);
    viewtest::webSocket newPage;
    ASSERT_TRUE(newPage.connect(port, pageHeaders()));
    ASSERT_FALSE(waitFor(newPage, [](const json& m) { return m.value("t", "") == "windows"; }).is_null());
    auto newPageLoad = clock::now() - started;
    std::printf("with 300 slow peers held and one flooding: 50 pages open in %lld ms, their 50 actions "
                "acknowledged in %lld ms, "
                "a new page loaded in %lld ms\n",
                (long long)ms(fiftyOpen), (long long)ms(fiftyActions), (long long)ms(newPageLoad));
}

// ---- admission: another user's connections, and what gives way when too many wait ----

// A local process of another user (nobody) that opens connections in a loop, holds them and sends
// nothing; it says on `ready` once it has opened its first hundred. Ends with the test.
struct floodOfAnotherUser {
    pid_t pid = -1;
    explicit floodOfAnotherUser(uint16_t port) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid = fork();
        if (pid == 0) {
            // Only calls that are safe in a child of a threaded process.
            ::close(ready[0]);
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            int held[2000];
            size_t count = 0;
            uint64_t opened = 0;
            for (;;) {
                int fd = socket(AF_INET, SOCK_STREAM, 0);
                if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
                    held[count++] = fd;
                    if (++opened == 100) {
                        char one = 1;
                        if (write(ready[1], &one, 1) != 1) _exit(3);
                    }
                } else if (fd >= 0) {
                    ::close(fd);
                }
                if (count == 2000 || fd < 0) {
                    for (size_t i = 0; i < count; ++i)
                        ::close(held[i]);
                    count = 0;
                }
            }
        }
        ::close(ready[1]);
        char one = 0;
        if (pid < 0 || ::read(ready[0], &one, 1) != 1) pid = pid > 0 ? (kill(pid, SIGKILL), waitpid(pid, nullptr, 0), -1) : -1;
        ::close(ready[0]);
    }
    ~floodOfAnotherUser() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

TEST_F(ViewServer, RequestsComingLateAfterTheirConnectsAreAnsweredWhileAnotherUserFloods) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can play another user";
    // A server that counts the connections it takes and keeps few waiting: were the flood's connections
    // held as the person's are, a request's connection would give way to them. How late a request comes
    // is counted in the flood's connections taken meanwhile, the same at any speed of the machine, so
    // the deadline for a request's head is no part of this.
    server.stop();
    std::atomic<uint64_t> taken{0};
    view::httpServerOptions options;
    options.maxWaiting = 64;
    options.headTime = 10 * fdktest::arrival;
    options.beforeAdmission = [&taken] { ++taken; };
    view::viewServer flooded;
    std::string error;
    ASSERT_TRUE(flooded.start(0, &error, options)) << error;
    viewtest::viewAt(flooded.url());
    port = flooded.port();
    token = tokenOf(flooded.url());
    view::loopbackPeers peers;
    ASSERT_TRUE(peers.open(&error)) << error;
    floodOfAnotherUser flood(port);
    ASSERT_GT(flood.pid, 0) << "the flood did not start";
    // A browser opens connections ahead of its requests: each request comes a while after its connect.
    std::string request = "GET /ws HTTP/1.1\r\nHost: " + viewtest::viewHost(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                          "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                          pageHeaders() + "\r\n";
    int answered = 0;
    for (uint64_t late : {10, 100, 1000})
        for (int i = 0; i < 10; ++i) {
            int fd = viewtest::connectTo(port);
            ASSERT_GE(fd, 0);
            sockaddr_storage own{}, at{};
            socklen_t length = sizeof own;
            ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length));
            length = sizeof at;
            ASSERT_EQ(0, getpeername(fd, reinterpret_cast<sockaddr*>(&at), &length));
            auto closedByServer = [fd] {
                pollfd p{fd, POLLIN, 0};
                return ::poll(&p, 1, 0) > 0;
            };
            // The server has taken the connection once the kernel shows the server's end of it held by a
            // descriptor; then the flood's next `late` connections are taken before the request comes.
            uid_t owner;
            ASSERT_TRUE(fdktest::waitUntil([&] { return peers.ownerOf(at, own, &owner) || closedByServer(); },
                                           4 * fdktest::arrival))
                << "the server took no connection of the person's behind the flood";
            uint64_t from = taken;
            ASSERT_TRUE(fdktest::waitUntil([&] { return taken >= from + late || closedByServer(); },
                                           4 * fdktest::arrival))
                << "the server took " << taken - from << " of the flood's connections";
            std::string in;
            char buffer[4096];
            bool sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
            // A connection that gave way is closed at once; one that waits its turn is answered.
            auto deadline = std::chrono::steady_clock::now() + 4 * fdktest::arrival;
            pollfd p{fd, POLLIN, 0};
            while (sent && in.find("\r\n\r\n") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline && ::poll(&p, 1, 1000) >= 0) {
                if (!p.revents) continue;
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                in.append(buffer, size_t(n));
            }
            ::close(fd);
            if (in.compare(0, 12, "HTTP/1.1 101") == 0)
                ++answered;
            else
                ADD_FAILURE() << "a request after " << late << " of the flood's connections got: "
                              << in.substr(0, 40);
        }
    EXPECT_EQ(30, answered);
}

TEST_F(ViewServer, WaitingConnectionsThatSentNothingGiveWayFirstOldestFirst) {
    server.stop();
    view::viewServer small;
    view::httpServerOptions options;
    options.maxWaiting = 16;
    ASSERT_TRUE(small.start(0, nullptr, options));
    viewtest::viewAt(small.url());
    uint16_t smallPort = small.port();
    std::string host = "Host: " + viewtest::viewHost(smallPort) + "\r\n";
    // Eight whose requests have begun to arrive, then forty that send nothing.
    std::vector<int> begun, silent;
    for (int i = 0; i < 8; ++i) {
        begun.push_back(viewtest::connectTo(smallPort));
        std::string start = "GET /view.js HTTP/1.1\r\n";
        ASSERT_EQ(ssize_t(start.size()), ::send(begun.back(), start.data(), start.size(), MSG_NOSIGNAL));
    }
    for (int fd : begun)
        ASSERT_EQ(ssize_t(host.size()), ::send(fd, host.data(), host.size(), MSG_NOSIGNAL));
    for (int i = 0; i < 40; ++i)
        silent.push_back(viewtest::connectTo(smallPort));
    auto answered = [](int fd, const std::string& rest) {
        if (!rest.empty() && ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL) != ssize_t(rest.size())) return false;
        std::string in;
        char buffer[65536];
        pollfd p{fd, POLLIN, 0};
        while (in.find("\r\n\r\n") == std::string::npos && ::poll(&p, 1, int(fdktest::arrival.count())) > 0) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            in.append(buffer, size_t(n));
        }
        return in.compare(0, 15, "HTTP/1.1 200 OK") == 0;
    };
    // The newest silent ones are still held; the oldest gave way (the server closed them).
    std::string whole = "GET /view.js HTTP/1.1\r\n" + host + "\r\n";
    EXPECT_TRUE(fdktest::waitUntil([&] {
        pollfd p{silent[0], POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    })) << "the oldest silent connection is closed";
    EXPECT_TRUE(answered(silent.back(), whole)) << "the newest silent connection is answered";
    for (size_t i = 0; i < begun.size(); ++i)
        EXPECT_TRUE(answered(begun[i], "\r\n")) << "begun request " << i << " is never dropped";
    for (int fd : begun)
        ::close(fd);
    for (int fd : silent)
        ::close(fd);
}

// ---- pages that take nothing ----

// Clicks the two first options of the list in turn, `times` clicks, each waited for until its
// acknowledgement came (the change it made has been sent): the milliseconds each took.
std::vector<long> selectInTurn(viewtest::webSocket& ws, const std::string& w, uint64_t a, uint64_t b, int times,
                               int& number) {
    std::vector<long> took;
    for (int i = 0; i < times; ++i) {
        int n = ++number;
        auto started = std::chrono::steady_clock::now();
        if (!ws.send(json{{"a", "click"}, {"w", w}, {"e", i % 2 ? a : b}, {"n", n}}.dump())) break;
        if (waitFor(ws, [&](const json& m) { return isAck(m, n); }).is_null()) break;
        took.push_back(long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                  started)
                                .count()));
    }
    return took;
}

std::string figures(const std::vector<long>& ms) {
    std::vector<long> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) return "none";
    return "median " + std::to_string(sorted[sorted.size() / 2]) + " ms, max " + std::to_string(sorted.back()) + " ms";
}

// Were a selection to wait for a page that takes nothing, it would wait until that page is closed for
// stalling: twice as long as a test waits for the selection's acknowledgement.
TEST_F(ViewServer, APageThatTakesNothingHoldsNoOtherPage) {
    view::httpServerOptions options;
    options.stallTime = 2 * fdktest::programStart;
    restart(options);
    withWindow(server, [&](HWND, const std::string& w) {
        viewtest::webSocket page;
        ASSERT_TRUE(page.connect(port, pageHeaders()));
        json doc = waitFor(page, [&](const json& m) { return m.value("t", "") == "doc" && m.contains("whole"); });
        ASSERT_FALSE(doc.is_null());
        uint64_t a = findId(doc["whole"], "a"), b = findId(doc["whole"], "b"), fill = findId(doc["whole"], "fill");
        int number = 0;
        std::vector<long> alone = selectInTurn(page, w, a, b, 20, number);
        ASSERT_EQ(20u, alone.size());

        // A page that never reads, with a receive buffer as small as it gets, and one that floods pings and
        // never reads their pongs; a change of 256 KB fills what their connections hold.
        viewtest::webSocket stalled, pinging;
        ASSERT_TRUE(stalled.connect(port, pageHeaders(), nullptr, nullptr, 1));
        ASSERT_TRUE(pinging.connect(port, pageHeaders(), nullptr, nullptr, 1));
        std::atomic<bool> flooding{true};
        std::thread pings([&] {
            // Pings of 125 bytes, as a page may send them.
            std::string frame = viewtest::pageFrame(std::string(125, 'p'), 0x9), burst;
            for (int i = 0; i < 64; ++i)
                burst += frame;
            while (flooding && ::send(pinging.fd(), burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != 0)
                std::this_thread::sleep_for(1ms);
        });
        struct stopPings {
            std::atomic<bool>& on;
            std::thread& t;
            ~stopPings() {
                on = false;
                t.join();
            }
        } stopping{flooding, pings};
        int n = ++number;
        ASSERT_TRUE(page.send(json{{"a", "click"}, {"w", w}, {"e", fill}, {"n", n}}.dump()));
        ASSERT_FALSE(waitFor(page, [&](const json& m) { return isAck(m, n); }).is_null());

        std::vector<long> beside = selectInTurn(page, w, a, b, 20, number);
        ASSERT_EQ(20u, beside.size()) << "every selection is acknowledged";
        std::printf("20 selections alone: %s; beside a page that never reads and one that floods pings: %s\n",
                    figures(alone).c_str(), figures(beside).c_str());
    });
}

TEST_F(ViewServer, APageThatTakesNothingIsClosedAndGetsTheWholeStateWhenItComesBack) {
    server.stop();
    struct {
        const char* what;
        size_t maxPageQueue;
        std::chrono::milliseconds stallTime;
    } bounds[] = {
        {"it takes nothing for the stall time", 64u << 20, 1000ms},
        {"its queue passes the bound", 1u << 20, 60000ms},
    };
    for (auto& bound : bounds) {
        view::viewServer bounded;
        view::httpServerOptions options;
        options.maxPageQueue = bound.maxPageQueue;
        options.stallTime = bound.stallTime;
        ASSERT_TRUE(bounded.start(0, nullptr, options)) << bound.what;
        viewtest::viewAt(bounded.url());
        uint16_t boundedPort = bounded.port();
        std::string headers = "Origin: http://" + viewtest::viewHost(boundedPort) +
                              "\r\nSec-WebSocket-Protocol: " + pageProtocols(tokenOf(bounded.url())) + "\r\n";
        withWindow(bounded, [&](HWND, const std::string& w) {
            viewtest::webSocket page, stalled;
            ASSERT_TRUE(page.connect(boundedPort, headers));
            ASSERT_TRUE(stalled.connect(boundedPort, headers, nullptr, nullptr, 1));
            json doc = waitFor(page, [&](const json& m) { return m.value("t", "") == "doc" && m.contains("whole"); });
            ASSERT_FALSE(doc.is_null());
            uint64_t fill = findId(doc["whole"], "fill");
            // Changes of 256 KB each until the page that takes nothing is closed: its connection is reset.
            auto reset = [&] {
                pollfd p{stalled.fd(), 0, 0};
                return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP));
            };
            for (int n = 1; n <= 40 && !reset(); ++n) {
                ASSERT_TRUE(page.send(json{{"a", "click"}, {"w", w}, {"e", fill}, {"n", n}}.dump()));
                ASSERT_FALSE(waitFor(page, [&](const json& m) { return isAck(m, n); }).is_null())
                    << bound.what << ": change " << n << ", the page's close code " << page.closeCode();
            }
            EXPECT_TRUE(fdktest::waitUntil(reset)) << bound.what;
            // Back, it is given the whole state again.
            viewtest::webSocket back;
            ASSERT_TRUE(back.connect(boundedPort, headers));
            json again = waitFor(back, [&](const json& m) {
                return m.value("t", "") == "doc" && m.value("w", "") == w && m.contains("whole");
            });
            EXPECT_FALSE(again.is_null()) << bound.what;
        });
        bounded.stop();
    }
}

// ---- the WebSocket as its RFC has it ----

std::string closePayload(int code, const std::string& reason = "") {
    return std::string{char(code >> 8), char(code & 0xFF)} + reason;
}

TEST_F(ViewServer, TheWebSocketKeepsToItsProtocol) {
    struct {
        const char* what;
        std::string frame;
        int closeCode; // what the server closes with
    } frames[] = {
        {"a normal close is answered with its code", viewtest::pageFrame(closePayload(1000, "bye"), 0x8), 1000},
        {"a close of one byte", viewtest::pageFrame(std::string(1, '\x03'), 0x8), 1002},
        {"a close naming 1005", viewtest::pageFrame(closePayload(1005), 0x8), 1002},
        {"a close naming 1006", viewtest::pageFrame(closePayload(1006), 0x8), 1002},
        {"a close naming 1015", viewtest::pageFrame(closePayload(1015), 0x8), 1002},
        {"a close naming 999", viewtest::pageFrame(closePayload(999), 0x8), 1002},
        {"text that is not UTF-8", viewtest::pageFrame("\xC3\x28 broken"), 1007},
        {"an unmasked frame", std::string("\x81\x02hi", 4), 1002},
        {"a reserved bit", std::string("\xC1\x80", 2) + std::string(4, '\0'), 1002},
        {"a fragmented ping", std::string("\x09\x80", 2) + std::string(4, '\0'), 1002},
    };
    for (auto& f : frames) {
        viewtest::webSocket ws;
        ASSERT_TRUE(ws.connect(port, pageHeaders())) << f.what;
        ASSERT_TRUE(ws.sendBytes(f.frame)) << f.what;
        auto deadline = std::chrono::steady_clock::now() + fdktest::arrival;
        while (ws.closeCode() < 0 && std::chrono::steady_clock::now() < deadline)
            ws.receive(1s);
        EXPECT_EQ(f.closeCode, ws.closeCode()) << f.what;
    }

    std::string upgrade = "GET /ws HTTP/1.1\r\nHost: " + viewtest::viewHost(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                          "dGhlIHNhbXBsZSBub25jZQ==\r\n" + pageHeaders();
    auto wrongVersion = viewtest::httpExchange(port, upgrade + "Sec-WebSocket-Version: 8\r\n\r\n");
    EXPECT_EQ(426, wrongVersion.status);
    EXPECT_EQ("13", wrongVersion.header("Sec-WebSocket-Version"));
    std::string http10 = upgrade + "Sec-WebSocket-Version: 13\r\n\r\n";
    http10.replace(http10.find("HTTP/1.1"), 8, "HTTP/1.0");
    EXPECT_EQ(400, viewtest::httpExchange(port, http10).status) << "no upgrade on HTTP/1.0";
    EXPECT_EQ(400, viewtest::httpExchange(port, upgrade + "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: x\r\n\r\n").status)
        << "a key that is not 16 bytes";
}

// What the log holds of refused messages, as lines are taken from it: the lines, and the messages its
// count lines counted.
struct refusedLines {
    std::vector<std::string> lines;
    uint64_t counted = 0;
    size_t take() {
        size_t before = lines.size();
        for (std::string& line : takeLogged()) {
            if (line.find(" more messages from pages were refused") != std::string::npos)
                counted += std::stoull(line.substr(line.find(' ') + 1));
            lines.push_back(std::move(line));
        }
        return lines.size() - before;
    }
    size_t reasons() const {
        return size_t(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("view: a message from a page was refused: ", 0) == 0;
        }));
    }
};

// Reads messages until one satisfies `wanted` for as long as the server shows it is still at work on
// what it was sent (the log grows) and a while more: null json when it stopped.
json waitWhileLogging(viewtest::webSocket& ws, refusedLines& log, const std::function<bool(const json&)>& wanted) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = ws.receive(1s);
        if (log.take()) deadline = std::chrono::steady_clock::now() + 10s;
        if (text.empty()) continue;
        json m = json::parse(text, nullptr, false);
        if (wanted(m)) return m;
    }
    return json();
}

TEST_F(ViewServer, RefusedMessagesAreLoggedOnceAKindAndThenCountedAtMostALineASecond) {
    view::setViewLog(keepLine);
    struct resetLog {
        ~resetLog() { view::setViewLog(nullptr); }
    } reset;
    takeLogged();
    viewtest::webSocket ws;
    ASSERT_TRUE(ws.connect(port, pageHeaders()));
    const int refused = 20000;
    std::string bad = viewtest::pageFrame(R"({"a":"format"})"), burst;
    for (int i = 0; i < 1000; ++i)
        burst += bad;
    refusedLines log;
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < refused / 1000; ++i)
        ASSERT_TRUE(ws.sendBytes(burst));
    ASSERT_TRUE(ws.send(json{{"a", "ping"}, {"n", 1}}.dump()));
    ASSERT_FALSE(waitWhileLogging(ws, log, [](const json& m) { return isAck(m, 1); }).is_null());
    ws.close();
    // What was counted since the last line is written a second later at most, page or no page.
    fdktest::waitUntil([&] {
        log.take();
        return log.counted == refused - 1;
    });
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ("view: a message from a page was refused: its field \"a\" names no known action", log.lines[0]);
    EXPECT_EQ(uint64_t(refused - 1), log.counted);
    EXPECT_LE(double(log.lines.size()), 2 + seconds) << "at most a line a second, over " << seconds << " s";
    size_t bytes = 0;
    for (auto& line : log.lines)
        bytes += line.size();
    std::printf("%d refused messages in %.1f s: %zu lines, %zu bytes of log\n", refused, seconds, log.lines.size(),
                bytes);
}

TEST_F(ViewServer, PagesThatComeAndGoAndSendWhatIsRefusedWriteAsFewLinesAsOnePage) {
    view::setViewLog(keepLine);
    struct resetLog {
        ~resetLog() { view::setViewLog(nullptr); }
    } reset;
    takeLogged();
    // A token holder's pages, ten at a time and a hundred in all, each sending ten of each of three kinds
    // the server refuses and then going.
    const char* kinds[] = {R"({"a":"format"})", "[1,2,3]", R"({"a":7})"};
    std::string burst;
    for (int i = 0; i < 10; ++i)
        for (const char* kind : kinds)
            burst += viewtest::pageFrame(kind);
    burst += viewtest::pageFrame(json{{"a", "ping"}, {"n", 1}}.dump());
    const int rounds = 10, together = 10;
    refusedLines log;
    auto started = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::unique_ptr<viewtest::webSocket>> pages;
        for (int i = 0; i < together; ++i) {
            pages.push_back(std::make_unique<viewtest::webSocket>());
            ASSERT_TRUE(pages.back()->connect(port, pageHeaders())) << "round " << round << ", page " << i;
            ASSERT_TRUE(pages.back()->sendBytes(burst));
        }
        for (auto& page : pages)
            ASSERT_FALSE(waitWhileLogging(*page, log, [](const json& m) { return isAck(m, 1); }).is_null())
                << "round " << round;
    }
    const uint64_t refused = rounds * together * 10 * std::size(kinds);
    fdktest::waitUntil([&] {
        log.take();
        return log.counted == refused - std::size(kinds);
    });
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(std::size(kinds), log.reasons()) << "each kind once, whichever page sent it";
    EXPECT_EQ(refused - std::size(kinds), log.counted);
    EXPECT_LE(double(log.lines.size()), std::size(kinds) + 1 + seconds)
        << "the count at most a line a second for all pages, over " << seconds << " s";
    std::printf("%llu refused messages of %d pages in %.1f s: %zu lines\n", (unsigned long long)refused,
                rounds * together, seconds, log.lines.size());
}

// ---- the view's port on both loopback addresses, and connections whose client has closed ----

// An address of this machine's loopback with a port, as connect and bind take it.
struct socketAddress {
    sockaddr_storage at{};
    socklen_t length = 0;
    int family() const { return at.ss_family; }
    const sockaddr* raw() const { return reinterpret_cast<const sockaddr*>(&at); }
};

// "127.0.0.1", "0.0.0.0", "::1", "::", "::ffff:127.0.0.1" with the port.
socketAddress addressOf(const char* text, uint16_t port) {
    socketAddress a;
    if (std::strchr(text, ':')) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(a.at);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        inet_pton(AF_INET6, text, &v6.sin6_addr);
        a.length = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(a.at);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        inet_pton(AF_INET, text, &v4.sin_addr);
        a.length = sizeof v4;
    }
    return a;
}

// A listening socket at `at` (IPv6 on its own address only), with every option a program may take to
// share a port; -1 with errno when it cannot.
int listenAt(const socketAddress& at) {
    int fd = ::socket(at.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    if (fd < 0) return -1;
    if (at.family() == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    if (::bind(fd, at.raw(), at.length) != 0 || ::listen(fd, 16) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Runs `step` in a child process as another user (nobody): its exit code, or -1 when it could not run.
// `step` makes only calls that are safe in a child of a threaded process.
int asAnotherUser(const std::function<int()>& step) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        _exit(step());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// What one request over a new connection came to.
enum requestOutcome { answered, closedAtOnce, refused, noAnswer, somethingElse };
const char* const outcomeNames[] = {"answered", "closed at once", "refused", "no answer", "something else"};

// Connects to `to`, sends `request` and reads the first bytes of the answer. Safe in a forked child.
int requestOnce(const socketAddress& to, const std::string& request) {
    int fd = ::socket(to.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return somethingElse;
    if (::connect(fd, to.raw(), to.length) != 0) {
        ::close(fd);
        return refused;
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL); // a server that closed at once may refuse it
    char head[12];
    size_t got = 0;
    while (got < sizeof head) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(fdktest::arrival.count())) <= 0) {
            ::close(fd);
            return noAnswer;
        }
        ssize_t n = ::recv(fd, head + got, sizeof head - got, 0);
        if (n <= 0) {
            ::close(fd);
            return got == 0 ? closedAtOnce : somethingElse;
        }
        got += size_t(n);
    }
    ::close(fd);
    return std::memcmp(head, "HTTP/1.1 200", sizeof head) == 0 ? answered : somethingElse;
}

std::string pageRequest(uint16_t port) {
    return "GET / HTTP/1.1\r\nHost: " + viewtest::viewHost(port) + "\r\nConnection: close\r\n\r\n";
}

TEST_F(ViewServer, TheViewHoldsItsPortOnBothLoopbackAddressesAndAdmitsItsUserOnEach) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can play another user";
    // Browsers try [::1] first for a localhost name: no other user may listen there, nor on a wildcard.
    for (const char* address : {"::1", "127.0.0.1", "::", "0.0.0.0"}) {
        socketAddress at = addressOf(address, port);
        int bound = asAnotherUser([&] {
            int fd = listenAt(at);
            return fd >= 0 ? 1 : errno == EADDRINUSE ? 0 : 2;
        });
        EXPECT_EQ(0, bound) << "another user listening on " << address
                            << " (1: it listens; 2: another error)";
    }
    // A connection over either address, or a v4-mapped one, is the admitted user's or closed at once.
    std::string request = pageRequest(port);
    for (const char* address : {"127.0.0.1", "::1", "::ffff:127.0.0.1"}) {
        socketAddress to = addressOf(address, port);
        int own = requestOnce(to, request);
        EXPECT_EQ(answered, own) << address << ": the admitted user's request was " << outcomeNames[own];
        int other = asAnotherUser([&] { return requestOnce(to, request); });
        ASSERT_GE(other, 0);
        EXPECT_EQ(closedAtOnce, other) << address << ": another user's request was "
                                       << (other < 5 ? outcomeNames[other] : "not made");
    }
}

TEST(ViewListen, APortHeldOnEitherLoopbackAddressIsRefusedNamingIt) {
    for (const char* address : {"::1", "127.0.0.1"}) {
        int holder = listenAt(addressOf(address, 0));
        ASSERT_GE(holder, 0) << address << ": " << std::strerror(errno);
        sockaddr_storage at{};
        socklen_t length = sizeof at;
        ASSERT_EQ(0, getsockname(holder, reinterpret_cast<sockaddr*>(&at), &length));
        uint16_t held = ntohs(reinterpret_cast<sockaddr_in&>(at).sin_port); // the same place in both families
        view::httpServer server;
        std::string error;
        EXPECT_FALSE(server.listen(held, {}, &error)) << address;
        std::string named = (std::strchr(address, ':') ? "[" + std::string(address) + "]" : address) + ":" +
                            std::to_string(held);
        EXPECT_NE(std::string::npos, error.find("cannot listen on " + named + ": ")) << error;
        EXPECT_NE(std::string::npos, error.find("in use")) << error;
        // Nothing of the port is kept on the other address.
        for (const char* other : {"127.0.0.1", "::1"}) {
            if (std::strcmp(other, address) == 0) continue;
            int free = listenAt(addressOf(other, held));
            EXPECT_GE(free, 0) << "the view kept " << other << ":" << held;
            if (free >= 0) ::close(free);
        }
        ::close(holder);
    }
}

TEST(ViewListen, AMachineWithoutIPv6LoopbackIsToldSoRatherThanServedOnIPv4Alone) {
    if (geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
    // A namespace of the test's own thread, its loopback up and IPv6 turned off there.
    std::string error;
    bool listened = true;
    std::thread inside([&] {
        if (!platform::enterNetworkNamespace("new", &error)) return;
        std::ofstream("/proc/sys/net/ipv6/conf/lo/disable_ipv6") << "1\n";
        view::httpServer server;
        listened = server.listen(0, {}, &error);
    });
    inside.join();
    EXPECT_FALSE(listened);
    EXPECT_NE(std::string::npos, error.find("cannot listen on [::1]:")) << error;
    EXPECT_NE(std::string::npos, error.find("no IPv6 loopback")) << error;
}

// Whether the kernel shows a connection to `port` in FIN-WAIT-2: a client's end once it has closed and
// the other end has taken its last bytes. The kernel keeps that end for a while, without its owner.
bool closedClientTo(uint16_t port) {
    std::string command = "ss -Htan state fin-wait-2 '( dport = :" + std::to_string(port) + " )'";
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return false;
    char line[512];
    bool shown = std::fgets(line, sizeof line, out) != nullptr;
    ::pclose(out);
    return shown;
}

TEST(ViewAdmission, AClientOfAnotherUserThatClosedBeforeItWasLookedAtIsNeverAdmitted) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can play another user";
    // The server holds each connection it takes, before it looks at who made it, until told.
    std::mutex m;
    std::condition_variable wake;
    int held = 0;
    bool letGo = false;
    view::httpServerOptions options;
    options.beforeAdmission = [&] {
        std::unique_lock<std::mutex> g(m);
        ++held;
        wake.wait(g, [&] { return letGo; });
    };
    struct release {
        std::mutex& m;
        std::condition_variable& wake;
        bool& letGo;
        ~release() {
            std::lock_guard<std::mutex> g(m);
            letGo = true;
            wake.notify_all();
        }
    } atTheEnd{m, wake, letGo};
    view::httpServer server;
    std::string error;
    ASSERT_TRUE(server.listen(0, options, &error)) << error;
    std::atomic<int> routed{0};
    view::httpServer::handlers h;
    h.route = [&](const view::httpHead&) {
        ++routed;
        return view::httpServer::decision{view::httpServer::decision::answer,
                                          {200, view::answerHeaders("text/plain; charset=utf-8"), "ok"}};
    };
    server.run(h);
    uint16_t port = server.port();
    std::string request = pageRequest(port);

    for (const char* address : {"127.0.0.1", "::1"}) {
        socketAddress to = addressOf(address, port);
        {
            std::lock_guard<std::mutex> g(m);
            held = 0;
            letGo = false;
        }
        // Another user connects, sends a whole request and closes; the server looks only once the kernel
        // keeps the client's end as a closed one.
        int sent = asAnotherUser([&] {
            int fd = ::socket(to.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0 || ::connect(fd, to.raw(), to.length) != 0) return 1;
            if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return 2;
            ::close(fd);
            return 0;
        });
        ASSERT_EQ(0, sent) << address;
        ASSERT_TRUE(fdktest::waitUntil([&] {
            std::lock_guard<std::mutex> g(m);
            return held == 1;
        })) << address << ": the server took the connection";
        ASSERT_TRUE(fdktest::waitUntil([&] { return closedClientTo(port); })) << address;
        {
            std::lock_guard<std::mutex> g(m);
            letGo = true;
            wake.notify_all();
        }
        // The server does one thing at a time: by the time a later request of the admitted user is
        // answered, a request it had admitted before would have been routed.
        int own = requestOnce(to, request);
        EXPECT_EQ(answered, own) << address << ": the admitted user's request was " << outcomeNames[own];
        EXPECT_EQ(1, routed.exchange(0)) << address << ": the closed client's request was admitted";
    }
    server.stop();
}

TEST(ViewAdmission, OnlyTheConnectingSocketItselfIsTakenForTheClient) {
    // Asked for a connection there is no socket of, the kernel names a listener at the client's address
    // and port in its place, whoever's it is: that is no client.
    view::loopbackPeers peers;
    std::string error;
    ASSERT_TRUE(peers.open(&error)) << error;
    for (const char* address : {"127.0.0.1", "::1"}) {
        int listener = listenAt(addressOf(address, 0));
        ASSERT_GE(listener, 0) << address;
        sockaddr_storage server{}, client{};
        socklen_t length = sizeof server;
        ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&server), &length));
        socketAddress to{server, length};
        int fd = ::socket(to.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(0, ::connect(fd, to.raw(), to.length)) << address;
        length = sizeof client;
        ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&client), &length));
        EXPECT_TRUE(peers.admitted(client, server)) << address << ": this process's own open connection";
        // From the listener's address and port to port 1 there is no connection.
        EXPECT_FALSE(peers.admitted(server, addressOf(address, 1).at))
            << address << ": a listener taken for a client";
        ::close(fd);
        ::close(listener);
    }
}

} // namespace
