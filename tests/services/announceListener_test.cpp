// Announcements merged into the identity files and reported to the main window: one by one through
// handleAnnounce, and end to end with the console's listener and the terminal simulator in two
// network namespaces joined by a veth pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "announceListener.h"
#include "fstream.h"
#include "netInterfaces.h"
#include "netTestSupport.h"
#include "udpHello.h"

using namespace nettest;
using termsim::bytes;

namespace {

// The units of a lastlogin file: UTF-16LE after FF FE.
std::u16string storedLogin(const std::string& bytes) {
    std::u16string w;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        w += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
    return w;
}

class Discovery : public consoleTest {
  protected:
    termsim::announcement terminal(const char* mac) {
        termsim::announcement a;
        a.host = "desk";
        termsim::parseMac(mac, a.mac);
        return a;
    }
    void announce(const bytes& d, const char* from = "10.0.0.50") {
        handleAnnounce(d.data(), uint32_t(d.size()), ipOf(from));
    }
    std::u16string login(const char* mac) { return storedLogin(item(mac, "lastlogin")); }
    termsim::signingKey key = testKey();
    consoleWindows windows;
};

TEST_F(Discovery, AnnouncementOfANewTerminalCreatesItsFolderAndIsReported) {
    termsim::announcement a = terminal("00:1A:2B:3C:4D:5E");
    a.login = u"Анна";
    a.sourceAddress = ipOf("10.0.0.50");
    announce(buildAnnouncement(a, &key));
    EXPECT_EQ(std::vector<std::string>{"00:1A:2B:3C:4D:5E"}, windows.noticed());
    EXPECT_EQ("10.0.0.50", item("00:1A:2B:3C:4D:5E", "ip"));
    EXPECT_EQ("desk", item("00:1A:2B:3C:4D:5E", "host"));
    EXPECT_EQ("6.2.80", item("00:1A:2B:3C:4D:5E", "version"));
    EXPECT_EQ("x86", item("00:1A:2B:3C:4D:5E", "platform")); // no tag 5
    EXPECT_EQ("1", item("00:1A:2B:3C:4D:5E", "isnorvex"));
    EXPECT_EQ(u"Анна", login("00:1A:2B:3C:4D:5E"));
    EXPECT_NE(std::string::npos, fdktest::readFile(dir.file("fdk_terminal.log"))
                                     .find("[00:1A:2B:3C:4D:5E] Created. Source: configurator."));

    // Tag 5 = 3 and tag 6; a host length of 0 keeps the stored host.
    a.platform = 3;
    a.address = ipOf("10.0.0.77");
    a.host = "";
    announce(buildAnnouncement(a, &key));
    EXPECT_EQ("Pi2B", item("00:1A:2B:3C:4D:5E", "platform"));
    EXPECT_EQ("10.0.0.77", item("00:1A:2B:3C:4D:5E", "ip"));
    EXPECT_EQ("desk", item("00:1A:2B:3C:4D:5E", "host"));
    EXPECT_EQ(2u, windows.noticed().size());
    EXPECT_TRUE(internalErrors().empty());
}

TEST_F(Discovery, RefusedAnnouncementsStoreNothing) {
    termsim::announcement a = terminal("00:1A:2B:3C:4D:5F");
    bytes forged = buildAnnouncement(a, &key);
    forged[17] ^= 1; // in the host name
    announce(forged);
    EXPECT_TRUE(logged("Peer 10.0.0.50: signature check failed."));
    EXPECT_TRUE(internalErrors().empty()); // a bad signature is no internal error

    bytes cut = buildAnnouncement(a, nullptr);
    cut.resize(cut.size() - 2); // into the MAC
    announce(cut);
    // The short MAC read is reported, then the dropped datagram.
    ASSERT_EQ(2u, internalErrors().size());
    EXPECT_EQ("streamInOps:302", internalErrors()[0]);
    EXPECT_EQ(0u, internalErrors()[1].find("fdku:"));

    EXPECT_FALSE(fdktest::fileExists(folderOf("00:1A:2B:3C:4D:5F")));
    EXPECT_TRUE(windows.noticed().empty());
}

TEST_F(Discovery, StrippedSignatureOnlyMarksASigningTerminalSeen) {
    termsim::announcement a = terminal("00:1A:2B:3C:4D:60");
    a.platform = 3;
    a.login = u"owner";
    a.sourceAddress = ipOf("10.0.0.50");
    announce(buildAnnouncement(a, &key));
    ASSERT_EQ("1", item("00:1A:2B:3C:4D:60", "isnorvex"));

    // Someone else sends the same terminal's announcement without a signature: a new address, host,
    // version, platform and login. The terminal is reported seen; its identity stays as signed.
    termsim::announcement forged = a;
    forged.host = "evil";
    forged.version = "5.4.80";
    forged.platform = 1;
    forged.address = ipOf("10.0.0.66");
    forged.login = u"mallory";
    announce(buildAnnouncement(forged, nullptr), "10.0.0.66");
    EXPECT_EQ(2u, windows.noticed().size());
    EXPECT_EQ("10.0.0.50", item("00:1A:2B:3C:4D:60", "ip"));
    EXPECT_EQ("desk", item("00:1A:2B:3C:4D:60", "host"));
    EXPECT_EQ("6.2.80", item("00:1A:2B:3C:4D:60", "version"));
    EXPECT_EQ("Pi2B", item("00:1A:2B:3C:4D:60", "platform"));
    EXPECT_EQ(u"owner", login("00:1A:2B:3C:4D:60"));

    // A terminal that never signed is merged from unsigned announcements as before.
    termsim::announcement plain = terminal("00:1A:2B:3C:4D:61");
    announce(buildAnnouncement(plain, nullptr));
    plain.host = "renamed";
    announce(buildAnnouncement(plain, nullptr));
    EXPECT_EQ("renamed", item("00:1A:2B:3C:4D:61", "host"));
    EXPECT_FALSE(fdktest::fileExists(folderOf("00:1A:2B:3C:4D:61") + "isnorvex"));
}

// ---- On the network

// The windows are made in the test's child, where the messages come.
class DiscoveryOnTheNetwork : public consoleTest {};

std::set<std::string> unique(const std::vector<std::string>& v) {
    return std::set<std::string>(v.begin(), v.end());
}

TEST_F(DiscoveryOnTheNetwork, ProbeReachesSimulatedTerminalsWhoseAnnouncementsAreMerged) {
    RUN_IN_NAMESPACE([&] {
        peerNamespace peers("10.77.0.1/24", "10.77.0.2/24");
        ASSERT_TRUE(peers.ok());
        std::string record = dir.file("sim.record");
        ASSERT_GT(startSimulator(peers, dir.path(),
                                 {"--count", "3", "--mac", "00:1A:2B:00:00:01", "--address", "10.77.0.21",
                                  "--host", "term", "--platform", "3", "--login", "Иван", "--seed",
                                  testSeedHex(), "--record", record}),
                  0);
        consoleWindows w;
        findInterfaces();
        startAnnounceListener();
        EXPECT_TRUE(fdktest::pumpUntil([&] { return unique(w.noticed()).size() == 3; }));
        EXPECT_EQ((std::set<std::string>{"00:1A:2B:00:00:01", "00:1A:2B:00:00:02", "00:1A:2B:00:00:03"}),
                  unique(w.noticed()));
        EXPECT_EQ("10.77.0.22", item("00:1A:2B:00:00:02", "ip"));
        EXPECT_EQ("term-2", item("00:1A:2B:00:00:02", "host"));
        EXPECT_EQ("Pi2B", item("00:1A:2B:00:00:02", "platform"));
        EXPECT_EQ("1", item("00:1A:2B:00:00:02", "isnorvex"));
        // The limited broadcast and the interface's directed broadcast both arrived.
        std::string seen = fdktest::readFile(record);
        EXPECT_NE(std::string::npos, seen.find("probe 10.77.0.1"));
        EXPECT_TRUE(internalErrors().empty());
        stopAnnounceListener();
    });
}

TEST_F(DiscoveryOnTheNetwork, ForgedSignaturesFromTheNetworkAreRefused) {
    RUN_IN_NAMESPACE([&] {
        peerNamespace peers("10.77.0.1/24", "10.77.0.2/24");
        ASSERT_TRUE(peers.ok());
        std::string otherSeed(64, '7');
        pid_t forger = startSimulator(peers, dir.path(), {"--mac", "00:1A:2B:00:00:09", "--seed", otherSeed});
        ASSERT_GT(forger, 0);
        consoleWindows w;
        startAnnounceListener();
        // Once the console has said what it did with the announcement, nothing more comes of it.
        EXPECT_TRUE(fdktest::pumpUntil([&] { return logged("Peer 10.77.0.2: signature check failed."); }));
        EXPECT_TRUE(w.noticed().empty());
        EXPECT_FALSE(fdktest::fileExists(folderOf("00:1A:2B:00:00:09")));

        // The rightful terminal, then its signature stripped by someone on the network.
        peers.stopStarted(forger);
        pid_t rightful = startSimulator(
            peers, dir.path(), {"--mac", "00:1A:2B:00:00:09", "--host", "real", "--seed", testSeedHex()});
        ASSERT_GT(rightful, 0);
        broadcastTerminalProbe();
        EXPECT_TRUE(fdktest::pumpUntil([&] { return w.noticed().size() == 1; }));
        peers.stopStarted(rightful);
        ASSERT_GT(startSimulator(peers, dir.path(), {"--mac", "00:1A:2B:00:00:09", "--host", "fake"}), 0);
        broadcastTerminalProbe();
        EXPECT_TRUE(fdktest::pumpUntil([&] { return w.noticed().size() == 2; }));
        EXPECT_EQ("real", item("00:1A:2B:00:00:09", "host"));
        stopAnnounceListener();
    });
}

// The listener waits in its receive for the whole run; the end of discovery wakes it and waits for it
// (and for the merge threads, which may be waiting in their notices to this very thread) before the
// socket is closed. A socket closed under its reader stays bound while the read goes on, so the port
// could not be bound again, and the reader would go on with whatever socket gets the number next.
TEST_F(DiscoveryOnTheNetwork, DiscoveryEndsItsThreadsBeforeItClosesTheSocket) {
    RUN_IN_NAMESPACE([&] {
        peerNamespace peers("10.77.0.1/24", "10.77.0.2/24"); // where the probes go
        ASSERT_TRUE(peers.ok());
        int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(sender, 0);
        auto announceFrom = [&](uint8_t last) {
            termsim::announcement a;
            a.host = "desk";
            termsim::parseMac("00:1A:2B:00:01:00", a.mac);
            a.mac[5] = last;
            termsim::signingKey key = testKey();
            bytes d = buildAnnouncement(a, &key);
            sockaddr_in to = {};
            to.sin_family = AF_INET;
            to.sin_port = htons(terminalPort);
            to.sin_addr.s_addr = ipOf("127.0.0.1");
            return sendto(sender, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                   ssize_t(d.size());
        };
        consoleWindows w;
        for (int run = 1; run <= 2; ++run) {
            startAnnounceListener();
            ASSERT_TRUE(udpAnnounceStream.isOpen()) << run;
            ASSERT_TRUE(announceFrom(uint8_t(run)));
            EXPECT_TRUE(fdktest::pumpUntil([&] { return w.noticed().size() == size_t(run); })) << run;
            stopAnnounceListener();
            EXPECT_FALSE(udpAnnounceStream.isOpen()) << run;
        }
        EXPECT_EQ((std::vector<std::string>{"00:1A:2B:00:01:01", "00:1A:2B:00:01:02"}), w.noticed());

        // A burst that nobody pumps: the merge threads wait in their notices while discovery ends.
        startAnnounceListener();
        int listenerSocket = udpAnnounceStream.fd;
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(announceFrom(uint8_t(10 + i)));
        stopAnnounceListener();
        EXPECT_EQ(std::vector<std::string>{}, internalErrors());

        // Whatever gets the number next keeps its datagrams: no reader of discovery is left on it.
        int next = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (next != listenerSocket) {
            ASSERT_EQ(listenerSocket, dup3(next, listenerSocket, O_CLOEXEC));
            close(next);
            next = listenerSocket;
        }
        sockaddr_in own = {};
        own.sin_family = AF_INET;
        own.sin_addr.s_addr = ipOf("127.0.0.1");
        socklen_t size = sizeof own;
        ASSERT_EQ(0, bind(next, reinterpret_cast<sockaddr*>(&own), sizeof own));
        getsockname(next, reinterpret_cast<sockaddr*>(&own), &size);
        for (int i = 0; i < 20; ++i) {
            uint8_t datagram[3] = {announcementType, uint8_t(i), 0};
            sendto(sender, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&own), sizeof own);
        }
        timeval wait = {5, 0};
        setsockopt(next, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        int received = 0;
        uint8_t got[8];
        while (received < 20 && recv(next, got, sizeof got, 0) == 3 && got[1] == received)
            ++received;
        EXPECT_EQ(20, received);
        close(next);
        close(sender);
    });
}

// A datagram longer than the receive buffer is dropped whole: cut to the buffer, its first bytes could
// still be a valid signed announcement.
TEST_F(DiscoveryOnTheNetwork, AnnouncementsLongerThanTheBufferAreDropped) {
    RUN_IN_NAMESPACE([&] {
        peerNamespace peers("10.77.0.1/24", "10.77.0.2/24");
        ASSERT_TRUE(peers.ok());
        // Signed and exactly as long as the buffer, then 16 bytes more after the signature.
        std::vector<std::string> args = {"--mac",       "00:1A:2B:00:00:0A", "--seed",
                                         testSeedHex(), "--pad-to",          std::to_string(udpDatagramSize)};
        std::vector<std::string> longer = args;
        longer.insert(longer.end(), {"--trailing", "16"});
        pid_t sim = startSimulator(peers, dir.path(), longer);
        ASSERT_GT(sim, 0);
        consoleWindows w;
        startAnnounceListener();
        EXPECT_TRUE(fdktest::pumpUntil([&] { return !internalErrors().empty(); }));
        for (const std::string& error : internalErrors())
            EXPECT_EQ(0u, error.find("fdku:")) << error;
        EXPECT_TRUE(w.noticed().empty());
        EXPECT_FALSE(fdktest::fileExists(folderOf("00:1A:2B:00:00:0A")));

        // Without the bytes after it, the same announcement fills the buffer and is taken.
        peers.stopStarted(sim);
        ASSERT_GT(startSimulator(peers, dir.path(), args), 0);
        broadcastTerminalProbe();
        EXPECT_TRUE(fdktest::pumpUntil([&] { return !w.noticed().empty(); }));
        EXPECT_EQ("1", item("00:1A:2B:00:00:0A", "isnorvex"));
    });
}

// A login with characters above U+FFFF comes as their surrogates and is stored as it came.
TEST_F(DiscoveryOnTheNetwork, LoginsBeyondTheBasicPlaneArriveWhole) {
    RUN_IN_NAMESPACE([&] {
        peerNamespace peers("10.77.0.1/24", "10.77.0.2/24");
        ASSERT_TRUE(peers.ok());
        ASSERT_GT(startSimulator(peers, dir.path(),
                                 {"--mac", "00:1A:2B:00:00:0C", "--address", "10.77.0.21", "--login",
                                  "Иван 😀 𝔄", "--seed", testSeedHex()}),
                  0);
        consoleWindows w;
        startAnnounceListener();
        EXPECT_TRUE(fdktest::pumpUntil([&] { return !w.noticed().empty(); }));
        EXPECT_EQ(u"Иван 😀 𝔄", storedLogin(item("00:1A:2B:00:00:0C", "lastlogin")));
        EXPECT_TRUE(internalErrors().empty());
    });
}

} // namespace
