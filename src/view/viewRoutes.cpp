#include "viewRoutes.h"

#include <strings.h>

#include <cctype>

#include "pageFiles.h"

namespace view {

namespace {

// The page runs only its own script and connects only to its own server.
const char kPagePolicy[] = "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                           "img-src 'self' data:; font-src 'self'; connect-src 'self'; base-uri 'none'; "
                           "form-action 'none'; frame-ancestors 'none'";
// Resources are data, never documents that run anything.
const char kResourcePolicy[] = "default-src 'none'; sandbox";

// A page of its own that says what to open, in Russian with English below, and names neither this
// run's origin nor the token: the address is shown with both left out.
httpAnswer addressPage(int status, const std::string& title, const std::string& heading, const std::string& english,
                       uint16_t port) {
    std::string url = "http://" + localhostName("…", port) + "/?token=…";
    httpAnswer a{status, answerHeaders("text/html; charset=utf-8"), {}};
    a.headers.emplace_back("Content-Security-Policy",
                           "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'");
    a.body =
        "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>Fleetdesk: " + title +
        "</title><style>body{font:15px/1.5 sans-serif;margin:48px auto;max-width:640px;padding:0 16px;color:#1f2933}"
        "h1{font-size:20px}code{background:#eef1f4;padding:1px 4px;white-space:nowrap}</style></head><body>"
        "<h1>" + heading + "</h1>"
        "<p>Откройте адрес, который консоль напечатала при запуске: <code>" +
        url + "</code>. Имя в нём новое при каждом запуске.</p><p lang=\"en\">" + english +
        "Open the URL the console printed when it started (<code>" + url +
        "</code>); its name is new each run.</p></body></html>";
    return a;
}

// What a browser that names another host is shown: the loopback address, localhost, an earlier run's
// origin, or a page of another site whose name was rebound to this machine.
httpAnswer refusalPage(uint16_t port) {
    return addressPage(403, "нет доступа", "Нет доступа к консоли Fleetdesk", "", port);
}

// A path of this run's origin that names no file of the page, such as a mistyped address.
httpAnswer notFoundPage(uint16_t port) {
    return addressPage(404, "нет такой страницы", "В консоли Fleetdesk нет такой страницы",
                       "The Fleetdesk console has no such page. ", port);
}

const char* contentType(std::u16string_view uri) {
    std::u16string lower;
    for (char16_t c : uri)
        lower += (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    auto ends = [&](std::u16string_view e) {
        return lower.size() >= e.size() && std::u16string_view(lower).substr(lower.size() - e.size()) == e;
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

// A WebSocket key is 16 bytes in base64: 22 characters of its alphabet and "==".
bool webSocketKeyValid(std::string_view key) {
    key = trimmed(key);
    if (key.size() != 24 || key.substr(22) != "==") return false;
    for (char c : key.substr(0, 22))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return false;
    return true;
}

httpServer::decision answerWith(httpAnswer a) {
    httpServer::decision d;
    d.response = std::move(a);
    return d;
}

} // namespace

bool splitTarget(std::string_view target, requestTarget& out) {
    out = {};
    if (target.size() > 7 && strncasecmp(target.data(), "http://", 7) == 0) {
        std::string_view rest = target.substr(7);
        size_t end = rest.find_first_of("/?");
        out.authority = std::string(rest.substr(0, end));
        if (out.authority.empty()) return false;
        target = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (target.empty() || target.front() == '?') out.path = "/";
    } else if (target.empty() || target.front() != '/') {
        return false;
    }
    size_t question = target.find('?');
    out.path += std::string(target.substr(0, question));
    if (question != std::string_view::npos) out.query = std::string(target.substr(question + 1));
    return true;
}

httpServer::decision routeRequest(const httpHead& r, const viewAccess& access) {
    requestTarget t;
    if (!splitTarget(r.target, t)) return answerWith(statusAnswer(400));
    // One Host, and an HTTP/1.1 request always names it; the absolute form's own authority names the host.
    if (r.hosts.size() > 1 || (r.hosts.empty() && r.version >= 11)) return answerWith(statusAnswer(400));
    std::string host = !t.authority.empty() ? t.authority : r.hosts.empty() ? std::string() : r.hosts[0];
    bool webSocket = t.path == "/ws" && r.upgrade && listsToken(*r.upgrade, "websocket");
    if (!webSocket && !access.hostAllowed(host)) return answerWith(refusalPage(access.port()));
    if (webSocket) {
        if (!r.key || !webSocketKeyValid(*r.key)) return answerWith(statusAnswer(400));
        // A page of an earlier run (its origin's name is gone) is let in only to be closed as refused, so
        // that it says the console was restarted instead of trying again for ever; one of this origin
        // must come from a page of it.
        bool ours = access.hostAllowed(host);
        if (ours && (!r.origin || !access.originAllowed(*r.origin, host))) return answerWith(statusAnswer(403));
        // The rest of the handshake (its method and version) is the WebSocket library's to check.
        httpServer::decision d;
        d.kind = httpServer::decision::webSocket;
        std::string nonce = ours && r.protocols ? access.provenNonce(*r.protocols) : std::string();
        d.admitted = !nonce.empty();
        if (d.admitted) d.greeting = access.hello(nonce);
        if (r.protocols && listsToken(*r.protocols, viewAccess::protocol)) d.protocol = viewAccess::protocol;
        return d;
    }
    if (r.method != "GET") {
        httpAnswer a = statusAnswer(405);
        a.headers.emplace_back("Allow", "GET");
        return answerWith(std::move(a));
    }
    if (t.path == "/res") {
        if (!access.resourceAllowed(t.query)) return answerWith(statusAnswer(403));
        httpServer::decision d;
        d.kind = httpServer::decision::resource;
        return d;
    }
    std::string name = t.path == "/" ? "index.html" : t.path.substr(1);
    const pageFile* f = findPageFile(name);
    if (!f) return answerWith(notFoundPage(access.port()));
    httpAnswer a{200, answerHeaders(f->type),
                 std::string(reinterpret_cast<const char*>(f->data), f->size)};
    if (name == "index.html") a.headers.emplace_back("Content-Security-Policy", kPagePolicy);
    return answerWith(std::move(a));
}

httpAnswer resourceAnswer(std::u16string_view uri, std::string bytes) {
    httpAnswer a{200, answerHeaders(contentType(uri)), std::move(bytes)};
    a.headers.emplace_back("Content-Security-Policy", kResourcePolicy);
    return a;
}

} // namespace view
