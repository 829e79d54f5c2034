// The pages the view's routes answer a browser that went astray: another name than this run's, or a
// path of this run's that names nothing.
#include <gtest/gtest.h>

#include <string>

#include "viewAccess.h"
#include "viewRoutes.h"

namespace {

// Returns the first header whose name matches exactly, with case counting, or an empty string, so
// a missing header and an empty one compare the same.
std::string headerOf(const view::httpAnswer& a, const std::string& name) {
    for (auto& [n, v] : a.headers)
        if (n == name) return v;
    return {};
}

TEST(ViewRoutes, AnAddressThatLeadsNowhereIsToldWhatToOpenWithoutTheOriginOrTheToken) {
    view::viewAccess access;
    ASSERT_TRUE(access.start(8580));
    const std::string host = access.host(), token = access.token();
    // The run's own label, the part of the host before its first dot; like the token and the
    // resource key, it must never appear in a refusal page.
    const std::string name = host.substr(0, host.find('.'));
    struct addressCase {
        const char* what;
        std::string host, target;
        int status;
        const char* heading;
    };
    // On this run's host an unknown path gets 404 with the "no such page" heading; any other host
    // gets 403 with the "no access" heading, whatever path it names.
    const addressCase cases[] = {
        {"a mistyped path with the token", host, "/index.htm?token=" + token, 404,
         "В консоли Fleetdesk нет такой страницы"},
        {"a path that is no file", host, "/" + name + "/" + access.resourceKey(), 404,
         "В консоли Fleetdesk нет такой страницы"},
        {"the absolute form of a mistyped path", host, "http://" + host + "/index.htm?token=" + token, 404,
         "В консоли Fleetdesk нет такой страницы"},
        {"the loopback address", "127.0.0.1:8580", "/?token=" + token, 403, "Нет доступа к консоли Fleetdesk"},
        {"another name and a mistyped path", "other.localhost:8580", "/index.htm?token=" + token, 403,
         "Нет доступа к консоли Fleetdesk"},
    };
    for (const addressCase& c : cases) {
        view::httpHead head;
        head.method = "GET";
        head.target = c.target;
        head.hosts = {c.host};
        view::httpServer::decision d = view::routeRequest(head, access);
        const view::httpAnswer& a = d.response;
        ASSERT_EQ(view::httpServer::decision::answer, d.kind) << c.what;
        EXPECT_EQ(c.status, a.status) << c.what;
        EXPECT_EQ("text/html; charset=utf-8", headerOf(a, "Content-Type")) << c.what;
        EXPECT_EQ("no-referrer", headerOf(a, "Referrer-Policy")) << c.what;
        // find returning 0 means the policy begins with default-src 'none'.
        EXPECT_EQ(0u, headerOf(a, "Content-Security-Policy").find("default-src 'none'")) << c.what;
        EXPECT_NE(std::string::npos, a.body.find(std::string("<h1>") + c.heading + "</h1>")) << c.what;
        // What to open, in Russian and in English, with the run's name and token left out.
        EXPECT_NE(std::string::npos, a.body.find("Откройте адрес, который консоль напечатала")) << c.what;
        EXPECT_NE(std::string::npos, a.body.find("Open the URL the console printed")) << c.what;
        // The printed address shown with ellipses in place of the name and the token, but with
        // this server's port.
        EXPECT_NE(std::string::npos, a.body.find("<code>http://….localhost:8580/?token=…</code>")) << c.what;
        for (const std::string& secret : {name, token, access.resourceKey()})
            EXPECT_EQ(std::string::npos, a.body.find(secret)) << c.what;
    }
    // The page's own files are there still.
    view::httpHead page;
    page.method = "GET";
    page.target = "/?token=" + token;
    page.hosts = {host};
    // The correct path with the token still gets 200, so the 404s above come from the path and not
    // from access failing for this host.
    EXPECT_EQ(200, view::routeRequest(page, access).response.status);
}

} // namespace
