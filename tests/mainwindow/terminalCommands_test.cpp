// Commands, wake-on-LAN and the log of a terminal played by the simulator behind a veth pair: rsh
// requests on TCP 514 with the answers in the terminal's log, the failures shown, a terminal that never
// answers, the 102-byte packet out of every interface with the stored port, and the log stream shown in
// the log view.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "arpTable.h"
#include "logWindow.h"
#include "loggingRecord.h"
#include "netInterfaces.h"
#include "pageTest.h"
#include "paint.h"
#include "simulatorNetwork.h"
#include "terminalCommands.h"
#include "testsupport.h"

namespace {

using pagetest::configText;

const char kMac[] = "00:1A:2B:3C:4D:01";
const char kSilent[] = "00:1A:2B:3C:4D:02";

uint32_t nettestAddress(const char* text) {
    uint32_t ip = 0;
    inet_pton(AF_INET, text, &ip);
    return ip;
}

// Where a terminal listens that takes a command and never answers it.
const char silentAddress[] = "127.0.0.5";

// Its listener on the command port (with `flags` of socket()), or -1.
int silentTerminal(int flags) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(514);
    a.sin_addr.s_addr = nettestAddress(silentAddress);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener, 1) == 0)
        return listener;
    close(listener);
    return -1;
}

class TerminalCommands : public pagetest::pageTest {
  protected:
    void SetUp() override {
        pageTest::SetUp();
        if (IsSkipped()) return;
        peers = std::make_unique<termsim::peerNamespace>("10.77.0.1/24", "10.77.0.2/24");
        second = std::make_unique<termsim::peerNamespace>("10.78.0.1/24", "10.78.0.2/24");
        ASSERT_TRUE(peers->ok() && second->ok());
        // The program reads its interfaces once; this process's earlier consoles had others.
        refreshInterfaces();
        record = dir.path() + "events";
        otherRecord = dir.path() + "events-2";
        addTerminal(
            kMac, {{"ip", "10.77.0.2"}, {"version", "6.2.80"}, {"config.fdk", configText({u"connection "})}});
        addTerminal(kSilent, {{"version", "6.2.80"}});
    }
    // The console, then the simulated terminals: they start after the console's discovery probe, so
    // no announcement of theirs is still on its way to the main window when a test ends.
    void start() {
        pageTest::start();
        std::vector<std::string> args = {"--mac",      kMac,   "--address",  "10.77.0.2",
                                         "--record",   record, "--log-line", "hello from the terminal",
                                         "--wol-port", "7",    "--wol-port", "9"};
        ASSERT_GT(termsim::startSimulator(*peers, std::string(FDK_TOOLS_DIR) + "fdk_terminal_sim", dir.path(),
                                          args),
                  0);
        // The second network hears the wake-on-LAN packets only.
        ASSERT_GT(termsim::startSimulator(*second, std::string(FDK_TOOLS_DIR) + "fdk_terminal_sim",
                                          dir.path(),
                                          {"--mac", "00:1A:2B:00:00:77", "--record", otherRecord}),
                  0);
    }
    void TearDown() override {
        platform::setArpSource(nullptr);
        second.reset();
        peers.reset();
        pageTest::TearDown();
    }
    // The simulator's record, waited for until it holds `lines` lines or `limit` has passed (a short
    // limit where fewer lines must come).
    std::vector<std::string> events(const std::string& path, size_t lines,
                                    std::chrono::milliseconds limit = fdktest::arrival) {
        std::vector<std::string> out;
        fdktest::waitUntil(
            [&] {
                out.clear();
                std::string all = fdktest::readFile(path);
                for (size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
                    out.push_back(all.substr(at, end - at));
                return out.size() >= lines;
            },
            limit);
        return out;
    }
    // The log view's painted lines without their time.
    std::vector<std::string> painted() {
        // The page's layout gives the log view its box; here the test does.
        platform::moveWindow(logWindowHandle, 0, 0, 640, 640);
        platform::invalidateRect(logWindowHandle, nullptr, false);
        drain();
        std::vector<std::string> out;
        for (const platform::paintOp& op : platform::lastPaint(logWindowHandle).ops)
            if (op.what == platform::paintOp::text) {
                std::string line = pagetest::utf8(std::u16string(op.s.begin(), op.s.end()));
                out.insert(out.begin(), line.size() > 15 ? line.substr(15) : line);
            }
        return out;
    }

    std::unique_ptr<termsim::peerNamespace> peers, second;
    std::string record, otherRecord;
};

TEST_F(TerminalCommands, RequestsAndAnswers) {
    EXPECT_EQ(std::string("0\0fdk\0fdk\0restart\0", 18), terminalCommandRequest(terminalRestart));
    EXPECT_EQ(25u, terminalCommandRequest(terminalAskVideoModes).size());
    start();
    ASSERT_TRUE(showTab("panel-logs"));
    ASSERT_TRUE(click("button#reboot_terminal"));
    ASSERT_TRUE(click("button#shutdown_terminal"));
    EXPECT_EQ((std::vector<std::string>{std::string("rsh ") + kMac + " restart",
                                        std::string("rsh ") + kMac + " shutdown"}),
              events(record, 2));
    EXPECT_TRUE(pumpUntil([&] { return painted().size() >= 2; }));
    EXPECT_EQ((std::vector<std::string>{"[fdk.exe] Терминал сейчас будет перегружен.",
                                        "[fdk.exe] Терминал сейчас будет выключен."}),
              painted());
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    // The list's menu sends the same restart.
    ASSERT_TRUE(menu(find("option[tlgID='00:1A:2B:3C:4D:01'] div[name='MAC_item']"), "list_context",
                     "terminal_reboot"));
    EXPECT_EQ(3u, events(record, 3).size());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TerminalCommands, TheVideoPanelAsksForTheTerminalsModes) {
    start();
    ASSERT_TRUE(showTab("panel-video"));
    ASSERT_TRUE(click("button#VS_AskTerminal"));
    EXPECT_EQ(std::vector<std::string>{std::string("rsh ") + kMac + " ask_videomodes"}, events(record, 1));
    std::vector<std::string> modes;
    for (HELEMENT option : findAll("select#video option"))
        modes.push_back(attr(option, "value"));
    EXPECT_EQ((std::vector<std::string>{"auto", "1920x1080", "1280x1024", "1024x768"}), modes);
    EXPECT_FALSE(disabled("button#save_video"));
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    // A terminal without an address is not asked, and nothing is shown.
    ASSERT_TRUE(click("button#restore_video"));
    EXPECT_TRUE(disabled("button#save_video"));
    currentTerminal->ip = 0;
    ASSERT_TRUE(click("button#VS_AskTerminal"));
    EXPECT_FALSE(disabled("button#save_video"));
    EXPECT_EQ(1u, events(record, 2, std::chrono::seconds(3)).size());
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TerminalCommands, FailuresAreShown) {
    start();
    // No address.
    ASSERT_TRUE(select(kSilent));
    ASSERT_TRUE(showTab("panel-logs"));
    ASSERT_TRUE(click("button#reboot_terminal"));
    EXPECT_EQ("Внимание: IP терминала не определен. Скорее всего, терминал не работает в сети.",
              boxTexts().back());
    // An address where nothing answers; the ARP table knows the MAC nowhere else.
    currentTerminal->ip = nettestAddress("10.77.0.99");
    ASSERT_TRUE(click("button#reboot_terminal"));
    EXPECT_EQ("Внимание: Невозможно подключиться к терминалу. Скорее всего, терминал не работает в сети.",
              boxTexts().back());
    // A listener that takes the request and never answers: the wait ends all the same. Should it not, a
    // watchdog closes the listener after a program's start, which resets the connection it holds.
    int listener = silentTerminal(0);
    ASSERT_GE(listener, 0);
    currentTerminal->ip = nettestAddress(silentAddress);
    std::atomic<bool> answered{false}, rescued{false};
    std::thread watchdog([&] {
        if (fdktest::waitUntil([&] { return answered.load(); }, fdktest::programStart)) return;
        rescued = true;
        shutdown(listener, SHUT_RDWR);
    });
    EXPECT_TRUE(click("button#shutdown_terminal"));
    answered = true;
    watchdog.join();
    EXPECT_FALSE(rescued) << "the wait for the answer did not end";
    EXPECT_EQ(
        "Внимание: Нет ответа от терминала. Возможно, произошел обрыв соединения. Проверьте, работает ли "
        "терминал в сети и запущена ли на нем Norvex.",
        boxTexts().back());
    close(listener);
    // The wrong address, but the ARP table has the terminal's MAC at its real one.
    ASSERT_TRUE(select(kMac));
    currentTerminal->ip = nettestAddress("10.77.0.99");
    platform::setArpSource([](std::vector<platform::arpRow>& rows) {
        platform::arpRow row{};
        row.physAddrLen = 6;
        const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x01};
        memcpy(row.physAddr, mac, 6);
        row.addr = nettestAddress("10.77.0.2");
        row.type = 3;
        rows.push_back(row);
        return true;
    });
    size_t boxes = desk.boxes().size();
    ASSERT_TRUE(click("button#reboot_terminal"));
    EXPECT_EQ(boxes, desk.boxes().size());
    EXPECT_EQ(std::vector<std::string>{std::string("rsh ") + kMac + " restart"}, events(record, 1));
    EXPECT_EQ(0, closeAndRun());
}

// The program's end comes while the console waits for the answer of a terminal that took the command and
// never answers: the wait gives up at once (here it would take an hour), no box blames the terminal, and
// nothing is logged of it, and the program ends.
TEST_F(TerminalCommands, TheProgramsEndCutsTheWaitForAnAnswerShort) {
    // An hour: only the end can cut the wait short. Set before the program's threads run, as they read
    // the environment.
    fdktest::variableScope socketWait("FDK_TEST_SOCKET_WAIT_MS", "3600000");
    start();
    int listener = silentTerminal(SOCK_NONBLOCK);
    ASSERT_GE(listener, 0);
    ASSERT_TRUE(select(kMac));
    ASSERT_TRUE(showTab("panel-logs"));
    currentTerminal->ip = nettestAddress(silentAddress);
    size_t boxes = desk.boxes().size();
    int taken = -1;
    // The terminal takes the connection and the whole request, and says nothing.
    auto requestTaken = [&] {
        return fdktest::waitUntil([&] {
            if (taken < 0) taken = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            std::string request = terminalCommandRequest(1);
            std::vector<char> got(request.size());
            return taken >= 0 && recv(taken, got.data(), got.size(), MSG_PEEK | MSG_DONTWAIT) == ssize_t(got.size());
        });
    };
    EXPECT_TRUE(endWhileWaiting([&] { EXPECT_TRUE(click("button#shutdown_terminal")); }, requestTaken,
                                [&] { shutdown(taken, SHUT_RDWR); }));
    EXPECT_EQ(boxes, desk.boxes().size());
    for (const std::string& line : programLog())
        EXPECT_EQ(std::string::npos, line.find("Close TCP connection")) << line;
    EXPECT_TRUE(endedByTheEnd());
    close(taken);
    close(listener);
}

TEST_F(TerminalCommands, WakeOnLanFromEveryInterface) {
    start();
    ASSERT_TRUE(showTab("panel-logs"));
    EXPECT_EQ("7", value("input#WOL_port"));
    // Port 9 is stored; each network gets the packet.
    ASSERT_TRUE(engine::replaceText(find("input#WOL_port"), "9"));
    ASSERT_TRUE(click("button#WOL"));
    std::string packet = std::string("wol 9 ") + kMac;
    EXPECT_EQ(std::vector<std::string>{packet}, events(record, 1));
    // Port 9 is not heard there.
    EXPECT_EQ(std::vector<std::string>{}, events(otherRecord, 1, std::chrono::seconds(3)));
    EXPECT_EQ(rectest::utf16le(u"9"), fdktest::readFile(folderOf(kMac) + "WOLport"));
    // Port 7 is sent, and 9 stays stored: the next choice of the terminal shows it again.
    ASSERT_TRUE(engine::replaceText(find("input#WOL_port"), "7"));
    ASSERT_TRUE(click("button#WOL"));
    EXPECT_EQ((std::vector<std::string>{packet, std::string("wol 7 ") + kMac}), events(record, 2));
    EXPECT_EQ(std::vector<std::string>{std::string("wol 7 ") + kMac}, events(otherRecord, 1));
    ASSERT_TRUE(select(kSilent));
    EXPECT_EQ("7", value("input#WOL_port"));
    ASSERT_TRUE(select(kMac));
    EXPECT_EQ("9", value("input#WOL_port"));
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TerminalCommands, TheLogStreamFillsTheLogView) {
    start();
    ASSERT_TRUE(showTab("panel-logs"));
    EXPECT_FALSE(disabled("button#terminals_logStart"));
    ASSERT_TRUE(click("button#terminals_logStart"));
    EXPECT_TRUE(disabled("button#terminals_logStart"));
    ASSERT_TRUE(pumpUntil([&] { return !painted().empty(); }));
    EXPECT_EQ(std::vector<std::string>{"hello from the terminal"}, painted());
    // Another terminal's page meanwhile, and back: the button stays off while the log runs.
    ASSERT_TRUE(select(kSilent));
    EXPECT_FALSE(disabled("button#terminals_logStart"));
    ASSERT_TRUE(select(kMac));
    EXPECT_TRUE(disabled("button#terminals_logStart"));
    // The terminal goes: the log ends with its line and the button can start it again.
    peers.reset();
    ASSERT_TRUE(pumpUntil([&] { return !disabled("button#terminals_logStart"); }));
    EXPECT_EQ(nullptr, currentTerminal->logConnection);
    EXPECT_EQ(2u, painted().size());
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
