// The log pipe with boot-service simulators in processes of their own: their lines reach the right
// logs in order, their notices reach the main window, broken clients are closed with their line while
// the others go on, more clients than pipe instances wait instead of ending the console, and a storm of
// short connections loses no line and refuses no client.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>

#include "bootServices.h"
#include "clock.h"
#include "localName.h"
#include "logPipe.h"
#include "logTestSupport.h"
#include "mailslot.h"
#include "namedPipe.h"
#include "programEnd.h"
#include "toolProcess.h"

using fdktest::toolProcess;
using logtest::texts;
using rectest::ipOf;

namespace {

class LogPipe : public logtest::logWindowTest {
  protected:
    void SetUp() override {
        logWindowTest::SetUp();
        root = dir.path() + "platform/";
    }
    void TearDown() override {
        stopListener();
        logWindowTest::TearDown();
    }

    std::unique_ptr<toolProcess> service(std::vector<std::string> args) {
        auto p = std::make_unique<toolProcess>(
            "fdk_boot_service", args,
            std::vector<std::pair<std::string, std::string>>{{"FDK_PLATFORM_ROOT", root}});
        EXPECT_TRUE(p->waitForLine("ready")) << args[1];
        return p;
    }

    // The clients send to the main window and wait for it: it keeps answering while they end.
    void stopListener() {
        auto stopped = std::async(std::launch::async, stopListenerThread);
        pumpUntil([&] { return stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    }

    static const logBuffer& serviceLog(int selector) { return serviceLogs[selector - 1]; }

    std::string root;
};

TEST_F(LogPipe, ServiceLinesReachTheirLogsInOrder) {
    terminal* known = add("00:1A:2B:3C:4D:01", ipOf("10.0.0.7"));
    auto tftp = service({"--service", "TFTP", "--line", "RRQ {n}", "--count", "300", "--rate", "0"});
    auto dhcp =
        service({"--service", "DHCP", "--line", "[10.0.0.7] DHCPACK {n}", "--line",
                 "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "--line", "\xcf\xf0\xe8\xe2\xe5\xf2",
                 "--count", "3", "--mac", "00:1a:2b:3c:4d:01", "--mac", "00:1a:2b:3c:4d:02"});
    auto http = service({"--service", "HTTP", "--line", "GET /a\r\nGET /b", "--count", "1"});
    auto https = service({"--service", "HTTPS", "--count", "0", "--rate", "2"}); // connected, barely talking

    startListenerThread();
    for (auto* s : {tftp.get(), dhcp.get(), http.get(), https.get()}) {
        EXPECT_TRUE(s->waitForLine("mailslot 38")) << "asked to connect";
        EXPECT_TRUE(s->waitForLine("connected"));
    }
    ASSERT_TRUE(pumpUntil([&] {
        return serviceLog(logSelectorTFTP).count == 300 && serviceLog(logSelectorDHCP).count == 3 &&
               serviceLog(logSelectorHTTP).count == 2 && seen.notices.size() == 3;
    })) << serviceLog(logSelectorTFTP).count
        << " " << serviceLog(logSelectorDHCP).count << " " << serviceLog(logSelectorHTTP).count << " "
        << seen.notices.size();

    std::vector<std::string> rrq;
    for (int i = 0; i < 300; ++i)
        rrq.push_back("RRQ " + std::to_string(i));
    EXPECT_EQ(texts(serviceLog(logSelectorTFTP)), rrq);
    EXPECT_EQ(logtest::lines(serviceLog(logSelectorDHCP)),
              (std::vector<std::u16string>{u"[10.0.0.7] DHCPACK 0", u"Привет", u"Привет"}));
    EXPECT_EQ(texts(known->log), std::vector<std::string>{"[DHCP] DHCPACK 0"});
    EXPECT_EQ(texts(serviceLog(logSelectorHTTP)), (std::vector<std::string>{"GET /a", "GET /b"}));
    EXPECT_EQ(seen.notices,
              (std::vector<std::string>{"00:1A:2B:3C:4D:01", "00:1A:2B:3C:4D:02", "00:1A:2B:3C:4D:01"}));

    // A service that ends closes its connection; the others go on.
    EXPECT_EQ(tftp->stop(), 0);
    ASSERT_TRUE(pumpUntil([&] { return serviceLog(logSelectorTFTP).count == 301; }));
    EXPECT_EQ(texts(serviceLog(logSelectorTFTP)).back(), "Log connection closed.");
    ASSERT_TRUE(pumpUntil([&] { return serviceLog(logSelectorHTTPS).count >= 2; }));
    EXPECT_EQ(texts(serviceLog(logSelectorHTTPS))[1], "line 1");
    EXPECT_EQ(seen.listenerDeaths, 0);
}

// One service runs but takes nothing from its full mailslot; the wake at start waits for room there (an
// hour here, so that only a wake that holds the others can fail this), and meanwhile every other service
// is woken and its connection taken. The program's end cuts that wait short.
TEST_F(LogPipe, AServiceThatTakesNothingHoldsNoOtherServicesConnection) {
    fdktest::variableScope sendWait("FDK_TEST_MAILSLOT_SEND_WAIT_MS", "3600000");
    platform::mailslot* full = fdktest::fullMailslot("NVFTPLogging");
    ASSERT_NE(nullptr, full);
    auto dhcp = service({"--service", "DHCP", "--line", "lease {n}", "--count", "1"});
    auto http = service({"--service", "HTTP", "--line", "GET {n}", "--count", "1"});

    startListenerThread();
    for (auto* s : {dhcp.get(), http.get()})
        EXPECT_TRUE(s->waitForLine("connected"));
    EXPECT_TRUE(pumpUntil(
        [&] { return serviceLog(logSelectorDHCP).count == 1 && serviceLog(logSelectorHTTP).count == 1; }));
    platform::endProgram();
    stopListener();
    platform::resetProgramEnd();
    platform::mailslotClose(full);
}

// A pipe name that another process holds (a copy this one took over from, still ending) is waited for
// within 10 s: held for good, the Listener dies once the bound has passed; the end during the wait ends
// it quietly.
TEST_F(LogPipe, ANameHeldElsewhereIsWaitedForWithinItsBound) {
    std::string pipe = platform::localSocketPath(logPipeName, "\\\\.\\pipe\\", "pipe");
    int held = platform::takeNameLock(pipe);
    ASSERT_GE(held, 0);
    {
        platform::VirtualClockScope clock;
        uint32_t started = platform::tickCount();
        startListenerThread();
        ASSERT_TRUE(pumpUntil([&] { return seen.listenerDeaths == 1; }));
        EXPECT_GE(platform::tickCount() - started, 10000u);
        stopListener();
    }
    startListenerThread();
    platform::endProgram();
    stopListener();
    platform::resetProgramEnd();
    EXPECT_EQ(1, seen.listenerDeaths);
    platform::releaseNameLock(pipe, held);
}

TEST_F(LogPipe, BrokenClientsAreClosedWithTheirLine) {
    const std::string hello = "02"
                              "0068656c6c6f"; // kind 2 "hello"
    struct {
        const char* service;
        std::string bad;
        int selector;
        std::string line;
    } cases[] = {
        {"TFTP", "020000", logSelectorTFTP, "NV LOGGING: Internal error in line 135."},
        {"DHCP", "0300" + std::string(3998, 'a'), logSelectorDHCP, "NV LOGGING: Internal error in line 135."},
        {"HTTP", "32000102030405", logSelectorHTTP, "NV LOGGING: Internal error in line 144."},
        {"HTTPS",
         "0400"
         "6f6b",
         logSelectorHTTPS, "NV LOGGING: Internal error in line 159."},
        // More than the read buffer holds: the read fails.
        {"TFTP", "0200" + std::string(10000, 'b'), logSelectorTFTP, "Log connection closed, GLE=90."},
    };
    std::vector<std::unique_ptr<toolProcess>> clients;
    for (const auto& c : cases) {
        std::string first = c.service == std::string("TFTP") ? hello
                                                             : "0" + std::to_string(c.selector + 1) +
                                                                   "00"
                                                                   "6f6b";
        clients.push_back(service({"--service", c.service, "--connect", "--no-mailslot", "--send-hex", first,
                                   "--send-hex", c.bad, "--count", "0", "--rate", "1"}));
    }
    startListenerThread();
    // A good client beside them goes on (slowly enough that its log stays below the 10240 lines where the
    // oldest are dropped, however slow the test runs).
    auto good = service({"--service", "HTTP", "--connect", "--no-mailslot", "--count", "0", "--rate", "20"});
    for (size_t i = 0; i < clients.size(); ++i)
        EXPECT_TRUE(clients[i]->waitForLine("disconnected")) << cases[i].service;
    for (const auto& c : cases) {
        // Two clients write to the TFTP log: each waits for its own line.
        auto hasLine = [&] {
            std::vector<std::string> got = texts(serviceLog(c.selector));
            return std::find(got.begin(), got.end(), c.line) != got.end();
        };
        EXPECT_TRUE(pumpUntil(hasLine)) << c.service << " " << c.line;
        std::vector<std::string> got = texts(serviceLog(c.selector));
        EXPECT_EQ(std::find(got.begin(), got.end(), "Log connection closed."), got.end()) << c.service;
    }
    EXPECT_TRUE(seen.notices.empty());
    size_t before = serviceLog(logSelectorHTTP).count;
    EXPECT_TRUE(pumpUntil([&] { return serviceLog(logSelectorHTTP).count > before + 5; }));
    EXPECT_EQ(seen.listenerDeaths, 0);
}

TEST_F(LogPipe, MoreClientsThanInstancesWait) {
    startListenerThread();
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(root + "run/pipe/norvex_configurator"); }));
    std::vector<platform::pipeClient*> clients;
    for (int i = 0; i < 10; ++i) {
        platform::pipeClient* c = platform::pipeOpen(logPipeName, 5000);
        ASSERT_NE(c, nullptr) << i;
        std::string message = std::string("\x02\x00", 2) + "client " + std::to_string(i);
        ASSERT_TRUE(platform::pipeWrite(c, message.data(), uint32_t(message.size())));
        clients.push_back(c);
    }
    // Eight are served; the other two wait for an instance, and the console goes on.
    ASSERT_TRUE(pumpUntil([&] { return serviceLog(logSelectorTFTP).count == 8; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pump();
    EXPECT_EQ(serviceLog(logSelectorTFTP).count, 8u);
    EXPECT_EQ(seen.listenerDeaths, 0);

    platform::pipeClientClose(clients[0]);
    ASSERT_TRUE(pumpUntil([&] { return serviceLog(logSelectorTFTP).count == 10; }));
    std::vector<std::string> got = texts(serviceLog(logSelectorTFTP));
    EXPECT_EQ(got[8], "Log connection closed.");
    EXPECT_EQ(got[9].substr(0, 7), "client ");
    for (size_t i = 1; i < clients.size(); ++i)
        platform::pipeClientClose(clients[i]);
    ASSERT_TRUE(pumpUntil([&] { return serviceLog(logSelectorTFTP).count == 20; }))
        << ::testing::PrintToString(texts(serviceLog(logSelectorTFTP)));
    EXPECT_EQ(seen.listenerDeaths, 0);
}

TEST_F(LogPipe, AStormOfShortConnectionsLosesNoLineAndRefusesNoClient) {
    startListenerThread();
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(root + "run/pipe/norvex_configurator"); }));
    // Eight services at once, each connecting, sending one line and closing, round after round: the
    // instances keep closing while the Listener is between one client and the next. A connect waits for
    // a busy Listener as long as a program's start, not the services' 5 s, which a loaded machine's
    // stalls decide: a refusal is one that finds no pipe served at all.
    constexpr int services = 8, rounds = 300;
    const char* names[] = {"TFTP", "DHCP", "HTTP", "HTTPS"};
    std::vector<std::unique_ptr<toolProcess>> storm;
    for (int i = 0; i < services; ++i)
        storm.push_back(service({"--service", names[i % 4], "--connect", "--no-mailslot", "--rounds",
                                 std::to_string(rounds), "--line", "storm " + std::to_string(i) + " {r}",
                                 "--connect-wait", std::to_string(fdktest::programStart.count())}));
    auto finished = [](toolProcess& p) {
        std::vector<std::string> out = p.lines();
        return std::find(out.begin(), out.end(), "done") != out.end();
    };
    auto allFinished = [&] {
        return std::all_of(storm.begin(), storm.end(), [&](auto& p) { return finished(*p); });
    };
    auto said = [&] {
        size_t lines = 0;
        for (auto& p : storm)
            lines += p->lines().size();
        return lines;
    };
    // However long a loaded machine takes: the storm is waited for while its services get on.
    while (!allFinished()) {
        size_t before = said();
        ASSERT_TRUE(pumpUntil([&] { return allFinished() || said() > before; }))
            << "the services said nothing more after " << before << " lines";
    }
    for (int i = 0; i < services; ++i) {
        std::vector<std::string> out = storm[size_t(i)]->lines();
        EXPECT_EQ(std::count(out.begin(), out.end(), "connected"), rounds) << "service " << i;
        auto refused = std::find_if(out.begin(), out.end(), [](const std::string& line) {
            return line.rfind("connect failed", 0) == 0;
        });
        EXPECT_EQ(refused, out.end()) << "service " << i << ": " << *refused;
    }

    // Every line and every end of a connection reached its service's log.
    for (int s = 0; s < 4; ++s) {
        const logBuffer& log = serviceLog(logSelectorTFTP + s);
        pumpUntil([&] { return log.count >= 4u * rounds; });
        std::vector<std::string> got = texts(log), expected;
        for (int i : {s, s + 4})
            for (int r = 0; r < rounds; ++r)
                expected.push_back("storm " + std::to_string(i) + " " + std::to_string(r));
        expected.insert(expected.end(), 2 * rounds, "Log connection closed.");
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> missing, unexpected;
        std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(),
                            std::back_inserter(missing));
        std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(),
                            std::back_inserter(unexpected));
        EXPECT_TRUE(missing.empty()) << names[s] << " lost " << missing.size()
                                     << " lines: " << ::testing::PrintToString(missing);
        EXPECT_TRUE(unexpected.empty()) << names[s] << " " << ::testing::PrintToString(unexpected);
    }
    EXPECT_EQ(seen.listenerDeaths, 0);
}

} // namespace
