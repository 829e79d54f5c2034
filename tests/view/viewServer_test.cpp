// The view's server as a browser and a hostile page meet it: who gets in, what a window's document
// looks like on the wire, input that reaches the engine on the window's thread, message boxes
// answered in the page, and the resources of a window.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <thread>

#include "desktop.h"
#include "firstElement.h"
#include "htmlayout.h"
#include "httpClient.h"
#include "viewLog.h"
#include "viewServer.h"
#include "window.h"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

std::string cookieOf(const viewtest::httpReply& r) {
    std::string c = r.header("Set-Cookie");
    return c.substr(0, c.find(';'));
}

std::string tokenOf(const std::string& url) {
    return url.substr(url.find("token=") + 6);
}

class ViewServer : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.start(0, &error)) << error;
        port = server.port();
        ASSERT_NE(0, port);
        auto first = viewtest::httpGet(port, "/?token=" + tokenOf(server.url()));
        ASSERT_EQ(303, first.status);
        cookie = cookieOf(first);
    }
    std::string cookieHeader() const { return "Cookie: " + cookie + "\r\n"; }
    std::string originHeader() const { return "Origin: http://127.0.0.1:" + std::to_string(port) + "\r\n"; }

    view::viewServer server;
    uint16_t port = 0;
    std::string cookie;
};

TEST_F(ViewServer, OnlyTheTokenHolderOnTheLoopbackNameGetsIn) {
    std::string url = server.url();
    EXPECT_EQ("http://127.0.0.1:" + std::to_string(port) + "/?token=", url.substr(0, url.find("token=") + 6));
    EXPECT_EQ(32u, tokenOf(url).size()) << "128 bits as hex";

    auto first = viewtest::httpGet(port, "/?token=" + tokenOf(url));
    EXPECT_EQ(303, first.status);
    EXPECT_EQ("/", first.header("Location"));
    std::string setCookie = first.header("Set-Cookie");
    EXPECT_NE(std::string::npos, setCookie.find("HttpOnly"));
    EXPECT_NE(std::string::npos, setCookie.find("SameSite=Strict"));
    EXPECT_EQ(0u, setCookie.find("fdk_view_" + std::to_string(port) + "=")) << "named for the port";

    auto page = viewtest::httpGet(port, "/", cookieHeader());
    EXPECT_EQ(200, page.status);
    EXPECT_NE(std::string::npos, page.header("Content-Security-Policy").find("script-src 'self'"));

    std::string wrongToken = tokenOf(url);
    wrongToken[0] = wrongToken[0] == 'a' ? 'b' : 'a';
    struct {
        const char* what;
        std::string path;
        std::string headers;
        bool host;
        int status;
    } refused[] = {
        {"no cookie", "/", "", true, 403},
        {"no cookie, a page file", "/view.js", "", true, 403},
        {"a wrong token", "/?token=" + wrongToken, "", true, 403},
        {"a wrong cookie", "/", "Cookie: fdk_view_" + std::to_string(port) + "=" + wrongToken + "\r\n", true,
         403},
        {"the token in a cookie of another port", "/", "Cookie: fdk_view_1=" + tokenOf(url) + "\r\n", true,
         403},
        {"another host name", "/", cookieHeader() + "Host: attacker.example:" + std::to_string(port) + "\r\n",
         false, 403},
        {"another port", "/", cookieHeader() + "Host: 127.0.0.1:1\r\n", false, 403},
        {"no host", "/", cookieHeader(), false, 403},
        {"a resource without the cookie", "/res?w=1&u=a.png", "", true, 403},
    };
    for (auto& r : refused)
        EXPECT_EQ(r.status, viewtest::httpGet(port, r.path, r.headers, r.host).status) << r.what;
    // A browser without the cookie is told what to open, never given the token.
    auto refusal = viewtest::httpGet(port, "/");
    EXPECT_EQ("text/html; charset=utf-8", refusal.header("Content-Type"));
    EXPECT_NE(std::string::npos, refusal.body.find("http://127.0.0.1:" + std::to_string(port) + "/?token=…"));
    EXPECT_NE(std::string::npos, refusal.body.find("Open the URL the console printed"));
    EXPECT_EQ(std::string::npos, refusal.body.find(tokenOf(url)));
    EXPECT_EQ(200, viewtest::httpGet(
                       port, "/", cookieHeader() + "Host: localhost:" + std::to_string(port) + "\r\n", false)
                       .status);
    EXPECT_EQ(405, viewtest::httpExchange(port, "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                                    "\r\n" + cookieHeader() +
                                                    "Content-Length: 0\r\nConnection: close\r\n\r\n")
                       .status);

    struct {
        const char* what;
        std::string headers;
        int status;
    } sockets[] = {
        {"no cookie", originHeader(), 403},
        {"another origin", cookieHeader() + "Origin: http://attacker.example\r\n", 403},
        {"no origin", cookieHeader(), 403},
        {"the page's own", cookieHeader() + originHeader(), 101},
    };
    for (auto& s : sockets) {
        viewtest::webSocket ws;
        int status = 0;
        ws.connect(port, s.headers, &status);
        EXPECT_EQ(s.status, status) << s.what;
    }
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
                  "<input type=password id=pw value=secret></body></html>";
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
    if (!id || std::u16string(id) != u"ask") return false;
    HWND hwnd = nullptr;
    HTMLayoutGetElementHwnd(he, &hwnd);
    int answer = platform::messageBox(hwnd, u"Сохранить изменения?", u"Вопрос",
                                      platform::MB_YESNO | platform::MB_ICONQUESTION);
    std::u16string text = answer == platform::IDYES ? u"yes" : u"other";
    HTMLayoutSetElementInnerText16(firstElement(hwnd, "p#answer"), text.c_str(), UINT(text.size()));
    return true;
}

LRESULT pageProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    bool handled = false;
    LRESULT r = HTMLayoutProcND(h, m, w, l, &handled);
    if (handled) return r;
    if (m == platform::WM_CREATE) {
        HTMLayoutSetCallback(h, notify, nullptr);
        HTMLayoutWindowAttachEventHandler(h, onEvent, nullptr, HANDLE_BEHAVIOR_EVENT);
        HTMLayoutLoadHtml(h, reinterpret_cast<const uint8_t*>(kPage.data()), UINT(kPage.size()));
        return 0;
    }
    return platform::defWindowProc(h, m, w, l);
}

// Reads messages until one satisfies `wanted`; null json when none came in time.
json waitFor(viewtest::webSocket& ws, const std::function<bool(const json&)>& wanted,
             size_t* bytes = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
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

const json* findNode(const json& node, uint64_t id) {
    if (node.value("i", uint64_t(0)) == id) return &node;
    if (node.contains("c"))
        for (auto& k : node["c"])
            if (const json* f = findNode(k, id)) return f;
    return nullptr;
}

TEST_F(ViewServer, ADocumentGoesOutWholeThenAsChangesAndInputComesBack) {
    platform::registerClass(platform::windowClass{u"ViewTestPage", 0, pageProc, 0, 0});
    HWND window =
        platform::createWindow(0, u"ViewTestPage", u"Консоль", platform::WS_POPUP | platform::WS_VISIBLE, 10,
                               20, 800, 600, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    std::string w = std::to_string(uint64_t(reinterpret_cast<uintptr_t>(window)));
    uint32_t uiThread = platform::currentThreadId();

    std::thread browser([&] {
        // However this ends, the program's loop ends too (a box left open is declined by the stop).
        struct ending {
            std::function<void()> run;
            ~ending() { run(); }
        } end{[&] {
            if (::testing::Test::HasFailure()) server.stop();
            platform::postThreadMessage(uiThread, platform::WM_QUIT, 0, 0);
        }};
        viewtest::webSocket ws;
        ASSERT_TRUE(ws.connect(port, cookieHeader() + originHeader()));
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

        // The window's resources, as its load-data rules gave them to the engine.
        auto pic = viewtest::httpGet(port, "/res?w=" + w + "&u=res%3Apic.png", cookieHeader());
        EXPECT_EQ(200, pic.status);
        EXPECT_EQ("image/png", pic.header("Content-Type"));
        EXPECT_EQ(std::string("\x89PNG"), pic.body);
        EXPECT_EQ(404, viewtest::httpGet(port, "/res?w=" + w + "&u=other.png", cookieHeader()).status);
        EXPECT_EQ(404, viewtest::httpGet(port, "/res?w=12345&u=res%3Apic.png", cookieHeader()).status);

        // A second page joining in gets the state as it is.
        viewtest::webSocket second;
        ASSERT_TRUE(second.connect(port, cookieHeader() + originHeader()));
        json again = waitFor(second, [&](const json& m) {
            return m.value("t", "") == "doc" && m.value("w", "") == w && m.contains("whole");
        });
        ASSERT_FALSE(again.is_null());
        const json& states = (*findNode(again["whole"], b))["st"];
        EXPECT_NE(states.end(), std::find(states.begin(), states.end(), "current"));
    });
    platform::runMessageLoop();
    browser.join();
    platform::destroyWindow(window);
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
    ASSERT_TRUE(ws.connect(port, cookieHeader() + originHeader()));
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
        std::vector<std::string> lines = takeLogged();
        ASSERT_EQ(1u, lines.size()) << c.what;
        EXPECT_EQ(std::string("view: a message from a page was refused: ") + c.why, lines[0]) << c.what;
    }
}

TEST_F(ViewServer, PeersWithoutTheTokenHoldNoThreadWhileFiftyPagesWork) {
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
            std::string half = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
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
        std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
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
        ASSERT_TRUE(pages.back()->connect(port, cookieHeader() + originHeader())) << "page " << i;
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
    auto page = viewtest::httpGet(port, "/", cookieHeader());
    EXPECT_EQ(200, page.status);
    viewtest::webSocket newPage;
    ASSERT_TRUE(newPage.connect(port, cookieHeader() + originHeader()));
    ASSERT_FALSE(waitFor(newPage, [](const json& m) { return m.value("t", "") == "windows"; }).is_null());
    auto newPageLoad = clock::now() - started;
    // However loaded the machine, nothing here waits for a slow peer's deadline (ten seconds).
    EXPECT_LT(ms(newPageLoad), 5000);
    std::printf("with 300 slow peers held and one flooding: 50 pages open in %lld ms, their 50 actions "
                "acknowledged in %lld ms, "
                "a new page loaded in %lld ms\n",
                (long long)ms(fiftyOpen), (long long)ms(fiftyActions), (long long)ms(newPageLoad));
}

} // namespace
