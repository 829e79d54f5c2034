#include "viewServer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "browserDesktop.h"
#include "engineView.h"
#include "geometry.h"
#include "httpServer.h"
#include "pageAction.h"
#include "pageActionHandler.h"
#include "queuedInput.h"
#include "resourceDialog.h"
#include "utf.h"
#include "viewAccess.h"
#include "viewLog.h"
#include "viewMessages.h"
#include "viewRoutes.h"
#include "window.h"

namespace view {

namespace {

constexpr int kLookMs = 40; // how often changes the program makes on its own are looked for

using text = std::shared_ptr<const std::string>;

// An element of a window, by its stable id.
using elementOf = std::pair<HWND, uint64_t>;

bool sameBox(const engine::rect& a, const engine::rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct client {
    std::shared_ptr<webSocketPeer> peer;
    bool ready = false; // has been given the whole state
    // Under the server's flushMutex: the boxes the page measured of elements with native windows, and
    // per native window the paint it was sent (the window's own paint count and the size drawn for).
    std::map<elementOf, engine::rect> boxes;
    std::map<HWND, std::pair<uint64_t, platform::size>> painted;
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
    refusedLog refused; // what every page sent that was refused

    std::mutex flushMutex; // one look at a time; everything below is its own
    std::string sentWindows;
    std::string sentDesktop;
    std::set<HWND> taken;                       // windows whose documents were handed out
    std::map<HWND, std::u16string> dialogTexts; // of the resource dialogs seen
    // Per window, the native windows of its elements, as (element, native window).
    std::map<HWND, std::vector<std::pair<uint64_t, HWND>>> nativeWindows;
    // Per native window, the paints made of its last own paint for the sizes the pages have now, by size.
    struct sizedPaints {
        uint64_t paints = 0;
        std::map<std::pair<int32_t, int32_t>, text> bySize;
    };
    std::map<HWND, sizedPaints> paints;
    std::map<elementOf, engine::rect> boxesGiven; // the box the engine was last given of each element

    std::thread looker;
    std::mutex lookMutex;
    std::condition_variable lookWake;
    bool lookSoon = false;
    std::atomic<bool> stopping{false};

    // ---- sending: queued to each page, never waiting for one ----
    static text shared(std::string s) { return std::make_shared<const std::string>(std::move(s)); }
    void sendTo(const std::shared_ptr<client>& c, const text& t) { c->peer->send(t); }
    std::vector<std::shared_ptr<client>> snapshotClients() {
        std::lock_guard<std::mutex> g(clientsMutex);
        return clients;
    }
    void broadcast(const std::vector<std::shared_ptr<client>>& to, const json& message) {
        if (to.empty()) return;
        text t = shared(jsonText(message));
        for (auto& c : to)
            sendTo(c, t);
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
        text windowsText = shared(jsonText(windowsMessage(windows)));
        if (*windowsText != sentWindows) {
            sentWindows = *windowsText;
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
            // Once the view stops, its pages are told that the console ended: a look under way is given
            // up rather than finished, and the stop does not wait for what nobody will be shown.
            if (stopping) return;
            bool changedHere = look.count(h) != 0;
            if (!changedHere && fresh.empty()) continue;
            engine::viewUpdate update, snapshot;
            bool has = false, hasSnapshot = false;
            engine::queued::onWindowThread(h, [&] {
                if (changedHere) has = engine::takeViewUpdate(h, update);
                if (!fresh.empty()) hasSnapshot = engine::viewSnapshot(h, snapshot);
            });
            if (changedHere) taken.insert(h);
            if (stopping) return;
            if (has) {
                if (update.controlsChanged) nativeWindows[h] = update.controls;
                if (!update.empty()) {
                    json message = documentMessage(h, update, access.resourceKey(), &stopping);
                    if (stopping) return;
                    broadcast(ready, message);
                }
            }
            if (hasSnapshot) {
                json message = documentMessage(h, snapshot, access.resourceKey(), &stopping);
                if (stopping) return;
                broadcast(fresh, message);
            }
        }
        if (stopping) return;

        // What the native windows of elements painted, to each page at the size of its box there: the
        // window's own paint where the page's box is the window's size, else a paint for the page's
        // size. Those that went are forgotten, and so are boxes of elements without one, and the paints of
        // sizes no page has any more: a page may send any number of sizes, as a window is dragged.
        std::set<HWND> natives;
        std::set<elementOf> hosts;
        std::map<HWND, std::set<std::pair<int32_t, int32_t>>> shownSizes;
        for (auto& [owner, list] : nativeWindows)
            for (auto& [element, w] : list) {
                natives.insert(w);
                hosts.insert({owner, element});
                platform::paintRecord own = platform::lastPaint(w);
                sizedPaints& made = paints[w];
                if (made.paints != own.paints) made.bySize.clear();
                made.paints = own.paints;
                for (auto& c : all) {
                    platform::size want = own.client;
                    auto box = c->boxes.find({owner, element});
                    if (box != c->boxes.end())
                        want = {box->second.right - box->second.left, box->second.bottom - box->second.top};
                    shownSizes[w].insert({want.cx, want.cy});
                    std::pair<uint64_t, platform::size> sent{own.paints, want};
                    auto was = c->painted.find(w);
                    if (was != c->painted.end() && was->second == sent) continue;
                    text& t = made.bySize[{want.cx, want.cy}];
                    if (!t) t = shared(jsonText(paintAt(w, own, want)));
                    sendTo(c, t);
                    c->painted[w] = sent;
                }
            }
        for (auto it = paints.begin(); it != paints.end();) {
            if (!natives.count(it->first)) {
                it = paints.erase(it);
                continue;
            }
            const auto& shown = shownSizes[it->first];
            std::erase_if(it->second.bySize, [&](const auto& made) { return !shown.count(made.first); });
            ++it;
        }
        for (auto it = boxesGiven.begin(); it != boxesGiven.end();)
            it = hosts.count(it->first) ? std::next(it) : boxesGiven.erase(it);
        for (auto& c : all) {
            for (auto it = c->painted.begin(); it != c->painted.end();)
                it = natives.count(it->first) ? std::next(it) : c->painted.erase(it);
            for (auto it = c->boxes.begin(); it != c->boxes.end();)
                it = hosts.count(it->first) ? std::next(it) : c->boxes.erase(it);
        }

        // The desktop's boxes and file dialogs, and the links it hands over.
        text desktopText = shared(jsonText(desktopMessage(desktop->boxes(), desktop->fileDialogs())));
        if (*desktopText != sentDesktop) {
            sentDesktop = *desktopText;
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

    // The paint of a native window for a box of `want`: its own where it is that size, else a print made
    // on its thread (its own when it draws none).
    json paintAt(HWND w, const platform::paintRecord& own, platform::size want) {
        platform::paintRecord print;
        bool printed = false;
        if (!(want == own.client))
            engine::queued::onWindowThread(w, [&] { printed = platform::printWindow(w, want, print); });
        return paintMessage(w, printed ? print : own);
    }

    // A page's box of an element, kept for the paints it is sent.
    void keepBox(client& c, const pageAction& a) {
        engine::rect box;
        box.left = a.r[0], box.top = a.r[1], box.right = a.r[2], box.bottom = a.r[3];
        std::lock_guard<std::mutex> g(flushMutex);
        c.boxes[{a.w, a.e}] = box;
        boxesGiven[{a.w, a.e}] = box;
    }

    // A scroll or a wheel step pages by the lines the acting page shows: the native windows of the window
    // take that page's boxes, and are painted at that size, before the step.
    void takeBoxesOf(client& c, HWND w) {
        std::vector<std::pair<uint64_t, engine::rect>> moves;
        std::vector<HWND> moved;
        {
            std::lock_guard<std::mutex> g(flushMutex);
            auto list = nativeWindows.find(w);
            if (list == nativeWindows.end()) return;
            for (auto& [element, native] : list->second) {
                auto box = c.boxes.find({w, element});
                if (box == c.boxes.end()) continue;
                engine::rect& given = boxesGiven[{w, element}];
                if (sameBox(given, box->second)) continue;
                given = box->second;
                moves.push_back({element, box->second});
                moved.push_back(native);
            }
        }
        if (moves.empty()) return;
        engine::queued::onWindowThread(w, [&] {
            for (auto& [element, box] : moves)
                if (HELEMENT he = engine::elementByUid(w, element)) engine::setElementBox(he, box);
            for (HWND native : moved)
                platform::updateWindow(native);
        });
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
            refused.look();
            if (!snapshotClients().empty())
                flush();
            else
                forgetSizedPaints();
        }
    }

    // Once no page is left, no size is wanted.
    void forgetSizedPaints() {
        std::lock_guard<std::mutex> g(flushMutex);
        for (auto& [w, made] : paints)
            made.bySize.clear();
    }

    // One whole message from a page. One of no shape the page sends is refused, with a line in the log,
    // and the connection goes on.
    void received(const std::shared_ptr<client>& c, const std::string& message, bool isText) {
        pageAction a;
        std::string why = "it is not text";
        if (isText && parsePageAction(message, a, &why)) {
            if (a.what == pageAction::box) keepBox(*c, a);
            if (a.what == pageAction::scroll || a.what == pageAction::wheel) takeBoxesOf(*c, a.w);
            handlePageAction(*desktop, a, [&](const std::string& reply) { sendTo(c, shared(reply)); });
            flush();
        } else {
            refused.refused(why);
        }
        // The page numbers what it sends and holds the person's next keys until their turn comes: the
        // number goes back once the action is taken and what it changed has been sent.
        if (a.n) sendTo(c, shared(jsonText(json{{"t", "ack"}, {"n", a.n}})));
    }

    // On a request thread: what the window's load-data rules gave the engine for the URL (a res: URL is
    // kept without it).
    httpAnswer serveResource(const httpHead& head) {
        requestTarget t;
        splitTarget(head.target, t);
        HWND w = hwndFrom(json(queryValue(t.query, "w")));
        std::u16string uri = platform::utf8ToUtf16(queryValue(t.query, "u"));
        std::string bytes;
        bool found = false;
        if (knownWindow(w) && !uri.empty())
            engine::queued::onWindowThread(w, [&] {
                found = engine::resourceData(w, uri, &bytes) ||
                        (uri.compare(0, 4, u"res:") == 0 && engine::resourceData(w, uri.substr(4), &bytes));
            });
        if (!found) return statusAnswer(404);
        return resourceAnswer(uri, std::move(bytes));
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

bool viewServer::start(uint16_t port, std::string* error, const httpServerOptions& options) {
    impl& s = *impl_;
    if (s.started) return true;
    httpServer::handlers h;
    h.route = [&s](const httpHead& r) { return routeRequest(r, s.access); };
    h.serve = [&s](const httpHead& r) { return s.serveResource(r); };
    h.opened = [&s](const std::shared_ptr<webSocketPeer>& p) { s.opened(p); };
    h.message = [&s](const std::shared_ptr<webSocketPeer>& p, const std::string& m, bool text) {
        s.message(p, m, text);
    };
    h.closed = [&s](const std::shared_ptr<webSocketPeer>& p) { s.closed(p); };
    // The port and the token are there before the first request can come.
    if (!s.server.listen(port, options, error)) return false;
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

void viewServer::stop(consoleEnd why) {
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
        s.server.stop(why == consoleEnd::leftToAnother ? "held"
                      : why == consoleEnd::gaveWay     ? "given"
                                                       : "ended");
        stopped.finish();
    });
    stopped.pump();
    stopper.join();
    s.refused.finish();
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

std::string viewServer::resourceKey() const {
    return impl_->access.resourceKey();
}

void viewServer::flush() {
    impl_->flush();
}

size_t viewServer::paintsRemembered() const {
    std::lock_guard<std::mutex> g(impl_->flushMutex);
    return impl_->paints.size();
}

size_t viewServer::sizedPaintsKept() const {
    std::lock_guard<std::mutex> g(impl_->flushMutex);
    size_t kept = 0;
    for (auto& [w, made] : impl_->paints)
        kept += made.bySize.size();
    return kept;
}

} // namespace view
