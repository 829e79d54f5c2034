// The DHCP server search page against a real dnsmasq serving DHCP in a second network namespace joined
// to the console's: the server found and listed, then a search that finds nothing, and one the program's
// end cuts short.
#include <unistd.h>

#include "dnsmasqPeer.h"
#include "toolsTest.h"

namespace {

using toolstest::toolsTest;

class DhcpSearch : public toolsTest {};

TEST_F(DhcpSearch, FindsARealDnsmasq) {
    if (!fdktest::fileExists(fdktest::dnsmasqProgram)) GTEST_SKIP() << "dnsmasq-base is not installed";
    termsim::peerNamespace peers("10.77.0.1/24", "10.77.0.2/24");
    ASSERT_TRUE(peers.ok());
    std::string log;
    pid_t server = fdktest::startDnsmasq(peers, dir.path(), log);
    ASSERT_GT(server, 0) << fdktest::readFile(log);
    fdktest::knowDnsmasqMac();
    startOn("seconddhcp");
    EXPECT_EQ("", textOf("p#result"));
    EXPECT_TRUE(click("button#startSearch"));
    EXPECT_EQ("Найдены DHCP-сервера:", textOf("p#result")); // its closing blank is not text
    EXPECT_EQ(std::string("10.77.0.2 (") + fdktest::dnsmasqMacText + ")", textOf("plaintext#text_result"));
    EXPECT_NE(std::string::npos, fdktest::readFile(log).find("DHCPDISCOVER(" + peers.peerLink + ")"));
    std::vector<platform::cursorKind> cursors = desk.cursorChanges();
    ASSERT_FALSE(cursors.empty());
    EXPECT_EQ(platform::cursorKind::wait, cursors.front());
    EXPECT_EQ(platform::cursorKind::arrow, cursors.back());

    // Nothing answers: only the result line changes; the earlier list stays.
    peers.stopStarted(server);
    EXPECT_TRUE(click("button#startSearch"));
    EXPECT_EQ("В сети не обнаружены DHCP-сервера.", textOf("p#result"));
    EXPECT_EQ(std::string("10.77.0.2 (") + fdktest::dnsmasqMacText + ")", textOf("plaintext#text_result"));
    platform::setArpSource(nullptr);
    EXPECT_EQ(0, closeAndRun());
}

// The program's end comes while the search listens for offers that never come: the search gives up at
// once (it would listen for five seconds), shows no result, logs nothing of its end, and the program
// ends.
TEST_F(DhcpSearch, TheProgramsEndCutsTheSearchShort) {
    termsim::peerNamespace peers("10.77.0.1/24", "10.77.0.2/24"); // nobody serves DHCP there
    ASSERT_TRUE(peers.ok());
    startOn("seconddhcp");
    auto logs = [&](const char* text) {
        for (const std::string& line : programLog())
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(endWhileWaiting([&] { EXPECT_TRUE(click("button#startSearch")); },
                                [&] { return fdktest::waitUntil([&] { return logs("Listening..."); }); },
                                [] {})); // the search listens five seconds at most
    EXPECT_EQ("", textOf("p#result"));
    EXPECT_FALSE(logs("valid packets"));
    EXPECT_TRUE(endedByTheEnd());
}

} // namespace
