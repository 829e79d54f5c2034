// Two real console processes on one installation: the second asks the first to give way through the
// instance mailslot, and the first's user lets it or refuses; a boot service moves with the take-over. Both run the program `fdk` itself, each
// in a network namespace of its own, answering their boxes on standard input (FDK_DESKTOP=stdio).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pipedProcess.h"
#include "toolProcess.h"

namespace {

using console = consoletest::consoleProcess;

const char kAsk[] = "box 4 Norvex\tКонфигуратор уже запущен на этом сервере. \\nЕсли вы продолжите, другой "
                    "пользователь должен будет закрыть приложение. \\nПродолжить?";
const char kRequest[] =
    "box 1 Norvex\tПолучен запрос закрыть конфигуратор.\\n Нажмите OK, чтобы закрыть "
    "конфигуратор, или Отмена, чтобы продолжить работу.\\n Иначе через 30 секунд приложение "
    "будет закрыто.";
const char kRefused[] =
    "box 0 Norvex\tДругой пользователь отказался закрыть конфигуратор. Невозможно запустить приложение.";

class TwoConsoles : public consoletest::consoleProcessTest {
  protected:
    // The main window of a console process other than `besides`, once it shows (null if none comes).
    HWND mainWindowOfOther(HWND besides = nullptr) {
        HWND h = nullptr;
        fdktest::waitUntil(
            [&] {
                h = platform::findWindow(u"FleetdeskMain", u"Norvex Center");
                return h && h != besides;
            },
            fdktest::programStart);
        return h != besides ? h : nullptr;
    }
};

// However the first gives way (its user's OK, an end signal just after it, or an end signal while the
// question is open), it says so in its status, and the second takes the mailslot over and starts whole:
// its Listener serves the log pipe, and a boot service that served the first connects to it.
TEST_F(TwoConsoles, TheRunningConsoleGivesWay) {
    const std::pair<const char*, std::function<void(console&)>> ways[] = {
        {"OK", [](console& first) { first.answer(1); }},
        {"OK, then an end signal",
         [](console& first) {
             first.answer(1);
             kill(first.pid, SIGTERM);
         }},
        {"an end signal while asked", [](console& first) { kill(first.pid, SIGTERM); }},
    };
    for (const auto& [way, giveWay] : ways) {
        SCOPED_TRACE(way);
        fdktest::toolProcess service("fdk_boot_service", {"--service", "DHCP", "--count", "0", "--rate", "2"},
                                     {{"FDK_PLATFORM_ROOT", root()}});
        ASSERT_TRUE(service.waitForLine("ready"));
        console first(root());
        HWND firstWindow = mainWindowOfOther();
        ASSERT_NE(nullptr, firstWindow);
        ASSERT_TRUE(service.waitForLine("connected"));
        console second(root());
        ASSERT_EQ(kAsk, second.line());
        second.answer(6);
        ASSERT_EQ(kRequest, first.line());
        giveWay(first);
        // It ends its own way, not by an exit on the spot, and says that it gave way.
        EXPECT_EQ(takenOverExitCode, first.exitCode());
        // The second takes the mailslot over and starts normally, its Listener with it.
        HWND secondWindow = mainWindowOfOther(firstWindow);
        ASSERT_NE(nullptr, secondWindow);
        EXPECT_TRUE(fdktest::waitUntil([&] {
            std::vector<std::string> said = service.lines();
            return std::count(said.begin(), said.end(), "connected") == 2;
        }, fdktest::programStart)) << "the boot service did not connect to the console that took over";
        ASSERT_TRUE(platform::postMessage(secondWindow, platform::WM_CLOSE, 0, 0));
        EXPECT_EQ(0, second.exitCode());
        EXPECT_EQ("", second.rest()) << "a box of the console that took over";
        ASSERT_TRUE(fdktest::waitUntil([] { return !platform::findWindow(u"FleetdeskMain", u"Norvex Center"); }));
    }
}

TEST_F(TwoConsoles, TheRunningConsolesUserRefuses) {
    console first(root());
    HWND firstWindow = mainWindowOfOther();
    ASSERT_NE(nullptr, firstWindow);
    console second(root());
    ASSERT_EQ(kAsk, second.line());
    second.answer(6);
    ASSERT_EQ(kRequest, first.line());
    first.answer(2);
    ASSERT_EQ(kRefused, second.line());
    second.answer(1);
    EXPECT_EQ(0, second.exitCode());
    // The first goes on as before.
    EXPECT_EQ(-1, first.exitCode(std::chrono::seconds(1)));
    ASSERT_TRUE(platform::postMessage(firstWindow, platform::WM_CLOSE, 0, 0));
    EXPECT_EQ(0, first.exitCode());
}

TEST_F(TwoConsoles, TheSecondUserDeclines) {
    console first(root());
    ASSERT_NE(nullptr, mainWindowOfOther());
    console second(root());
    ASSERT_EQ(kAsk, second.line());
    second.answer(7);
    EXPECT_EQ(0, second.exitCode());
    EXPECT_EQ(-1, first.exitCode(std::chrono::seconds(1)));
}

} // namespace
