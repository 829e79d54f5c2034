#include "viewServer.h"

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
#include "httpServer.h"
#include "pageAction.h"
#include "pageActionHandler.h"
#include "pageFiles.h"
#include "queuedInput.h"
#include "resourceDialog.h"
#include "utf.h"
#include "viewAccess.h"
#include "viewLog.h"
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

std::string plainResponse(int status, const char* reason, const char* extraHeaders = "") {
    return httpResponse(
        status, reason,
        std::string(kCommonHeaders) + "Content-Type: text/plain; charset=utf-8\r\n" + extraHeaders, reason);
}

std::string bodyResponse(const char* type, std::string_view body, const char* policy) {
    return httpResponse(200, "OK", std::string(kCommonHeaders) + policy + "Content-Type: " + type + "\r\n",
                        body);
}

// What a browser without this run's cookie is shown: what to open instead. Two consoles on different
// ports keep cookies of their own, so this comes only from an address without the token, or from a
// console that has been restarted since.
std::string refusalPage(uint16_t port) {
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?token=…";
    std::string page =
        "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>Fleetdesk: нет доступа</title>"
        "<style>body{font:15px/1.5 sans-serif;margin:48px auto;max-width:640px;padding:0 16px;color:#1f2933}"
        "h1{font-size:20px}code{background:#eef1f4;padding:1px 4px;white-space:nowrap}</style></head><body>"
        "<h1>Нет доступа к консоли Fleetdesk</h1>"
        "<p>Откройте адрес, который консоль напечатала при запуске: <code>" +
        url +
        "</code>. Адрес действует, пока эта консоль работает; после её перезапуска откройте новый.</p>"
        "<p lang=\"en\">Open the URL the console printed when it started (<code>" +
        url +
        "</code>). It holds while that console runs; after a restart, open the new one.</p></body></html>";
    return httpResponse(403, "Forbidden",
                        std::string(kCommonHeaders) +
                            "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; "
                            "frame-ancestors 'none'\r\nContent-Type: text/html; charset=utf-8\r\n",
                        page);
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

struct client {
    std::shared_ptr<webSocketPeer> peer;
    bool ready = false; // has been given the whole state
};

} // namespace

namespace {
// The running server, which the engine wakes when a document changes.
std::atomic<viewServer::impl*> running{nullptr};
void documentChanged();
} // namespace

struct viewServer::impl {
    httpServer server;
    bool started = false;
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
    void sendTo(const std::shared_ptr<client>& c, const std::string& text) { c->peer->send(text); }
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

    // One whole message from a page. One of no shape the page sends is refused, with a line in the log,
    // and the connection goes on.
    void received(const std::shared_ptr<client>& c, const std::string& text, bool isText) {
        pageAction a;
        std::string why = "it is not text";
        if (isText && parsePageAction(text, a, &why)) {
            handlePageAction(*desktop, a, [&](const std::string& reply) { sendTo(c, reply); });
            flush();
        } else {
            viewLog("view: a message from a page was refused: " + why);
        }
        // The page numbers what it sends and holds the person's next keys until their turn comes: the
        // number goes back once the action is taken and what it changed has been sent.
        if (a.n) sendTo(c, jsonText(json{{"t", "ack"}, {"n", a.n}}));
    }

    // ---- requests ----
    // On the server's reading thread: who may have what, and everything that needs no window.
    httpServer::decision route(const httpRequest& r) {
        auto answer = [](std::string response) {
            return httpServer::decision{httpServer::routeKind::answer, std::move(response)};
        };
        const char* host = r.header("Host");
        const char* upgrade = r.header("Upgrade");
        bool websocket = upgrade && strcasecmp(upgrade, "websocket") == 0;
        if (!access.hostAllowed(host))
            return answer(websocket ? plainResponse(403, "Forbidden") : refusalPage(access.port()));
        bool cookie = access.cookieAllowed(r.header("Cookie"));
        if (websocket) {
            if (!cookie || r.path != "/ws" || !access.originAllowed(r.header("Origin"), host))
                return answer(plainResponse(403, "Forbidden"));
            return {httpServer::routeKind::webSocket, {}};
        }
        if (r.method != "GET") return answer(plainResponse(405, "Method Not Allowed", "Allow: GET\r\n"));
        if (r.path == "/" && access.queryAllowed(r.query.c_str())) {
            // The token becomes the cookie, and leaves the address bar.
            return answer(httpResponse(
                303, "See Other",
                std::string(kCommonHeaders) + access.setCookieHeader() + "\r\nLocation: /\r\n", ""));
        }
        if (!cookie) return answer(refusalPage(access.port()));
        if (r.path == "/res") return {httpServer::routeKind::serve, {}};
        std::string name = r.path == "/" ? "index.html" : r.path.substr(1);
        if (const pageFile* f = findPageFile(name))
            return answer(bodyResponse(f->type,
                                       std::string_view(reinterpret_cast<const char*>(f->data), f->size),
                                       name == "index.html" ? kPagePolicy : ""));
        return answer(plainResponse(404, "Not Found"));
    }

    // On a request thread: what the window's load-data rules gave the engine for the URL (a res: URL is
    // kept without it).
    std::string serveResource(const httpRequest& r) {
        HWND w = hwndFrom(json(queryValue(r.query, "w")));
        std::u16string uri = platform::utf8ToUtf16(queryValue(r.query, "u"));
        std::string bytes;
        bool found = false;
        if (knownWindow(w) && !uri.empty())
            engine::queued::onWindowThread(w, [&] {
                found = engine::resourceData(w, uri, &bytes) ||
                        (uri.compare(0, 4, u"res:") == 0 && engine::resourceData(w, uri.substr(4), &bytes));
            });
        if (!found) return plainResponse(404, "Not Found");
        return bodyResponse(contentType(uri), bytes, kResourcePolicy);
    }

    std::shared_ptr<client> clientOf(const webSocketPeer* peer) {
        std::lock_guard<std::mutex> g(clientsMutex);
        for (auto& c : clients)
            if (c->peer.get() == peer) return c;
        return nullptr;
    }

    // ---- the page's WebSockets ----
    void opened(const std::shared_ptr<webSocketPeer>& peer) {
        {
            std::lock_guard<std::mutex> g(clientsMutex);
            clients.push_back(std::make_shared<client>(client{peer}));
        }
        wake();
    }

    void message(const std::shared_ptr<webSocketPeer>& peer, const std::string& payload, bool isText) {
        auto c = clientOf(peer.get());
        if (c && !stopping) received(c, payload, isText);
    }

    void closed(const std::shared_ptr<webSocketPeer>& peer) {
        std::lock_guard<std::mutex> g(clientsMutex);
        clients.erase(std::remove_if(clients.begin(), clients.end(),
                                     [&](const std::shared_ptr<client>& c) { return c->peer == peer; }),
                      clients.end());
    }
};

namespace {

void documentChanged() {
    if (viewServer::impl* s = running.load()) s->wake();
}

} // namespace

viewServer::viewServer() : impl_(std::make_unique<impl>()) {}

viewServer::~viewServer() {
    stop();
}

bool viewServer::start(uint16_t port, std::string* error) {
    impl& s = *impl_;
    if (s.started) return true;
    httpServer::handlers h;
    h.route = [&s](const httpRequest& r) { return s.route(r); };
    h.serve = [&s](const httpRequest& r) { return s.serveResource(r); };
    h.opened = [&s](const std::shared_ptr<webSocketPeer>& p) { s.opened(p); };
    h.message = [&s](const std::shared_ptr<webSocketPeer>& p, const std::string& m, bool text) {
        s.message(p, m, text);
    };
    h.closed = [&s](const std::shared_ptr<webSocketPeer>& p) { s.closed(p); };
    // The port and the token are there before the first request can come.
    if (!s.server.listen(port, error)) return false;
    if (!s.access.start(s.server.port())) {
        if (error) *error = "no random token";
        s.server.stop();
        return false;
    }
    s.desktop = std::make_unique<browserDesktop>([&s] { s.wake(); });
    platform::setDesktop(s.desktop.get());
    s.stopping = false;
    s.looker = std::thread([&s] { s.lookLoop(); });
    running = &s;
    engine::setDocumentChangedHook(documentChanged);
    s.server.run(std::move(h));
    s.started = true;
    return true;
}

void viewServer::stop() {
    impl& s = *impl_;
    if (!s.started) return;
    s.started = false;
    engine::setDocumentChangedHook(nullptr);
    running = nullptr;
    s.stopping = true;
    s.wake();
    if (s.looker.joinable()) s.looker.join();
    // A server thread may be waiting for work it queued to this thread's windows: this thread goes on
    // pumping its messages until every server thread has ended.
    platform::modalWait stopped;
    std::thread stopper([&] {
        s.server.stop();
        stopped.finish();
    });
    stopped.pump();
    stopper.join();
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
