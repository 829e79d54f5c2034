// The Remote Desktop channel through xrdp's real library against a peer that plays the session's
// channel server and the terminal behind it; each test runs in a session namespace of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "channelMessages.h"
#include "clock.h"
#include "logTestSupport.h"
#include "platformRoot.h"
#include "programLog.h"
#include "remoteDesktop.h"
#include "remoteSession.h"
#include "scriptedDesktop.h"
#include "setupWizard.h"
#include "speedTest.h"
#include "terminalID.h"
#include "testsupport.h"
#include "toolProcess.h"
#include "vChannel.h"
#include "waitUntil.h"

using fdktest::openDescriptors;
using fdktest::sessionSocket;
using fdktest::toolProcess;
using logtest::texts;
using rectest::macOf;

namespace {

size_t linesSaying(fdktest::toolProcess& p, const std::string& prefix) {
    std::vector<std::string> lines = p.lines();
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

std::vector<std::string> wizardPeer(std::vector<std::string> args) {
    args.insert(args.begin(), {"--socket", sessionSocket, "--mode", "wizard"});
    return args;
}

class RemoteChannel : public logtest::logWindowTest {
  protected:
    void SetUp() override {
        logWindowTest::SetUp();
        setupWizard = wizardState();
        windowHooks.refreshTerminalByMAC = [](const MAC& mac) {
            terminal* t = findTerminalByMac(mac);
            if (!t) {
                t = new terminal(mac, 0);
                if (!registerTerminal(t)) {
                    t->deleteThis();
                    return static_cast<terminal*>(nullptr);
                }
            }
            return t;
        };
    }
    std::unique_ptr<toolProcess> peer(std::vector<std::string> args) {
        auto p = std::make_unique<toolProcess>("fdk_rdp_peer", args);
        EXPECT_TRUE(p->waitForLine("listening"));
        return p;
    }
    platform::scriptedDesktop desk;
};

TEST_F(RemoteChannel, OpeningAndFailingToOpen) {
    IN_SESSION_NAMESPACE();
    // No channel server: no attempt, so the library leaks nothing.
    int before = openDescriptors();
    for (int i = 0; i < 20; ++i) {
        vChannel none;
        EXPECT_EQ(none.channel, nullptr);
    }
    EXPECT_EQ(openDescriptors(), before);

    auto refusing = peer({"--socket", sessionSocket, "--open", "refuse"});
    {
        vChannel refused;
        EXPECT_EQ(refused.channel, nullptr);
    }
    EXPECT_TRUE(refusing->waitForLine("open DIDED", fdktest::programStart, true));
    refusing->stop();

    auto server = peer(wizardPeer({}));
    vChannel channel;
    ASSERT_NE(channel.channel, nullptr);
    EXPECT_FALSE(channel.isStatic) << "the library opens dynamic channels";
    EXPECT_TRUE(server->waitForLine("open DIDED", fdktest::programStart, true));
    uint8_t query[4] = {9, 0, 0, 0};
    EXPECT_EQ(channel.write(query, 4), 4);
    uint8_t message[channelMessageMax];
    int n = channel.read(message, wizardRequestEnd);
    ASSERT_EQ(n, 14);
    EXPECT_EQ(message[0], 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(message) + 7, 7), "5.4.80#");
    channel.release();
    EXPECT_EQ(channel.channel, nullptr);
    EXPECT_EQ(channel.read(message, wizardRequestEnd), -1);
}

TEST_F(RemoteChannel, ARefusingSessionIsNotAskedAgain) {
    IN_SESSION_NAMESPACE();
    // Every refused open leaves a descriptor inside the library, and the wizard polls every 5 s.
    auto refusing = peer({"--socket", sessionSocket, "--open", "refuse", "--connections", "1000"});
    platform::VirtualClockScope clock;
    int before = openDescriptors();
    pollSetupWizard();
    EXPECT_TRUE(refusing->waitForLine("closed"));
    int afterFirst = openDescriptors();
    EXPECT_LE(afterFirst, before + 1);
    for (int poll = 0; poll < 500; ++poll) {
        clock->advance(5000);
        pollSetupWizard();
    }
    EXPECT_EQ(openDescriptors(), afterFirst) << "after 500 polls, about 42 minutes";
    refusing->stop(); // all it said
    EXPECT_EQ(linesSaying(*refusing, "open "), 1u);

    // A new session's channel server is asked again.
    auto server = peer(wizardPeer({"--version", "6.2.80#"}));
    pollSetupWizard();
    EXPECT_STREQ(setupWizard.version, "6.2.80");
    EXPECT_TRUE(server->waitForLine("query"));
}

TEST_F(RemoteChannel, NoChannelOnADescriptorTheLibraryCannotWatch) {
    IN_SESSION_NAMESPACE();
    auto server = peer(wizardPeer({"--connections", "2"}));
    // The library select()s on its socket and aborts the process when its number is 1024 or more.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit raised = limit;
    raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
    if (raised.rlim_cur < 1100 || setrlimit(RLIMIT_NOFILE, &raised) != 0)
        GTEST_SKIP() << "no more than " << limit.rlim_max << " descriptors";
    std::vector<int> held;
    for (int fd = 0; fd >= 0 && fd < 1023;) {
        fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) held.push_back(fd);
    }
    EXPECT_FALSE(held.empty() || held.back() != 1023) << "the next descriptor is 1024";
    {
        vChannel channel;
        EXPECT_EQ(channel.channel, nullptr);
    }
    for (int fd : held)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &limit);
    EXPECT_EQ(linesSaying(*server, "open "), 0u);
    vChannel channel;
    EXPECT_NE(channel.channel, nullptr) << "with low descriptors free again";
}

TEST_F(RemoteChannel, ARequestWithoutHashEndsWithItsMessage) {
    IN_SESSION_NAMESPACE();
    // The version text ends where the terminal's write ended: the settings that follow are its own.
    auto server =
        peer(wizardPeer({"--version", "6.2.80", "--setting", "screen_width=1280\r\n", "--apart", "1000"}));
    desk.queueAnswer(platform::IDCANCEL);
    pollSetupWizard();
    EXPECT_STREQ(setupWizard.version, "6.2.80");
    ASSERT_EQ(desk.boxes().size(), 1u);
    EXPECT_NE(desk.boxes()[0].text.find(u"настройками:\nscreen_width=1280\r\n\n"), std::u16string::npos);
    EXPECT_TRUE(server->waitForLine("log request"));
}

TEST_F(RemoteChannel, APauseEndsTheMessageBeforeIt) {
    IN_SESSION_NAMESPACE();
    // Each message written on its own and followed by a pause is one message, whatever its format would
    // end it at: what follows the request's '#' is the request's, and 11 with two more bytes is text.
    // Written together, the messages are parted by their formats' own ends.
    const struct {
        const char* version;
        std::vector<std::string> settings;
        const char* apartMs;
        std::u16string text;
    } cases[] = {
        {"6.2.80#x", {"--setting", "screen_resolution=1920x1080"}, "250", u"screen_resolution=1920x1080"},
        {"6.2.80#x", {"--setting", "screen_resolution=1920x1080"}, "0", u"xscreen_resolution=1920x1080"},
        {"6.2.80#",
         {"--raw-setting",
          "\x0b"
          "AB",
          "--setting", "a=1"},
         "250",
         u"\x0b"
         u"ABa=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " apart " + c.apartMs);
        setupWizard = wizardState();
        std::vector<std::string> args = {"--version", c.version, "--apart", c.apartMs};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        auto server = peer(wizardPeer(args));
        desk.queueAnswer(platform::IDCANCEL);
        pollSetupWizard();
        EXPECT_STREQ(setupWizard.version, "6.2.80");
        EXPECT_EQ(setupWizard.settings, c.text);
        // The settings ended where the terminal ended them: its log answer is the one read.
        EXPECT_TRUE(server->waitForLine("log request"));
        EXPECT_FALSE(setupWizard.logFetchFailed) << ::testing::PrintToString(programLog());
    }
}

TEST_F(RemoteChannel, LogLinesHoweverTheyEnd) {
    IN_SESSION_NAMESPACE();
    terminal* known = add("00:1A:2B:3C:4D:5E");
    const std::vector<std::string> sent = {"setup started", "network up"};
    const std::vector<std::string> twoLines = {"[VUZOD] setup started", "[VUZOD] network up"};
    const struct {
        const char* lineEnd;
        const char* apartMs; // "0": the terminal's writes come back to back
        std::vector<std::string> sent, stored;
    } cases[] = {
        {"lf", "0", sent, twoLines},
        {"nul", "0", sent, twoLines},
        // Nothing ends a line but the pause after it; the end of the log comes alone. A lone byte is no
        // line and no end of the log: it is dropped and the log goes on.
        {"none", "1000", {"setup started", "x", "network up"}, twoLines},
        // Written back to back, such lines cannot be told apart; the end of the log still ends it.
        {"none", "0", sent, {"[VUZOD] setup startednetwork up"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lineEnd) + " apart " + c.apartMs);
        setupWizard = wizardState();
        basicLog::freeLines(known->log);
        std::vector<std::string> args = {"--log-answer", "eb", "--line-end", c.lineEnd, "--apart", c.apartMs};
        for (const std::string& line : c.sent)
            args.insert(args.end(), {"--log-line", line});
        auto server = peer(wizardPeer(args));
        pollSetupWizard();
        EXPECT_TRUE(server->waitForLine("log request"));
        EXPECT_EQ(texts(known->log), c.stored);
        EXPECT_FALSE(setupWizard.logFetchFailed) << ::testing::PrintToString(programLog());
        EXPECT_TRUE(internalErrors().empty()) << ::testing::PrintToString(programLog());
    }
}

TEST_F(RemoteChannel, SettingsAreStoredWhenTheUserAgrees) {
    IN_SESSION_NAMESPACE();
    // The terminal's bytes come in small pieces: messages are found by their formats.
    auto server =
        peer(wizardPeer({"--mac", "00:1A:2B:3C:4D:5E", "--version", "6.2.80#", "--setting",
                         "screen_width=1280\r\n", "--setting", "screen_height=1024\r\n", "--chunk", "5"}));
    desk.queueAnswer(platform::IDOK);
    pollSetupWizard();
    EXPECT_STREQ(setupWizard.version, "6.2.80");
    ASSERT_EQ(desk.boxes().size(), 1u);
    platform::boxRecord box = desk.boxes()[0];
    EXPECT_EQ(box.caption, u"Norvex");
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.text,
              u"Вы загрузили терминал с маком 00:1A:2B:3C:4D:5E после работы мастера настройки терминала. "
              u"Терминал загрузился с такими настройками:\nscreen_width=1280\r\nscreen_height=1024\r\n\n"
              u"Сохранить эти настройки в конфигурационный файл терминала?");
    terminal* created = findTerminalByMac(macOf("00:1A:2B:3C:4D:5E"));
    ASSERT_NE(created, nullptr) << "a terminal the console did not know";
    strokaW width;
    EXPECT_TRUE(created->config.options.get("screen_width", width));
    EXPECT_EQ(std::u16string(width.text, width.length), u"1280");
    EXPECT_TRUE(fdktest::fileExists(folderOf("00:1A:2B:3C:4D:5E") + "config.fdk"));
    // The settings were read through a scratch file whose folder went with it.
    EXPECT_FALSE(std::filesystem::exists(platform::userTempFolder() + "norvex_tmp"));
    EXPECT_TRUE(server->waitForLine("log request")) << "6.2.80 is late enough for the log";
    EXPECT_TRUE(internalErrors().empty()) << ::testing::PrintToString(programLog());
}

TEST_F(RemoteChannel, CancelLeavesTheConfigurationAlone) {
    IN_SESSION_NAMESPACE();
    terminal* known = add("00:1A:2B:3C:4D:5E");
    auto server = peer(wizardPeer({"--version", "5.4.79#", "--setting", "screen_width=800"}));
    desk.queueAnswer(platform::IDCANCEL);
    pollSetupWizard();
    EXPECT_EQ(desk.boxes().size(), 1u);
    EXPECT_EQ(known->config.options.size(), 0u);
    EXPECT_FALSE(fdktest::fileExists(folderOf("00:1A:2B:3C:4D:5E") + "config.fdk"));
    EXPECT_TRUE(server->waitForLine("no log request")) << "5.4.79 gets no log request";
}

TEST_F(RemoteChannel, TheLogOfTheSetupBoot) {
    IN_SESSION_NAMESPACE();
    terminal* known = add("00:1A:2B:3C:4D:5E");
    currentTerminal = known;
    logging_setLogSelector(logSelectorTerminal);
    auto server = peer(wizardPeer({"--connections", "3", "--log-answer", "00,eb,07", "--log-line",
                                   "setup started", "--log-line", "network up", "--chunk", "3"}));
    // No settings: no question. An answer of 0 ends the fetch without the latch.
    pollSetupWizard();
    EXPECT_FALSE(setupWizard.logFetchFailed);
    EXPECT_EQ(known->log.count, 0u);
    pollSetupWizard();
    EXPECT_EQ(texts(known->log), (std::vector<std::string>{"[VUZOD] setup started", "[VUZOD] network up"}));
    EXPECT_TRUE(platform::needsPaint(log)) << "the shown log repaints";
    EXPECT_FALSE(setupWizard.logFetchFailed);
    // An answer of 7 sets the latch: no later poll asks for a log.
    pollSetupWizard();
    EXPECT_TRUE(setupWizard.logFetchFailed);
    // The peer's output comes a moment after its bytes.
    auto requests = [&] {
        std::vector<std::string> lines = server->lines();
        return std::count(lines.begin(), lines.end(), "log request");
    };
    fdktest::waitUntil([&] { return requests() >= 3; });
    EXPECT_EQ(requests(), 3);
    bool failureLogged = false;
    for (const std::string& line : programLog())
        failureLogged |= line.find("Failed to read log over virtual channel, line 99.") != std::string::npos;
    EXPECT_TRUE(failureLogged);
    EXPECT_TRUE(desk.boxes().empty());
}

// The peer's flood is far more than the channel holds: the console stops reading at its bound, so the
// peer never gets it all written.
TEST_F(RemoteChannel, APeerThatNeverStopsCannotHoldTheConsole) {
    IN_SESSION_NAMESPACE();
    auto server = peer(wizardPeer({"--flood"}));
    desk.queueAnswer(platform::IDCANCEL);
    pollSetupWizard();
    EXPECT_EQ(setupWizard.settings.size(), wizardSettingsMaxUnits);
    EXPECT_EQ(desk.boxes().size(), 1u);
    EXPECT_TRUE(server->waitForLine("closed"));
    EXPECT_EQ(0u, linesSaying(*server, "flood sent")) << "the console read the whole flood";
}

TEST_F(RemoteChannel, SpeedTest) {
    IN_SESSION_NAMESPACE();
    auto server = peer({"--socket", sessionSocket, "--mode", "speed"});
    fdktest::steppingClock clock;
    platform::setClock(&clock);
    vChannel channel;
    ASSERT_NE(channel.channel, nullptr);
    uint32_t count = 0, elapsed = 0;
    bool sent = speedTest_send(&count, &elapsed, channel);
    platform::setClock(nullptr);
    ASSERT_TRUE(sent);
    EXPECT_GE(elapsed, speedTestDurationMs);
    EXPECT_GT(count, 1000u);
    ASSERT_TRUE(server->waitForLine("speed data " + std::to_string(count)));

    speedTestMessage result;
    int n = channel.read(reinterpret_cast<uint8_t*>(&result), speedTestMessageEnd);
    ASSERT_TRUE(checkSpeedTestMessage(result, n));
    EXPECT_EQ(result.code, speedTestResult);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(result.data), result.length),
              "received " + std::to_string(count));
}

} // namespace

// Outside any session: the checks of the messages themselves.
TEST(ChannelMessages, SpeedTestChecks) {
    fdktest::TempDir dir;
    setLogsFolder(dir.path().c_str());
    speedTestMessage m{};
    m.code = 3;
    m.length = 1024;
    EXPECT_TRUE(checkSpeedTestMessage(m, 1028));
    EXPECT_FALSE(checkSpeedTestMessage(m, 1000));
    EXPECT_EQ(m.code, 0);
    m.code = 5;
    EXPECT_FALSE(checkSpeedTestMessage(m, 1028));
    std::vector<std::string> lines = fdktest::logLines(dir.path() + "fdk.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Incorrect message length 1000"), std::string::npos);
    EXPECT_NE(lines[1].find("Incorrect message code 5"), std::string::npos);
    setLogsFolder("");

    // Data messages come from the payload's blocks 0, 1, 8 and 9.
    const uint8_t* payload = speedTest_makePayload();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(speedTest_makePayload(), payload);
    for (int i = 0; i < 50; ++i) {
        speedTest_fillData(m);
        EXPECT_EQ(m.code, 3);
        EXPECT_EQ(m.length, 1024);
        bool fromBlock = false;
        for (int block : {0, 1, 8, 9})
            fromBlock |= memcmp(m.data, payload + block * 1024, 1024) == 0;
        EXPECT_TRUE(fromBlock);
    }
}

TEST(ChannelMessages, Framing) {
    using namespace std::string_literals;
    auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    const std::string mac = "\x00\x1A\x2B\x3C\x4D\x5E"s;
    // version "5.4.80", host "h", the MAC, then the platform tag.
    const std::string hello = "\x07\0\0\0"
                              "5.4.80\0"
                              "\x02\0\0\0"
                              "h\0"s +
                              mac + "\x05\x01"s;
    const std::string data1024 = "\x03\x00\x00\x04"s + std::string(1024, 'd');
    // More may follow; a pause followed; the reader watched them come, as one write or several at once.
    const channelArrival more{}, paused{false, true}, watched{true, false}, watchedPaused{true, true};
    struct {
        channelFraming framing;
        std::string stream;
        channelArrival arrival;
        size_t first;
    } cases[] = {
        {speedTestMessageEnd,
         "\x04\x00\x03\x00"
         "abcX"s,
         more, 7},
        {speedTestMessageEnd,
         "\x03\x00\x00\x04"
         "ab"s,
         paused, 0},
        // What no message starts with is one message up to where the next can start.
        {speedTestMessageEnd, "xyz"s + data1024, more, 3},
        {speedTestMessageEnd, "\x03\x00\x01\x04"s + std::string(1024, 'd') + "\x02\x00\x00\x00"s, more, 1028},
        {speedTestMessageEnd,
         "\x01\x07\x00\x00"
         "ab\x03"s,
         more, 6},
        {speedTestMessageEnd,
         "\x01\x07\x00\x00"
         "ab"s,
         more, 0},
        {wizardRequestEnd, "\x0A"s + mac + "6.2.80#xyz\0"s, more, 14},
        {wizardRequestEnd, "\x0A"s + mac + "6.2"s, more, 0},
        // Without '#': a NUL, or the pause after the terminal's write, ends the version text.
        {wizardRequestEnd, "\x0A"s + mac + "6.2.80"s, paused, 13},
        {wizardRequestEnd,
         "\x0A"s + mac +
             "6.2.80\0"
             "a=1\0"s,
         more, 14},
        {wizardRequestEnd, "\x0A\x00\x1A"s, paused, 0},
        // Watched bytes: what follows '#' up to the pause is the request's, unless a whole settings
        // piece shows the terminal's next message written with it.
        {wizardRequestEnd, "\x0A"s + mac + "6.2.80#x"s, watched, 0},
        {wizardRequestEnd, "\x0A"s + mac + "6.2.80#x"s, watchedPaused, 15},
        {wizardRequestEnd, "\x0A"s + mac + "6.2.80#x"s, paused, 14},
        {wizardRequestEnd, "\x0A"s + mac + "6.2.80#"s, watchedPaused, 14},
        {wizardRequestEnd,
         "\x0A"s + mac +
             "6.2.80#"
             "a=1\0\x0B\x00"s,
         watched, 14},
        {wizardRequestEnd,
         "\x0A"s + mac +
             "6.2.80#"
             "\x0B\x00"s,
         watched, 14},
        {wizardSettingsEnd, "a=1\0b=2\0"s, more, 4},
        {wizardSettingsEnd, "a=1"s, more, 0},
        {wizardSettingsEnd, "a=1"s, paused, 3},
        {wizardSettingsEnd,
         "\x0B\x00"
         "c"s,
         more, 2},
        {wizardSettingsEnd, "\x0B"s, paused, 0},
        // Watched bytes: 11 ends the settings only as a message of exactly 2 bytes.
        {wizardSettingsEnd,
         "\x0B"
         "AB"s,
         watchedPaused, 3},
        {wizardSettingsEnd,
         "\x0B"
         "AB"s,
         watched, 0},
        {wizardSettingsEnd,
         "\x0B"
         "AB"s,
         paused, 2},
        {wizardSettingsEnd,
         "\x0B"
         "AB\0"s,
         watched, 4},
        {wizardSettingsEnd, "\x0B\x00"s, watched, 0},
        {wizardSettingsEnd, "\x0B\x00"s, watchedPaused, 2},
        {logLineEnd, "one\ntwo\n"s, more, 4},
        {logLineEnd, "one\0two\0\0"s, more, 4},
        {logLineEnd, "one\n\0"s, more, 4},
        {logLineEnd, "one"s, more, 0},
        {logLineEnd, "one"s, paused, 3},
        {logLineEnd, "\0"s, more, 1},
        {oneByteEnd, "\xEB\x07"s, more, 1},
        {logHelloEnd, hello + "line\n", more, 25},
        {logHelloEnd, hello, more, 0},
        {logHelloEnd, hello, paused, 25},
        {logHelloEnd, hello + "\x07", paused, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.framing(bytes(c.stream), c.stream.size(), c.arrival), c.first)
            << ::testing::PrintToString(c.stream.substr(0, 24)) << (c.arrival.watched ? " watched" : "")
            << (c.arrival.paused ? " paused" : "");

    wizardRequest r;
    std::string request("\x0A"
                        "\x00\x1A\x2B\x3C\x4D\x5E"
                        "1234567890123456789",
                        26);
    ASSERT_TRUE(parseWizardRequest(bytes(request), request.size(), r));
    EXPECT_TRUE(r.validMac);
    EXPECT_STREQ(r.version, "123456789012345") << "at most 15 characters";
    std::string zeros("\x0A\0\0\0\0\0\0"
                      "5.4.80#",
                      14);
    ASSERT_TRUE(parseWizardRequest(bytes(zeros), zeros.size(), r));
    EXPECT_FALSE(r.validMac);
    EXPECT_FALSE(parseWizardRequest(bytes(zeros), 6, r)) << "not more than 6 bytes";
}
