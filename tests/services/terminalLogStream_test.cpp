// The terminal log stream: the hello checks and their failure codes over bytes, then whole
// connections to the terminal simulator in a second network namespace: records in order, the end of
// the stream, and peers that stall, send garbage or close mid-frame.
#include <gtest/gtest.h>

#include <thread>

#include "arpTable.h"
#include "netTestSupport.h"
#include "terminal.h"
#include "terminalLogStream.h"

using namespace nettest;
using termsim::bytes;

namespace {

const char* const terminalMac = "00:1A:2B:00:00:01";

class LogHello : public consoleTest {
  protected:
    // A hello from the test MAC with host "desk" and every other field as termsim::logHello leaves
    // it; the signed and conflict cases change fields on their own copies.
    termsim::logHello hello() {
        termsim::logHello h;
        h.host = "desk";
        termsim::parseMac(terminalMac, h.mac);
        return h;
    }
    // Runs the console's hello check on the whole body against the given record; it returns 0 when
    // the hello is taken, otherwise the failure code the cases compare.
    int check(const bytes& body, terminalID& record) {
        return readNV5Hello(body.data(), uint32_t(body.size()), &record, true);
    }
    // The lines this thread posted, once its window has taken them.
    std::vector<std::string> linesAfterPump() {
        // Lines reach the window only when messages are pumped on this thread, so reading lines()
        // without the pump would find none of them.
        fdktest::pumpMessages();
        return windows.lines();
    }
    // The key the signed hellos are built with; a signed hello returning 0 shows the console
    // verifies against it.
    termsim::signingKey key = testKey();
    consoleWindows windows;
};

TEST_F(LogHello, FailureCodesOfTheHello) {
    bytes good = buildHelloBody(hello(), nullptr);
    // Appends the given tag bytes to a copy of a valid body, so each tag case can fail only in its
    // tail.
    auto with = [&](std::initializer_list<uint8_t> tail) {
        bytes b = good;
        b.insert(b.end(), tail);
        return b;
    };
    termsim::logHello longVersion = hello();
    longVersion.version = "6.2.80-long-text"; // 17 bytes with its NUL
    termsim::logHello badVersion = hello();
    badVersion.version = "six";
    bytes noNul = good;
    noNul[4 + 7 + 4 + 4] = 'x'; // the host's NUL
    struct {
        const char* name;
        bytes body;
        int code;
    } cases[] = {
        {"three bytes", bytes{1, 0, 0}, 251},
        {"version over 16", buildHelloBody(longVersion, nullptr), 251},
        {"empty version", bytes{0, 0, 0, 0, 0, 0, 0, 0}, 254},
        {"version of another form", buildHelloBody(badVersion, nullptr), 254},
        {"host without NUL", noNul, 259},
        {"MAC cut", bytes(good.begin(), good.end() - 2), 262},
        {"tag 1 cut", with({1, 10, 0}), 293},
        {"tag 5 without its byte", with({5}), 298},
        {"tag 7 short", with({7, 1, 2, 3}), 303},
        {"tag 2", with({2}), 324},
    };
    // Each case gets a fresh record, so nothing merged by an earlier case can change a later code;
    // the case name is printed with any mismatch.
    for (auto& c : cases) {
        terminalID record(macOf(terminalMac));
        EXPECT_EQ(c.code, check(c.body, record)) << c.name;
    }
    // One logged line is checked for all ten cases; the other cases are checked by their codes
    // alone.
    EXPECT_TRUE(logged("Wrong logging mantra message 2, 0 bytes left."));
    EXPECT_FALSE(fdktest::fileExists(folderOf(terminalMac) + "host")); // nothing of a failed hello is stored
}

TEST_F(LogHello, MacOfAnotherTerminalIsAConflict) {
    terminalID record(macOf("00:1A:2B:00:00:02"));
    record.ip = ipOf("10.0.0.9");
    // The hello's MAC 00:1A:2B:00:00:01 differs from the record's MAC, so the check returns 281
    // and reports a conflict instead of merging.
    EXPECT_EQ(281, check(buildHelloBody(hello(), nullptr), record));
    // Four window lines, each prefixed with the record's MAC: the record's IP, then the record's
    // MAC as first and the hello's MAC as second.
    EXPECT_EQ((std::vector<std::string>{
                  "00:1A:2B:00:00:02 ERROR! Seems that IP 10.0.0.9 is used by",
                  "00:1A:2B:00:00:02 ERROR! two terminals:",
                  "00:1A:2B:00:00:02 ERROR! first 00:1A:2B:00:00:02",
                  "00:1A:2B:00:00:02 ERROR! second 00:1A:2B:00:00:01",
              }),
              linesAfterPump());
    // The conflict goes to the window only, not to the internal errors, and the record's folder
    // gets no host item.
    EXPECT_TRUE(internalErrors().empty());
    EXPECT_FALSE(fdktest::fileExists(folderOf("00:1A:2B:00:00:02") + "host"));
}

TEST_F(LogHello, SignedHelloIsMergedAndAForgedOneRefused) {
    termsim::logHello h = hello();
    bytes body = buildHelloBody(h, &key);
    body.insert(body.end(), {5, 3}); // after the signature, still taken
    terminalID record(macOf(terminalMac));
    // A valid signature makes the check return 0 and store the three items read below in the
    // terminal's folder.
    EXPECT_EQ(0, check(body, record));
    EXPECT_EQ("desk", item(terminalMac, "host"));
    EXPECT_EQ("Pi2B", item(terminalMac, "platform"));
    EXPECT_EQ("1", item(terminalMac, "isnorvex"));
    EXPECT_FALSE(fdktest::fileExists(folderOf(terminalMac) + "ip")); // a hello carries no address

    bytes forged = buildHelloBody(h, &key);
    // Flipping one bit at index 9 of a signed body breaks the signature: code 314 and one window
    // line naming the MAC.
    forged[9] ^= 1;
    terminalID again(macOf(terminalMac));
    EXPECT_EQ(314, check(forged, again));
    EXPECT_EQ(std::vector<std::string>{std::string(terminalMac) + " Signature check failed."},
              linesAfterPump());

    // The signature cut off: the terminal signed before, so its identity stays.
    h.host = "other";
    h.platform = 1;
    // Loading the record picks up what the signed hello stored above, so this has to run after
    // that check.
    terminalID known(macOf(terminalMac));
    known.load();
    // The unsigned hello with host "other" and platform 1 still returns 0, but the stored host and
    // platform keep the signed values.
    EXPECT_EQ(0, check(buildHelloBody(h, nullptr), known));
    EXPECT_EQ("desk", item(terminalMac, "host"));
    EXPECT_EQ("Pi2B", item(terminalMac, "platform"));
    EXPECT_TRUE(internalErrors().empty());
}

TEST_F(LogHello, TerminalTextSpeakingAsTheConsoleIsMarked) {
    MAC mac = macOf(terminalMac);
    // The marker "[fdk.exe]" starts the first line of this text and the third line, the one after
    // the second newline.
    std::string text = "[fdk.exe] Соединение закрыто.\nplain\n[fdk.exe] x";
    postTerminalText(mac, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
    std::string plain = "no marker [fdk.exe] inside";
    postTerminalText(mac, reinterpret_cast<const uint8_t*>(plain.data()), uint32_t(plain.size()));
    // Each post becomes one window line prefixed by the MAC and a space; "[terminal] " goes before
    // a marker at the start of the text or after a newline, and a marker inside a line is left
    // alone.
    EXPECT_EQ((std::vector<std::string>{
                  std::string(terminalMac) +
                      " [terminal] [fdk.exe] Соединение закрыто.\nplain\n[terminal] [fdk.exe] x",
                  std::string(terminalMac) + " no marker [fdk.exe] inside",
              }),
              linesAfterPump());
}

// ---- Whole connections

class LogConnection : public consoleTest {
  protected:
    // Runs a log thread on the record and pumps until it ended.
    static void runLog(consoleWindows& w, logConnection* record) {
        // Counting the ended streams first lets several runs share one consoleWindows, since each
        // run waits for one more end rather than for the first.
        size_t before = w.ended().size();
        std::thread log(terminalLogThread, record);
        // The end is seen only through pumped messages, so the wait pumps on this thread; the join
        // then lets the caller delete the record.
        EXPECT_TRUE(fdktest::pumpUntil([&] { return w.ended().size() > before; }));
        log.join();
    }
};

TEST_F(LogConnection, NoAddressOrNoConnectionEndsWithItsLine) {
    consoleWindows w;
    // An ARP source that succeeds with no rows leaves the MAC without an address, so the stream
    // ends with the first line below.
    platform::setArpSource([](std::vector<platform::arpRow>&) { return true; });
    auto* record = new logConnection(macOf(terminalMac));
    runLog(w, record);
    // Deleted only after runLog has joined the thread, because the thread reads the record until
    // it ends.
    delete record;
    // The ARP source is restored; the second record has its IP set directly, so its failure can
    // only be the connection itself.
    platform::setArpSource(nullptr);
    auto* closed = new logConnection(macOf(terminalMac));
    closed->ip = ipOf("127.0.0.1"); // nothing listens on 779 here
    runLog(w, closed);
    delete closed;
    fdktest::pumpUntil([&] { return w.lines().size() == 2; }); // lines are posted, the end is sent
    EXPECT_EQ((std::vector<std::string>{
                  std::string(terminalMac) + " [fdk.exe] Невозможно определить IP по МАКу терминала.",
                  std::string(terminalMac) + " [fdk.exe] Не удалось подключиться к 127.0.0.1:779.",
              }),
              w.lines());
    // Each of the two records ends its stream once, which gives two entries.
    EXPECT_EQ(2u, w.ended().size());
}

TEST_F(LogConnection, RecordsArriveInOrderUntilTheTerminalCloses) {
    RUN_IN_NAMESPACE([&] {
        peerNamespace peers("10.77.0.1/24", "10.77.0.2/24");
        ASSERT_TRUE(peers.ok());
        // Four log lines are given, one of them empty; three window lines are awaited, so the
        // empty record posts no line.
        pid_t sim = startSimulator(peers, dir.path(),
                                   {"--mac", terminalMac, "--host", "desk", "--platform", "4", "--seed",
                                    testSeedHex(), "--log-line", "first", "--log-line", "", "--log-line",
                                    "second", "--log-line", "третья"});
        ASSERT_GT(sim, 0);
        consoleWindows w;
        auto* record = new logConnection(macOf(terminalMac));
        // The terminal is reached at the second address of the namespace pair, where the simulator
        // listens.
        record->ip = ipOf("10.77.0.2");
        std::thread log(terminalLogThread, record);
        std::string m = std::string(terminalMac) + " ";
        EXPECT_TRUE(fdktest::pumpUntil([&] { return w.lines().size() == 3; }));
        // The MAC is noticed once by the time the three lines are in, before the simulator is
        // stopped.
        EXPECT_EQ(std::vector<std::string>{terminalMac}, w.noticed()); // after the hello
        // Stopping the simulator closes the connection from the terminal's side, which must bring
        // the fourth line and the end.
        peers.stopStarted(sim);
        // The end is sent, the lines are posted: both must have come.
        EXPECT_TRUE(fdktest::pumpUntil([&] { return !w.ended().empty() && w.lines().size() == 4; }));
        log.join();
        EXPECT_EQ((std::vector<std::string>{m + "first", m + "second", m + "третья",
                                            m + "[fdk.exe] Соединение закрыто."}),
                  w.lines());
        EXPECT_EQ("desk", item(terminalMac, "host"));
        // The simulator's --platform 4 is stored as "Pi64bit".
        EXPECT_EQ("Pi64bit", item(terminalMac, "platform"));
        EXPECT_EQ("1", item(terminalMac, "isnorvex"));
        // Deleted only after the join, as the thread uses the record until it ends.
        delete record;
    });
}

// A log lasts until the terminal closes it; the end of the program closes it instead: the connection is
// shut down under the waiting thread, which ends as with a closed connection and is waited for.
TEST_F(LogConnection, TheProgramsEndEndsAnOpenLog) {
    RUN_IN_NAMESPACE([&] {
        peerNamespace peers("10.77.0.1/24", "10.77.0.2/24");
        ASSERT_TRUE(peers.ok());
        ASSERT_GT(startSimulator(peers, dir.path(),
                                 {"--mac", terminalMac, "--log-line", "hello", "--log-every-ms", "100"}),
                  0);
        consoleWindows w;
        // currentTerminal points at a stack object, so it is set back to null before the lambda
        // returns.
        terminal shown(macOf(terminalMac), ipOf("10.77.0.2"));
        currentTerminal = &shown;
        logConnection record(shown.mac);
        // The record lives on the stack, so its thread has to be ended by stopLogThreads before
        // the scope closes.
        ASSERT_TRUE(startLogThread(&record));
        // The simulator repeats "hello" every 100 ms, so two lines show the stream is open and
        // running before it is cut.
        ASSERT_TRUE(fdktest::pumpUntil([&] { return w.lines().size() >= 2; }));
        stopLogThreads();
        fdktest::pumpUntil(
            [&] { return w.lines().back() == std::string(terminalMac) + " [fdk.exe] Соединение закрыто."; });
        EXPECT_EQ(std::string(terminalMac) + " [fdk.exe] Соединение закрыто.", w.lines().back());
        // Exactly one end, for this MAC.
        EXPECT_EQ(std::vector<std::string>{terminalMac}, w.ended());
        currentTerminal = nullptr;
    });
}

TEST_F(LogConnection, BrokenPeerEndsOnlyItsOwnConnection) {
    RUN_IN_NAMESPACE([&] {
        // A healthy terminal in one namespace, a broken one in another.
        peerNamespace healthy("10.77.0.1/24", "10.77.0.2/24");
        peerNamespace broken("10.78.0.1/24", "10.78.0.2/24");
        ASSERT_TRUE(healthy.ok() && broken.ok());
        ASSERT_GT(startSimulator(healthy, dir.path(),
                                 {"--mac", terminalMac, "--log-line", "hello", "--log-every-ms", "100"}),
                  0);
        consoleWindows w;
        auto* good = new logConnection(macOf(terminalMac));
        good->ip = ipOf("10.77.0.2");
        std::thread healthyLog(terminalLogThread, good);
        healthyLog.detach(); // it runs until the test's process ends
        // Two healthy lines before the faults begin show that the healthy stream is running while
        // each broken one fails.
        ASSERT_TRUE(fdktest::pumpUntil([&] { return w.lines().size() >= 2; }));

        struct {
            const char* fault;
            const char* line;
        } faults[] = {{"stall", "Internal logging error at line 424."},
                      {"garbage", "Internal logging error at line 425."},
                      {"close", "Internal logging error at line 429."}};
        // A second MAC, so that the broken terminal's lines and ends can be told apart from the
        // healthy one's by their prefix.
        const char* brokenMac = "00:1A:2B:00:00:07";
        for (auto& f : faults) {
            // Each fault gets a fresh simulator and record on the same address, and both are
            // stopped or deleted at the end of the round.
            pid_t sim = startSimulator(broken, dir.path(),
                                       {"--mac", brokenMac, "--log-line", "before", "--log-fault", f.fault});
            ASSERT_GT(sim, 0) << f.fault;
            auto* bad = new logConnection(macOf(brokenMac));
            bad->ip = ipOf("10.78.0.2");
            // Ends and lines from earlier rounds are counted first, so the wait and the comparison
            // look only at this round's output.
            size_t endedBefore = w.ended().size();
            std::thread brokenLog(terminalLogThread, bad);
            // The broken terminal's lines, apart from the healthy one's: "before", then the failure.
            auto brokenLines = [&] {
                std::vector<std::string> mine;
                for (const std::string& line : w.lines())
                    if (line.rfind(brokenMac, 0) == 0) mine.push_back(line.substr(strlen(brokenMac) + 1));
                return mine;
            };
            size_t linesBefore = brokenLines().size();
            EXPECT_TRUE(fdktest::pumpUntil([&] {
                // The end and the lines arrive separately, so the wait needs both the new end and
                // two new lines of this MAC.
                return w.ended().size() > endedBefore && brokenLines().size() >= linesBefore + 2;
            })) << f.fault;
            brokenLog.join();
            std::vector<std::string> mine = brokenLines();
            // Each fault yields "before" and then its own error line, and nothing more, in this
            // round.
            EXPECT_EQ((std::vector<std::string>{"before", f.line}),
                      std::vector<std::string>(mine.begin() + long(linesBefore), mine.end()))
                << f.fault;
            broken.stopStarted(sim);
            delete bad;
        }
        // The healthy stream still runs.
        size_t count = w.lines().size();
        // More than two new lines after all three faults show that the healthy stream kept
        // running.
        EXPECT_TRUE(fdktest::pumpUntil([&] { return w.lines().size() > count + 2; }));
        // Only the three broken streams ended; the healthy one is not in ended().
        EXPECT_EQ(std::vector<std::string>(3, brokenMac), w.ended());
    });
}

} // namespace
