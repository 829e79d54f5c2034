// The program's end: with discovery, the log pipe and a terminal's log stream all running, closing the
// main window ends every thread the program started before the exit code is returned; and an end asked
// from another thread is held by no question or dialog open meanwhile.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <filesystem>
#include <set>
#include <thread>

#include "announceListener.h"
#include "logWindow.h"
#include "mainWindow.h"
#include "netInterfaces.h"
#include "pageTest.h"
#include "simulatorNetwork.h"
#include "testsupport.h"
#include "toolProcess.h"

namespace {

const char kMac[] = "00:1A:2B:3C:4D:21";

std::string threadName(pid_t id) {
    std::string name = fdktest::readFile("/proc/self/task/" + std::to_string(id) + "/comm");
    return name.empty() ? std::to_string(id) : name.substr(0, name.size() - 1) + " " + std::to_string(id);
}

class ProgramEnd : public pagetest::pageTest {};

TEST_F(ProgramEnd, NoThreadOutlivesTheProgram) {
    termsim::peerNamespace peers("10.77.0.1/24", "10.77.0.2/24");
    ASSERT_TRUE(peers.ok());
    refreshInterfaces();
    // A terminal that answers the discovery probe and streams its log until it is closed.
    ASSERT_GT(termsim::startSimulator(peers, std::string(FDK_TOOLS_DIR) + "fdk_terminal_sim", dir.path(),
                                      {"--mac", kMac, "--address", "10.77.0.2", "--log-line", "tick",
                                       "--log-every-ms", "50"}),
              0);
    // A boot service that connects to the log pipe when the console asks, and keeps writing.
    fdktest::toolProcess tftp(
        "fdk_boot_service", {"--service", "TFTP", "--line", "served {n}", "--count", "100000000", "--rate", "20"},
        {{"FDK_PLATFORM_ROOT", platform::platformRoot()}});
    ASSERT_TRUE(tftp.waitForLine("ready"));
    std::set<pid_t> before = fdktest::threadsNow();

    start();
    ASSERT_TRUE(pumpUntil([] { return serviceLogs[0].count > 0; })) << "the log pipe serves the service";
    ASSERT_TRUE(pumpUntil([&] { return entry(kMac) != nullptr; })) << "discovery found the terminal";
    ASSERT_TRUE(select(kMac));
    ASSERT_TRUE(showTab("panel-logs"));
    ASSERT_TRUE(click("button#terminals_logStart"));
    ASSERT_TRUE(pumpUntil([] { return currentTerminal->log.count > 0; })) << "the terminal's log runs";
    EXPECT_GT(fdktest::threadsNow().size(), before.size() + 60); // discovery's merge threads among them

    EXPECT_EQ(0, closeAndRun());
    std::vector<std::string> left;
    for (pid_t id : fdktest::threadsNow())
        if (!before.count(id)) left.push_back(threadName(id));
    EXPECT_EQ(std::vector<std::string>{}, left);
}

} // namespace

namespace {

const char kKept[] = "00:1A:2B:3C:4D:22";

// The end asked from another thread (the end signals' own) while the main window's thread sits in a
// question or a dialog: neither holds it, nobody is asked about unsaved changes, and the program ends
// as closing its main window ends it.
class EndAsked : public pagetest::pageTest {
  protected:
    // Runs `open`, whose question or dialog `opened` waits for on another thread, which then asks the
    // end; `open` returns once that has let the end go, and the loop runs to the program's end (nothing
    // is drained before it, which would take the loop's quit).
    void endWhileOpen(const std::function<void()>& open, const std::function<bool()>& opened) {
        std::thread asker([&] {
            if (opened()) requestProgramEnd();
        });
        open();
        asker.join();
        EXPECT_EQ(0, runProgram());
        EXPECT_EQ(nullptr, mainWindowHandle.load());
        EXPECT_FALSE(platform::isWindow(platform::findWindow(mainWindowClassName, nullptr)));
        for (const auto& b : desk.boxes())
            EXPECT_EQ(std::u16string::npos, b.text.find(u"изменен")) << consoletest::utf8(b.text);
    }
};

TEST_F(EndAsked, AnOpenQuestionIsDeclined) {
    addConfigured(kKept, pagetest::configText({}));
    start();
    ASSERT_TRUE(select(kKept));
    mainState.configModified = true; // closing the window would ask about it
    desk.queueAnswer(platform::scriptedDesktop::HOLD);
    endWhileOpen(
        [&] {
            engine::rightClick(entry(kKept));
            engine::click(find("menu#list_context li#terminal_remove"));
        },
        [&] { return desk.waitForHeldBox(fdktest::arrival) != nullptr; });
    ASSERT_EQ(1u, desk.boxes().size());
    EXPECT_EQ(platform::IDNO, desk.boxes()[0].result);
    EXPECT_TRUE(std::filesystem::exists(folderOf(kKept))) << "declined: the terminal stays";
}

TEST_F(EndAsked, AnOpenDialogEndsWithTheMainWindow) {
    start();
    HWND main = mainWindowHandle.load();
    endWhileOpen([&] { engine::click(find("button#add_terminal")); },
                 [main] {
                     return fdktest::waitUntil([main] {
                         for (const auto& w : platform::listWindows())
                             if (w.owner == main && w.visible) return true;
                         return false;
                     });
                 });
}

} // namespace

namespace {

// Terminals announcing without pause (a thousand, each every 300 ms): the end asked meanwhile closes the
// main window within moments, however many announcements wait to be reported, and every identity file
// written on the way out is whole.
TEST_F(EndAsked, IsNotHeldBehindAFloodOfAnnouncements) {
    constexpr int terminals = 1000;
    termsim::peerNamespace peers("10.77.0.1/16", "10.77.0.2/16");
    ASSERT_TRUE(peers.ok());
    refreshInterfaces();
    start();
    pid_t flood = termsim::startSimulator(peers, std::string(FDK_TOOLS_DIR) + "fdk_terminal_sim", dir.path(),
                                          {"--count", std::to_string(terminals), "--mac", "00:1A:2B:00:00:01",
                                           "--address", "10.77.4.1", "--host", "flood", "--announce-to",
                                           "10.77.0.1", "--announce-every-ms", "300"});
    ASSERT_GT(flood, 0);

    // The window's thread runs the program from here on: under the flood it would never come back from
    // a drain of its messages. The folders show that the terminals are merged and reported.
    auto flooded = [&] {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(data("terminals"), ec))
            if (e.path().filename().string().rfind("00.1A.2B.00.", 0) == 0) out.push_back(e.path().string());
        return out;
    };
    using clock = std::chrono::steady_clock;
    // The end comes within a second or so; held, it would take minutes. The bound is as long as anything
    // must take to come, which a loaded machine does not reach.
    constexpr auto endBound = fdktest::arrival;
    clock::duration took{};
    std::thread asker([&] {
        // Every terminal merged first, however long a loaded machine takes: the wait goes on while more
        // come, and gives up only when none has come for as long as anything must come.
        size_t merged = 0;
        while (merged < size_t(terminals)) {
            size_t before = merged;
            if (!fdktest::waitUntil([&] { return (merged = flooded().size()) > before; })) {
                ADD_FAILURE() << merged << " terminals merged, and no more";
                break;
            }
        }
        auto asked = clock::now();
        requestProgramEnd();
        auto gone = [] { return mainWindowHandle.load() == nullptr; };
        if (fdktest::waitUntil(gone, endBound)) {
            took = clock::now() - asked;
            return;
        }
        took = clock::now() - asked;
        // Held: the merge threads' backlog would hold it for minutes more. Discovery stops, as at the
        // program's end, and the window's thread gets to the end.
        peers.stopStarted(flood);
        stopAnnounceListener();
        fdktest::waitUntil(gone);
    });
    EXPECT_EQ(0, runProgram());
    asker.join();
    EXPECT_LT(took, endBound);

    for (const std::string& folder : flooded()) {
        std::string ip = fdktest::readFile(folder + "/ip");
        EXPECT_EQ(ip.rfind("10.77.", 0), 0u) << folder << ": " << ip;
    }
}

} // namespace
