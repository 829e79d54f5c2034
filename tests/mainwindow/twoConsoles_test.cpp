// Two real console processes on one installation: the second asks the first to give way through the
// instance mailslot, and the first's user lets it or refuses. Both run the program `fdk` itself, each
// in a network namespace of its own, answering their boxes on standard input (FDK_DESKTOP=stdio).
#include <gtest/gtest.h>

#include <unistd.h>

#include "pipedProcess.h"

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

TEST_F(TwoConsoles, TheRunningConsoleGivesWay) {
    console first(root());
    HWND firstWindow = mainWindowOfOther();
    ASSERT_NE(nullptr, firstWindow);
    console second(root());
    ASSERT_EQ(kAsk, second.line());
    second.answer(6);
    ASSERT_EQ(kRequest, first.line());
    first.answer(1);
    // It ends its own way, not by an exit on the spot, and says that it gave way.
    EXPECT_EQ(takenOverExitCode, first.exitCode());
    // The second takes the mailslot over and starts normally.
    HWND secondWindow = mainWindowOfOther(firstWindow);
    ASSERT_NE(nullptr, secondWindow);
    ASSERT_TRUE(platform::postMessage(secondWindow, platform::WM_CLOSE, 0, 0));
    EXPECT_EQ(0, second.exitCode());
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
