// Which Host and Origin name this run's origin, on the default port of http, where browsers leave the
// port out, and on any other.
#include <gtest/gtest.h>

#include <string>

#include "viewAccess.h"
#include "viewRoutes.h"

namespace {

struct hostCase {
    const char* what;
    std::string host;   // "N" stands for this run's name
    bool on80, onOther; // allowed on port 80, on port 8580
};

std::string named(std::string text, const std::string& name) {
    for (size_t at = text.find('N'); at != std::string::npos; at = text.find('N', at + name.size()))
        text.replace(at, 1, name);
    return text;
}

TEST(ViewAccess, TheDefaultPortIsTakenWithoutItsNumberAndAnyOtherOnlyWithIt) {
    view::viewAccess on80, onOther;
    ASSERT_TRUE(on80.start(80));
    ASSERT_TRUE(onOther.start(8580));
    const hostCase hosts[] = {
        {"the name alone", "N.localhost", true, false},
        {"the name and :80", "N.localhost:80", true, false},
        {"the name and the other port", "N.localhost:8580", false, true},
        {"in capitals", "N.LOCALHOST", true, false},
        {"blanks around it", " N.localhost:8580\t", false, true},
        {"an empty port", "N.localhost:", false, false},
        {"port 80 written longer", "N.localhost:080", false, false},
        {"another port", "N.localhost:8080", false, false},
        {"a name under it", "a.N.localhost", false, false},
        {"localhost", "localhost", false, false},
        {"the loopback address", "127.0.0.1:80", false, false},
    };
    for (const hostCase& c : hosts) {
        for (view::viewAccess* a : {&on80, &onOther}) {
            std::string name = a->host().substr(0, a->host().find('.'));
            bool wanted = a == &on80 ? c.on80 : c.onOther;
            std::string host = named(c.host, name);
            EXPECT_EQ(wanted, a->hostAllowed(host)) << c.what << " on " << a->port();
            // A page's Origin names its host as the Host does; the request's own Host is the printed one.
            std::string origin = "http://" + std::string(view::trimmed(host));
            EXPECT_EQ(wanted, a->originAllowed(origin, a->host())) << c.what << " on " << a->port();
            EXPECT_EQ(wanted, a->originAllowed("http://" + a->host(), host)) << c.what << " on " << a->port();
            EXPECT_FALSE(a->originAllowed("https://" + host, a->host())) << c.what << " on " << a->port();
            // A page under this Host is served; any other is told what to open.
            view::httpHead head;
            head.method = "GET";
            head.target = "/";
            head.hosts = {host};
            EXPECT_EQ(wanted ? 200 : 403, view::routeRequest(head, *a).response.status)
                << c.what << " on " << a->port();
        }
    }

    // The address printed is the one a browser shows: without the default port.
    std::string name80 = on80.host().substr(0, on80.host().find('.'));
    EXPECT_EQ("http://" + name80 + ".localhost/?token=" + on80.token(), on80.url());
    std::string nameOther = onOther.host().substr(0, onOther.host().find('.'));
    EXPECT_EQ("http://" + nameOther + ".localhost:8580/?token=" + onOther.token(), onOther.url());
    // So does the page that tells another name what to open.
    view::httpHead elsewhere;
    elsewhere.method = "GET";
    elsewhere.target = "/";
    elsewhere.hosts = {"localhost"};
    EXPECT_NE(std::string::npos,
              view::routeRequest(elsewhere, on80).response.body.find("http://….localhost/?token=…"));
    EXPECT_NE(std::string::npos,
              view::routeRequest(elsewhere, onOther).response.body.find("http://….localhost:8580/?token=…"));
}

} // namespace
