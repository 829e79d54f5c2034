// The RDP speed test page: the figures' arithmetic, the refusal outside a terminal's session, and the
// whole test through xrdp's channel library against the channel peer playing the terminal, whose own
// text is shown as text.
#include <atomic>
#include <cstdlib>

#include "remoteSession.h"
#include "speedTestPage.h"
#include "testsupport.h"
#include "toolProcess.h"
#include "toolsTest.h"

namespace {

using fdktest::toolProcess;
using toolstest::toolsTest;

// Real time, and 5 ms more each time it is read: the 20 s of sending pass at once, while the waits for
// the terminal (reads that block in real time) still end. `skip` moves it on at once; once `calm` it
// runs as real time again, from where it is.
class hurryingClock : public platform::RealClock {
  public:
    uint32_t tickCount() override {
        return RealClock::tickCount() + (hurrying_ ? steps_ += 5 : steps_.load());
    }
    void skip(uint32_t ms) { steps_ += ms; }
    void calm() { hurrying_ = false; }

  private:
    std::atomic<uint32_t> steps_{0};
    std::atomic<bool> hurrying_{true};
};

class SpeedTest : public toolsTest {
  protected:
    std::unique_ptr<toolProcess> peer(std::vector<std::string> args) {
        // The console's poll for the in-session setup wizard may open the channel first.
        args.insert(args.begin(),
                    {"--socket", fdktest::sessionSocket, "--mode", "speed", "--connections", "3"});
        auto p = std::make_unique<toolProcess>("fdk_rdp_peer", args);
        EXPECT_TRUE(p->waitForLine("listening"));
        return p;
    }
    std::string result() { return html(find("p#result")); }
};

TEST(SpeedTestFigures, RateAndTime) {
    const struct {
        uint32_t count, ms, rate;
        const char* seconds;
    } cases[] = {
        {2000, 20000, 100, "20.000"}, {2000, 20050, 99, "20.050"}, {1950, 20005, 97, "20.005"},
        {0, 40000, 0, "40.000"},      {5, 0, 5000, "0.000"}, // no time at all counts as 1 ms
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rate, speedTestRate(c.count, c.ms)) << c.count << " in " << c.ms;
        EXPECT_EQ(c.seconds, toolstest::utf8(speedTestSeconds(c.ms)));
    }
}

TEST_F(SpeedTest, OutsideATerminalsSession) {
    startOn("speed");
    EXPECT_EQ("Тест скорости RDP", textOf("div.utility_header"));
    desk.queueAnswer(platform::IDOK);
    EXPECT_TRUE(click("button#startMeasure"));
    EXPECT_EQ(
        std::vector<std::string>{"Ошибка: Для измерения скорости конфигуратор надо запустить на терминале."},
        boxTexts());
    EXPECT_EQ("", textOf("p#result"));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(SpeedTest, ASessionThatRefusedCostsNothingMore) {
    IN_SESSION_NAMESPACE();
    // The client has no such channel: its server refuses every open, and the library keeps a descriptor
    // for each refused one.
    toolProcess refusing("fdk_rdp_peer",
                         {"--socket", fdktest::sessionSocket, "--open", "refuse", "--connections", "1000"});
    ASSERT_TRUE(refusing.waitForLine("listening"));
    startOn("speed");
    int afterFirst = 0;
    for (int start = 0; start < 5; ++start) {
        desk.queueAnswer(platform::IDOK);
        EXPECT_TRUE(click("button#startMeasure"));
        if (start == 0) afterFirst = fdktest::openDescriptors();
    }
    EXPECT_EQ(fdktest::openDescriptors(), afterFirst) << "after five starts";
    EXPECT_EQ(std::vector<std::string>(
                  5, "Ошибка: Для измерения скорости конфигуратор надо запустить на терминале."),
              boxTexts());
    EXPECT_EQ("", textOf("p#result"));
    refusing.stop(); // all it said
    std::vector<std::string> lines = refusing.lines();
    EXPECT_LE(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("open ", 0) == 0; }),
              1)
        << "the session is asked once, by the first start or the wizard's poll";
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(SpeedTest, BothWaysAgainstTheTerminal) {
    IN_SESSION_NAMESPACE();
    auto terminalSide = peer({"--report", "<b>1950</b>", "--upload", "30"});
    startOn("speed");
    hurryingClock clock;
    platform::setClock(&clock);
    EXPECT_TRUE(click("button#startMeasure"));
    platform::setClock(nullptr);
    EXPECT_TRUE(terminalSide->waitForLine("upload sent"));
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    std::string shown = textOf("p#result");
    EXPECT_NE(std::string::npos, shown.find("Скорость канала передачи данных от сервера терминалу:"))
        << shown;
    EXPECT_NE(std::string::npos, shown.find("Сервер послал: ")) << shown;
    // The terminal's figure is its own text, shown as it is and never as markup.
    EXPECT_NE(std::string::npos, shown.find("Терминал получил: <b>1950</b> Килобайт")) << shown;
    EXPECT_NE(std::string::npos, result().find("&lt;b&gt;1950&lt;/b&gt;")) << result();
    EXPECT_NE(std::string::npos,
              shown.find("Скорость обратного канала передачи данных от терминала серверу:"));
    EXPECT_NE(std::string::npos, shown.find("Сервер получил: 30 Килобайт")) << shown;
    EXPECT_EQ(std::string::npos, shown.find("не были получены"));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(SpeedTest, AWrongLengthCostsOnlyItsOwnMessage) {
    IN_SESSION_NAMESPACE();
    // Two of the terminal's data messages carry 1024 bytes but say 1000 and 1025: the first is taken
    // as the 1000 bytes it says, the second is no valid message; each message after them counts.
    auto terminalSide = peer({"--upload", "1000", "--bad-length", "300:1000", "--bad-length", "600:1025"});
    startOn("speed");
    hurryingClock clock;
    platform::setClock(&clock);
    EXPECT_TRUE(click("button#startMeasure"));
    platform::setClock(nullptr);
    std::string shown = textOf("p#result");
    EXPECT_NE(std::string::npos, shown.find("Сервер получил: 999 Килобайт")) << shown;
    // The bytes the first one left over and the second one are the only messages refused.
    std::vector<std::string> refused;
    for (const std::string& line : programLog())
        if (line.find("Incorrect message") != std::string::npos) refused.push_back(line);
    EXPECT_EQ(2u, refused.size()) << ::testing::PrintToString(refused);
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(SpeedTest, ATerminalThatSendsNothingBack) {
    IN_SESSION_NAMESPACE();
    auto terminalSide = peer({"--report", "1950"});
    startOn("speed");
    hurryingClock clock;
    platform::setClock(&clock);
    EXPECT_TRUE(click("button#startMeasure"));
    platform::setClock(nullptr);
    std::string shown = textOf("p#result");
    EXPECT_NE(std::string::npos, shown.find("Терминал получил: 1950 Килобайт")) << shown;
    EXPECT_NE(std::string::npos, shown.find("Сообщения от терминала не были получены.")) << shown;
    EXPECT_NE(std::string::npos,
              shown.find("Невозможно измерить скорость канала передачи данных от терминала серверу."))
        << shown;
    EXPECT_EQ(0, closeAndRun());
}

// The program's end comes while the console waits for the report of a terminal that took the test and
// never reports: the wait gives up at once (here it would take an hour), no box blames the terminal, and
// the program ends.
TEST_F(SpeedTest, TheProgramsEndCutsTheWaitForTheReportShort) {
    IN_SESSION_NAMESPACE();
    auto terminalSide = peer({"--no-report"});
    setenv("FDK_TEST_SPEED_REPORT_WAIT_MS", "3600000", 1); // an hour: only the end can cut it short
    startOn("speed");
    hurryingClock clock;
    platform::setClock(&clock);
    EXPECT_TRUE(endWhileWaiting([&] { EXPECT_TRUE(click("button#startMeasure")); },
                                [&] { return terminalSide->waitForLine("speed end"); },
                                [&] { clock.skip(2 * 3600000); }));
    platform::setClock(nullptr);
    unsetenv("FDK_TEST_SPEED_REPORT_WAIT_MS");
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    EXPECT_EQ("", textOf("p#result"));
    EXPECT_TRUE(endedByTheEnd());
}

// The program's end comes while the terminal's upload is under way: the terminal has sent its start and
// data and holds its end back. The wait for the rest gives up at once, and a test cut short is no
// result: the page shows nothing of it, no box, and the program ends.
TEST_F(SpeedTest, TheProgramsEndCutsTheUploadShort) {
    IN_SESSION_NAMESPACE();
    auto terminalSide = peer({"--upload", "30", "--upload-unended"});
    // An hour: the waits for the result and the upload's start do not run out on a loaded machine.
    fdktest::variableScope reportWait("FDK_TEST_SPEED_REPORT_WAIT_MS", "3600000");
    startOn("speed");
    hurryingClock clock;
    platform::setClock(&clock);
    bool shown = true;
    // The upload's 40 s in real time from its start on: only the end cuts its wait short.
    auto uploading = [&] {
        bool read = terminalSide->waitForLine("upload read");
        clock.calm();
        return read;
    };
    EXPECT_TRUE(
        endWhileWaiting([&] { shown = measureRdpSpeed(); }, uploading, [&] { clock.skip(2 * 3600000); }));
    platform::setClock(nullptr);
    EXPECT_FALSE(shown);
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    EXPECT_EQ("", textOf("p#result"));
    EXPECT_TRUE(endedByTheEnd());
}

} // namespace
