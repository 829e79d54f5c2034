#include "viewServer.h"

#include <civetweb.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <strings.h>
#include <thread>

#include "browserDesktop.h"
#include "engineView.h"
#include "fileBrowser.h"
#include "pageFiles.h"
#include "queuedInput.h"
#include "resourceDialog.h"
#include "utf.h"
#include "viewAccess.h"
#include "viewMessages.h"
#include "window.h"

namespace view {

namespace {

constexpr int kLookMs = 40; // how often changes the program makes on its own are looked for

// Headers of every answer: nothing is cached, framed or sniffed; the page runs only its own script.
const char kCommonHeaders[] = "Cache-Control: no-store\r\n"
                              "X-Content-Type-Options: nosniff\r\n"
                              "X-Frame-Options: DENY\r\n"
                              "Referrer-Policy: no-referrer\r\n";
const char kPagePolicy[] =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n";
// Resources are data, never documents that run anything.
const char kResourcePolicy[] = "Content-Security-Policy: default-src 'none'; sandbox\r\n";

void sendPlain(mg_connection* conn, int status, const char* reason, const char* extraHeaders = "") {
    mg_printf(conn,
              "HTTP/1.1 %d %s\r\n%sContent-Type: text/plain; charset=utf-8\r\nContent-Length: %zu\r\n"
              "Connection: close\r\n%s\r\n%s",
              status, reason, kCommonHeaders, std::strlen(reason), extraHeaders, reason);
}

void sendBody(mg_connection* conn, const char* type, const void* data, size_t size, const char* policy) {
    mg_printf(conn, "HTTP/1.1 200 OK\r\n%s%sContent-Type: %s\r\nContent-Length: %zu\r\n\r\n", kCommonHeaders,
              policy, type, size);
    mg_write(conn, data, size);
}

const char* contentType(const std::u16string& uri) {
    std::u16string lower;
    for (char16_t c : uri)
        lower += (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    auto ends = [&](const char16_t* e) {
        std::u16string s(e);
        return lower.size() >= s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(u".png")) return "image/png";
    if (ends(u".gif")) return "image/gif";
    if (ends(u".jpg") || ends(u".jpeg")) return "image/jpeg";
    if (ends(u".svg")) return "image/svg+xml";
    if (ends(u".ico")) return "image/x-icon";
    if (ends(u".bmp")) return "image/bmp";
    if (ends(u".css")) return "text/css; charset=utf-8";
    if (ends(u".ttf")) return "font/ttf";
    if (ends(u".otf")) return "font/otf";
    if (ends(u".woff")) return "font/woff";
    if (ends(u".woff2")) return "font/woff2";
    return "application/octet-stream";
}

std::string queryVar(const char* query, const char* name) {
    if (!query) return {};
    std::string buf(std::strlen(query) + 1, '\0');
    int n = mg_get_var(query, std::strlen(query), name, buf.data(), buf.size());
    if (n < 0) return {};
    buf.resize(size_t(n));
    return buf;
}

struct client {
    mg_connection* conn;
    bool ready = false;     // has been given the whole state
    std::string assembling; // a message that comes in several frames
};

} // namespace

namespace {
// The running server, which the engine wakes when a document changes.
std::atomic<viewServer::impl*> running{nullptr};
void documentChanged();
} // namespace

struct viewServer::impl {
    mg_context* ctx = nullptr;
    viewAccess access;
    std::unique_ptr<browserDesktop> desktop;

    std::mutex clientsMutex;
    std::vector<std::shared_ptr<client>> clients;

    std::mutex flushMutex; // one look at a time; everything below is its own
    std::string sentWindows;
    std::string sentDesktop;
    std::set<HWND> taken;                            // windows whose documents were handed out
    std::map<HWND, std::u16string> dialogTexts;      // of the resource dialogs seen
    std::map<HWND, std::vector<HWND>> nativeWindows; // per window, the native windows of its elements
    std::map<HWND, uint64_t> sentPaints;

    std::thread looker;
    std::mutex lookMutex;
    std::condition_variable lookWake;
    bool lookSoon = false;
    std::atomic<bool> stopping{false};

    // ---- sending ----
    void sendTo(const std::shared_ptr<client>& c, const std::string& text) {
        mg_lock_connection(c->conn);
        mg_websocket_write(c->conn, MG_WEBSOCKET_OPCODE_TEXT, text.data(), text.size());
        mg_unlock_connection(c->conn);
    }
    std::vector<std::shared_ptr<client>> snapshotClients() {
        std::lock_guard<std::mutex> g(clientsMutex);
        return clients;
    }
    void broadcast(const std::vector<std::shared_ptr<client>>& to, const json& message) {
        if (to.empty()) return;
        std::string text = jsonText(message);
        for (auto& c : to)
            sendTo(c, text);
    }

    void wake() {
        {
            std::lock_guard<std::mutex> g(lookMutex);
            lookSoon = true;
        }
        lookWake.notify_all();
    }

    // ---- the look at what changed ----
    std::vector<topWindow> topWindows() {
        std::vector<platform::windowInfo> all = platform::listWindows();
        std::vector<topWindow> out;
        for (auto& w : all) {
            if (w.parent || (w.style & platform::WS_CHILD)) continue;
            topWindow t;
            t.info = w;
            if (w.owner && w.visible)
                for (auto& o : all)
                    if (o.hwnd == w.owner) t.modal = !o.enabled;
            out.push_back(std::move(t));
        }
        return out;
    }

    void flush() {
        std::lock_guard<std::mutex> g(flushMutex);
        if (stopping) return;
        std::vector<std::shared_ptr<client>> all = snapshotClients();
        std::vector<std::shared_ptr<client>> ready, fresh;
        for (auto& c : all)
            (c->ready ? ready : fresh).push_back(c);

        // The windows.
        std::vector<topWindow> windows = topWindows();
        std::set<HWND> alive;
        for (topWindow& t : windows) {
            HWND h = t.info.hwnd;
            alive.insert(h);
            if (t.info.className == platform::dialogClassName) {
                auto it = dialogTexts.find(h);
                if (it == dialogTexts.end()) {
                    std::u16string text;
                    engine::queued::onWindowThread(h, [&] { text = platform::dialogText(h); });
                    it = dialogTexts.emplace(h, text).first;
                }
                t.dialogText = it->second;
            }
        }
        for (auto it = dialogTexts.begin(); it != dialogTexts.end();)
            it = alive.count(it->first) ? std::next(it) : dialogTexts.erase(it);
        std::string windowsText = jsonText(windowsMessage(windows));
        if (windowsText != sentWindows) {
            sentWindows = windowsText;
            for (auto& c : ready)
                sendTo(c, windowsText);
        }
        for (auto& c : fresh)
            sendTo(c, windowsText);

        // The documents: those that changed, and those never handed out.
        std::vector<HWND> changed = engine::changedWindows();
        std::set<HWND> look(changed.begin(), changed.end());
        for (HWND h : alive)
            if (!taken.count(h)) look.insert(h);
        for (auto it = taken.begin(); it != taken.end();)
            it = alive.count(*it) ? std::next(it) : taken.erase(it);
        for (auto it = nativeWindows.begin(); it != nativeWindows.end();)
            it = alive.count(it->first) ? std::next(it) : nativeWindows.erase(it);
        for (HWND h : alive) {
            bool changedHere = look.count(h) != 0;
            if (!changedHere && fresh.empty()) continue;
            engine::viewUpdate update, snapshot;
            bool has = false, hasSnapshot = false;
            engine::queued::onWindowThread(h, [&] {
                if (changedHere) has = engine::takeViewUpdate(h, update);
                if (!fresh.empty()) hasSnapshot = engine::viewSnapshot(h, snapshot);
            });
            if (changedHere) taken.insert(h);
            if (has) {
                if (update.controlsChanged) {
                    std::vector<HWND>& list = nativeWindows[h];
                    list.clear();
                    for (auto& c : update.controls)
                        list.push_back(c.second);
                }
                if (!update.empty()) broadcast(ready, documentMessage(h, update));
            }
            if (hasSnapshot) broadcast(fresh, documentMessage(h, snapshot));
        }

        // What the native windows of elements painted.
        for (auto& [owner, list] : nativeWindows)
            for (HWND w : list) {
                platform::paintRecord paint = platform::lastPaint(w);
                auto sent = sentPaints.find(w);
                bool isNew = sent == sentPaints.end() || sent->second != paint.paints;
                if (!isNew && fresh.empty()) continue;
                json message = paintMessage(w, paint);
                sentPaints[w] = paint.paints;
                broadcast(isNew ? all : fresh, message);
            }

        // The desktop's boxes and file dialogs, and the links it hands over.
        std::string desktopText = jsonText(desktopMessage(desktop->boxes(), desktop->fileDialogs()));
        if (desktopText != sentDesktop) {
            sentDesktop = desktopText;
            for (auto& c : ready)
                sendTo(c, desktopText);
        }
        for (auto& c : fresh)
            sendTo(c, desktopText);
        for (const std::u16string& url : desktop->takeOpenedUrls())
            broadcast(all, json{{"t", "open"}, {"url", platform::utf16ToUtf8(url)}});

        for (auto& c : fresh)
            c->ready = true;
    }

    void lookLoop() {
        while (!stopping) {
            {
                std::unique_lock<std::mutex> g(lookMutex);
                lookWake.wait_for(g, std::chrono::milliseconds(kLookMs),
                                  [&] { return lookSoon || stopping.load(); });
                lookSoon = false;
            }
            if (stopping) break;
            if (!snapshotClients().empty()) flush();
        }
    }

    // ---- the person's input ----
    // Waits until the thread that asked for a box or file dialog has taken its answer and pumps its
    // messages again, so that what the answer changed (the owner enabled again, the next box) is sent
    // before what the person does next is acted on.
    static void settle(uint32_t thread) {
        for (const platform::windowInfo& w : platform::listWindows())
            if (w.threadId == thread) {
                engine::queued::onWindowThread(w.hwnd, [] {});
                return;
            }
    }
    template <class List> static uint32_t askingThread(const List& open, uint64_t id) {
        for (auto& o : open)
            if (o.id == id) return o.request->threadId();
        return 0;
    }

    bool knownWindow(HWND h) {
        if (!h) return false;
        for (auto& w : platform::listWindows())
            if (w.hwnd == h) return true;
        return false;
    }

    void act(const std::shared_ptr<client>& from, const json& m) {
        if (!m.is_object() || !m.contains("a") || !m["a"].is_string()) return;
        const std::string a = m["a"].get<std::string>();
        auto num = [&](const char* key) -> int64_t {
            auto it = m.find(key);
            return it != m.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
        };
        auto id = [&](const char* key) -> uint64_t {
            int64_t v = num(key);
            return v > 0 ? uint64_t(v) : 0;
        };
        auto text = [&](const char* key) -> std::string {
            auto it = m.find(key);
            return it != m.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        if (a == "answer") {
            uint32_t thread = askingThread(desktop->boxes(), id("id"));
            if (desktop->answerBox(id("id"), int(num("b")))) settle(thread);
            return;
        }
        if (a == "file") {
            uint32_t thread = askingThread(desktop->fileDialogs(), id("id"));
            std::u16string chosen;
            bool confirmed = m.value("confirmed", false);
            switch (desktop->acceptFile(id("id"), platform::utf8ToUtf16(text("path")), confirmed, &chosen)) {
            case browserDesktop::fileAnswer::taken:
                settle(thread);
                break;
            case browserDesktop::fileAnswer::refused:
                sendTo(from, jsonText(json{{"t", "fileRefused"}, {"id", id("id")}}));
                break;
            case browserDesktop::fileAnswer::confirm:
                sendTo(from,
                       jsonText(json{
                           {"t", "fileExists"}, {"id", id("id")}, {"path", platform::utf16ToUtf8(chosen)}}));
                break;
            }
            return;
        }
        if (a == "cancelFile") {
            uint32_t thread = askingThread(desktop->fileDialogs(), id("id"));
            if (desktop->cancelFile(id("id"))) settle(thread);
            return;
        }
        if (a == "ls") {
            // The server's folders, for a file dialog that is open.
            if (!desktop->isFileDialogOpen(id("id"))) return;
            json listing = folderListing(text("path"));
            listing["t"] = "ls";
            listing["id"] = id("id");
            sendTo(from, jsonText(listing));
            return;
        }
        if (a == "ping") return;
        HWND w = hwndFrom(m.contains("w") ? m["w"] : json());
        if (!knownWindow(w)) return;
        uint64_t e = id("e");
        namespace q = engine::queued;
        if (a == "click")
            q::click(w, e);
        else if (a == "dblclick")
            q::doubleClick(w, e);
        else if (a == "rclick")
            q::rightClick(w, e);
        else if (a == "key")
            q::keyDown(w, UINT(num("k")), UINT(num("m")));
        else if (a == "type")
            q::replaceText(w, e, text("v"));
        else if (a == "choose")
            q::chooseOption(w, e);
        else if (a == "toggle")
            q::toggle(w, e);
        else if (a == "drag")
            q::drag(w, e, id("to"));
        else if (a == "scroll")
            q::scroll(w, e, UINT(num("cmd")), int(num("pos")));
        else if (a == "wheel")
            q::wheel(w, e, int(num("d")));
        else if (a == "focus")
            q::focus(w, e);
        else if (a == "box") {
            auto r = m.find("r");
            if (r == m.end() || !r->is_array() || r->size() != 4) return;
            engine::rect box;
            int v[4];
            for (size_t i = 0; i < 4; ++i) {
                if (!(*r)[i].is_number()) return;
                v[i] = int(std::clamp((*r)[i].get<double>(), -1e6, 1e6));
            }
            box.left = v[0], box.top = v[1], box.right = v[2], box.bottom = v[3];
            q::setElementBox(w, e, box);
        } else if (a == "move") {
            platform::userMoveWindow(w, int32_t(num("x")), int32_t(num("y")), int32_t(num("cx")),
                                     int32_t(num("cy")));
        } else if (a == "close") {
            platform::userCloseWindow(w);
        } else if (a == "activate") {
            platform::userActivateWindow(w);
        }
    }

    void received(const std::shared_ptr<client>& c, const std::string& text) {
        json m = json::parse(text, nullptr, false);
        if (m.is_discarded()) return;
        act(c, m);
        flush();
        // The page numbers what it sends and holds the person's next keys until their turn comes: the
        // number goes back once the action is taken and what it changed has been sent.
        auto n = m.is_object() ? m.find("n") : m.end();
        if (n != m.end() && n->is_number_unsigned()) sendTo(c, jsonText(json{{"t", "ack"}, {"n", *n}}));
    }

    // ---- civetweb ----
    static impl* of(const mg_connection* conn) {
        return static_cast<impl*>(mg_get_user_data(mg_get_context(conn)));
    }

    int beginRequest(mg_connection* conn) {
        const mg_request_info* ri = mg_get_request_info(conn);
        const char* host = mg_get_header(conn, "Host");
        if (!access.hostAllowed(host)) {
            sendPlain(conn, 403, "Forbidden");
            return 403;
        }
        const char* upgrade = mg_get_header(conn, "Upgrade");
        bool websocket = upgrade && strcasecmp(upgrade, "websocket") == 0;
        bool cookie = access.cookieAllowed(mg_get_header(conn, "Cookie"));
        std::string path = ri->local_uri ? ri->local_uri : "";
        if (websocket) {
            if (!cookie || path != "/ws" || !access.originAllowed(mg_get_header(conn, "Origin"), host)) {
                sendPlain(conn, 403, "Forbidden");
                return 403;
            }
            return 0; // the WebSocket handlers take it
        }
        if (std::strcmp(ri->request_method, "GET") != 0) {
            sendPlain(conn, 405, "Method Not Allowed", "Allow: GET\r\n");
            return 405;
        }
        if (path == "/" && access.queryAllowed(ri->query_string)) {
            // The token becomes the cookie, and leaves the address bar.
            std::string headers = access.setCookieHeader() + "\r\nLocation: /\r\n";
            mg_printf(conn, "HTTP/1.1 303 See Other\r\n%s%sContent-Length: 0\r\n\r\n", kCommonHeaders,
                      headers.c_str());
            return 303;
        }
        if (!cookie) {
            sendPlain(conn, 403, "Forbidden");
            return 403;
        }
        if (path == "/res") {
            serveResource(conn, ri->query_string);
            return 200;
        }
        std::string name = path == "/" ? "index.html" : path.substr(1);
        if (const pageFile* f = findPageFile(name)) {
            sendBody(conn, f->type, f->data, f->size, name == "index.html" ? kPagePolicy : "");
            return 200;
        }
        sendPlain(conn, 404, "Not Found");
        return 404;
    }

    // What the window's load-data rules gave the engine for the URL (a res: URL is kept without it).
    void serveResource(mg_connection* conn, const char* query) {
        HWND w = hwndFrom(json(queryVar(query, "w")));
        std::u16string uri = platform::utf8ToUtf16(queryVar(query, "u"));
        std::string bytes;
        bool found = false;
        if (knownWindow(w) && !uri.empty())
            engine::queued::onWindowThread(w, [&] {
                found = engine::resourceData(w, uri, &bytes) ||
                        (uri.compare(0, 4, u"res:") == 0 && engine::resourceData(w, uri.substr(4), &bytes));
            });
        if (!found) {
            sendPlain(conn, 404, "Not Found");
            return;
        }
        sendBody(conn, contentType(uri), bytes.data(), bytes.size(), kResourcePolicy);
    }

    std::shared_ptr<client> clientOf(const mg_connection* conn) {
        std::lock_guard<std::mutex> g(clientsMutex);
        for (auto& c : clients)
            if (c->conn == conn) return c;
        return nullptr;
    }
};

namespace {

void documentChanged() {
    if (viewServer::impl* s = running.load()) s->wake();
}

int onBeginRequest(mg_connection* conn) {
    return viewServer::impl::of(conn)->beginRequest(conn);
}

int onLog(const mg_connection*, const char*) {
    return 1; // the program keeps its own log
}

int onWsConnect(const mg_connection*, void*) {
    return 0; // checked before: host, cookie and origin
}

void onWsReady(mg_connection* conn, void*) {
    auto* s = viewServer::impl::of(conn);
    {
        std::lock_guard<std::mutex> g(s->clientsMutex);
        s->clients.push_back(std::make_shared<client>(client{conn}));
    }
    s->wake();
}

int onWsData(mg_connection* conn, int bits, char* data, size_t size, void*) {
    auto* s = viewServer::impl::of(conn);
    int opcode = bits & 0xF;
    if (opcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE) return 0;
    if (opcode != MG_WEBSOCKET_OPCODE_TEXT && opcode != MG_WEBSOCKET_OPCODE_CONTINUATION) return 1;
    auto c = s->clientOf(conn);
    if (!c) return 0;
    if (c->assembling.size() + size > (1u << 20)) return 0; // no action is that long
    c->assembling.append(data, size);
    if (!(bits & 0x80)) return 1;
    std::string text;
    text.swap(c->assembling);
    if (!s->stopping) s->received(c, text);
    return 1;
}

void onWsClose(const mg_connection* conn, void*) {
    auto* s = viewServer::impl::of(conn);
    std::lock_guard<std::mutex> g(s->clientsMutex);
    s->clients.erase(std::remove_if(s->clients.begin(), s->clients.end(),
                                    [&](const std::shared_ptr<client>& c) { return c->conn == conn; }),
                     s->clients.end());
}

} // namespace

viewServer::viewServer() : impl_(std::make_unique<impl>()) {}

viewServer::~viewServer() {
    stop();
}

bool viewServer::start(uint16_t port, std::string* error) {
    impl& s = *impl_;
    if (s.ctx) return true;
    mg_init_library(0);
    std::string ports = "127.0.0.1:" + std::to_string(port);
    const char* options[] = {"listening_ports",
                             ports.c_str(),
                             "num_threads",
                             "16",
                             "enable_websocket_ping_pong",
                             "yes",
                             "websocket_timeout_ms",
                             "3600000",
                             "request_timeout_ms",
                             "30000",
                             nullptr};
    mg_callbacks callbacks{};
    callbacks.begin_request = onBeginRequest;
    callbacks.log_message = onLog;
    s.ctx = mg_start(&callbacks, &s, options);
    if (!s.ctx) {
        if (error) *error = "cannot listen on " + ports;
        return false;
    }
    mg_server_port bound[4];
    int n = mg_get_server_ports(s.ctx, 4, bound);
    if (n < 1 || !s.access.start(uint16_t(bound[0].port))) {
        if (error) *error = "no port or no random token";
        mg_stop(s.ctx);
        s.ctx = nullptr;
        return false;
    }
    mg_set_websocket_handler(s.ctx, "/ws", onWsConnect, onWsReady, onWsData, onWsClose, nullptr);
    s.desktop = std::make_unique<browserDesktop>([&s] { s.wake(); });
    platform::setDesktop(s.desktop.get());
    s.stopping = false;
    s.looker = std::thread([&s] { s.lookLoop(); });
    running = &s;
    engine::setDocumentChangedHook(documentChanged);
    return true;
}

void viewServer::stop() {
    impl& s = *impl_;
    if (!s.ctx) return;
    engine::setDocumentChangedHook(nullptr);
    running = nullptr;
    s.stopping = true;
    s.wake();
    if (s.looker.joinable()) s.looker.join();
    // A server thread may be waiting for work it queued to this thread's windows: this thread goes on
    // pumping its messages until every server thread has ended.
    platform::modalWait stopped;
    std::thread stopper([&] {
        mg_stop(s.ctx);
        stopped.finish();
    });
    stopped.pump();
    stopper.join();
    s.ctx = nullptr;
    // Boxes still open are declined, so no thread waits for a page that is gone.
    platform::setDesktop(nullptr);
    for (auto& b : s.desktop->boxes())
        s.desktop->answerBox(b.id, platform::declinedAnswer(b.request->flags));
    for (auto& d : s.desktop->fileDialogs())
        s.desktop->cancelFile(d.id);
    s.desktop.reset();
}

uint16_t viewServer::port() const {
    return impl_->access.port();
}

std::string viewServer::url() const {
    return impl_->access.url();
}

void viewServer::flush() {
    impl_->flush();
}

} // namespace view
