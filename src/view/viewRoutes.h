// What the view's server does with a request head, before anything of the program is asked: the
// access checks (Host, Origin, the page's proof of the token, the resource key) and the routes (the page's
// own files, a window's resource, the page's WebSocket). Decisions over a parsed head, fuzzed.
#pragma once

#include <string>
#include <string_view>

#include "httpServer.h"
#include "viewAccess.h"

namespace view {

// A request target's path and query. The origin form ("/path?query") and the absolute form
// ("http://host:port/path?query", whose authority then names the host) are taken; false for others.
struct requestTarget {
    std::string authority; // of the absolute form; empty for the origin form
    std::string path;
    std::string query;
};
bool splitTarget(std::string_view target, requestTarget& out);

httpServer::decision routeRequest(const httpHead& head, const viewAccess& access);

// A window's resource: its bytes as data, never a document that runs.
httpAnswer resourceAnswer(std::u16string_view uri, std::string bytes);

} // namespace view
