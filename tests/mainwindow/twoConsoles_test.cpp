// Two real console processes on one installation: the second asks the first to give way through the
// instance mailslot, and the first's user lets it or refuses; a boot service moves with the take-over. Both run the program `fdk` itself, each
// in a network namespace of its own, answering their boxes on standard input (FDK_DESKTOP=stdio).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "localName.h"
#include "mailslot.h"
#include "pipedProcess.h"
#include "testsupport.h"
#include "toolProcess.h"

namespace {

using console = consoletest::consoleProcess;

// Each box shows as its line and a note of the numbers that answer it, with the buttons' captions.
const std::string kYesNo = "answer with 6 (Да) or 7 (Нет)", kOkCancel = "answer with 1 (ОК) or 2 (Отмена)",
                  kOk = "answer with 1 (ОК)";
const std::string kAsk = "box 4 Norvex\tКонфигуратор уже запущен на этом сервере. \\nЕсли вы продолжите, другой "
                         "пользователь должен будет закрыть приложение. \\nПродолжить?\nnote " + kYesNo;
const std::string kRequest =
    "box 1 Norvex\tПолучен запрос закрыть конфигуратор.\\n Нажмите OK, чтобы закрыть "
    "конфигуратор, или Отмена, чтобы продолжить работу.\\n Иначе через 30 секунд приложение "
    "будет закрыто.\nnote " + kOkCancel;
const std::string kRefused =
    "box 0 Norvex\tДругой пользователь отказался закрыть конфигуратор. Невозможно запустить приложение.\nnote " + kOk;
// What a console says on its terminal besides its boxes.
const char kWaiting[] = "note Asked the running console to give way; waiting up to 31 seconds for its answer.";
const char kToldGivesWay[] = "note The running console gives way; waiting up to 5 minutes for it to end.";
const char kTookOver[] = "note This console took over the installation.";
// A copy that asks while the running console hands the installation over is told at once.
const char kCannotStartWhileHandedOver[] =
    "box 0 Ошибка\tНевозможно запустить конфигуратор.\\nКонсоль, работающая на этом сервере, сейчас "
    "завершается или передаёт установку другой копии";
const char kGivesWay[] = "note This console gives way to the copy that asked to take over, and ends.";
const char kKeeps[] = "note This console keeps running; the copy that asked to take over is refused.";
const std::string kNoButton = "note that is no button of this box: ";

// The next line of `c` within `limit`, a box's with the note that follows it; "" once it closed its
// output or after `limit`.
std::string shown(console& c, std::chrono::milliseconds limit = fdktest::programStart) {
    std::string line = c.line(limit);
    if (line.rfind("box ", 0) == 0) line += "\n" + c.line();
    return line;
}

// The next line of `c` that is no note, or "" once it closed its output or after `limit`; the notes
// before it are added to `notes`.
std::string nextBox(console& c, std::vector<std::string>& notes,
                    std::chrono::milliseconds limit = fdktest::programStart) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        std::string line = shown(c, std::max(left, std::chrono::milliseconds(0)));
        if (line.rfind("note ", 0) != 0) return line;
        notes.push_back(line);
    }
}

// Whether `c` writes `note` before any box and before it ends; the notes before it are passed over.
bool saysNext(console& c, const std::string& note) {
    for (;;) {
        std::string line = c.line();
        if (line == note) return true;
        if (line.rfind("note ", 0) != 0) return false;
    }
}

// The notes of a copy that asked and took over: it waited, may have been told before it took the freed
// mailslot, and took over.
bool saidItTookOver(const std::vector<std::string>& notes) {
    std::vector<std::string> told = {kWaiting, kToldGivesWay, kTookOver}, untold = {kWaiting, kTookOver};
    return notes == told || notes == untold;
}

// Whether the console process `pid` holds what one console holds: the instance mailslot and the log
// pipe's name (on the installation both share) and the announcements' port (in its own namespace).
std::string whatIsNotHeld(pid_t pid) {
    std::string missing;
    if (!platform::mailslotHeld(instanceMailslotName)) missing += " the instance mailslot;";
    std::string pipe = platform::localSocketPath(logPipeName, "\\\\.\\pipe\\", "pipe");
    int lock = platform::takeNameLock(pipe);
    if (lock >= 0) {
        platform::releaseNameLock(pipe, lock);
        missing += " the log pipe;";
    }
    // The port in hexadecimal, as the kernel lists a socket's local address.
    if (fdktest::readFile("/proc/" + std::to_string(pid) + "/net/udp").find(":030B ") == std::string::npos)
        missing += " port 779;";
    return missing;
}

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
    // A second console on the installation of `first` asks it to give way (its person says Yes) and the
    // first's person gets the question; false when a step did not come.
    bool askToGiveWay(console& first, std::optional<console>& second) {
        second.emplace(root());
        if (shown(*second) != kAsk) return false;
        second->answer(6);
        return shown(first) == kRequest;
    }
    // `second`, given the installation by the console of `firstWindow`, starts, holds everything one
    // console holds, says that it took over and ends when its window is closed; `notes`, what it said
    // that the test has read already.
    void tookOverWhole(console& second, HWND firstWindow, std::vector<std::string> notes = {}) {
        HWND secondWindow = mainWindowOfOther(firstWindow);
        ASSERT_NE(nullptr, secondWindow) << "the copy given the installation did not start";
        EXPECT_TRUE(fdktest::waitUntil([&] { return whatIsNotHeld(second.pid).empty(); }, fdktest::programStart))
            << "the copy given the installation does not hold:" << whatIsNotHeld(second.pid);
        ASSERT_TRUE(platform::postMessage(secondWindow, platform::WM_CLOSE, 0, 0));
        EXPECT_EQ(0, second.exitCode());
        EXPECT_EQ("", nextBox(second, notes)) << "a box of the console that took over";
        EXPECT_TRUE(saidItTookOver(notes)) << ::testing::PrintToString(notes);
    }
    // A copy asks `first` to give way and is killed before anyone answers, as a person ends one that seems
    // stuck: its question stays on the first's screen. False when a step did not come.
    bool askAndGo(console& first) {
        std::optional<console> gone;
        return askToGiveWay(first, gone) && kill(gone->pid, SIGKILL) == 0 && gone->exitCode() == 128 + SIGKILL;
    }
    // A first console with its window, and a second that asked it to give way: the first's window, or
    // null when a step did not come.
    HWND runAndAsk(std::optional<console>& first, std::optional<console>& second) {
        first.emplace(root());
        HWND window = mainWindowOfOther();
        return window && askToGiveWay(*first, second) ? window : nullptr;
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
        std::optional<console> asking;
        ASSERT_TRUE(askToGiveWay(first, asking));
        console& second = *asking;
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
        std::vector<std::string> notes;
        EXPECT_EQ("", nextBox(second, notes)) << "a box of the console that took over";
        EXPECT_TRUE(saidItTookOver(notes)) << ::testing::PrintToString(notes);
        ASSERT_TRUE(fdktest::waitUntil([] { return !platform::findWindow(u"FleetdeskMain", u"Norvex Center"); }));
    }
}

struct lateRun {
    const char* name;
    bool ok;       // the running console's person says OK at once; otherwise nobody answers
    int stopAtMs;  // after the question shows, the running console is stopped ...
    int stopForMs; // ... for this long
};

class TwoConsolesLate : public TwoConsoles, public ::testing::WithParamInterface<lateRun> {};

// However late the running console runs around the time-outs (stopped, as a loaded machine may stop
// it), the two agree: either the first gives way and the second takes over, or the first keeps the
// installation and the second says it was refused. Never neither, never both.
TEST_P(TwoConsolesLate, BothAgreeOnTheOutcome) {
    const lateRun& run = GetParam();
    std::optional<console> running, asking;
    HWND firstWindow = runAndAsk(running, asking);
    ASSERT_NE(nullptr, firstWindow);
    console &first = *running, &second = *asking;
    auto asked = std::chrono::steady_clock::now();
    if (run.ok) first.answer(1);
    std::this_thread::sleep_until(asked + std::chrono::milliseconds(run.stopAtMs));
    ASSERT_EQ(0, kill(first.pid, SIGSTOP));
    std::this_thread::sleep_for(std::chrono::milliseconds(run.stopForMs));
    ASSERT_EQ(0, kill(first.pid, SIGCONT));
    // The first ends, or the second is told it was refused; nothing else ends either of them.
    int firstEnded = -1;
    std::string secondSaid;
    std::vector<std::string> notes;
    ASSERT_TRUE(fdktest::waitUntil([&] {
        if ((firstEnded = first.exitCode(std::chrono::milliseconds(0))) >= 0) return true;
        secondSaid = nextBox(second, notes, std::chrono::milliseconds(50));
        return !secondSaid.empty();
    }, fdktest::programStart)) << "neither console ended nor was the second refused";
    pid_t holder;
    HWND holderWindow;
    if (firstEnded >= 0) {
        EXPECT_EQ(takenOverExitCode, firstEnded);
        holderWindow = mainWindowOfOther(firstWindow);
        ASSERT_NE(nullptr, holderWindow) << "the first gave way and the second did not start";
        holder = second.pid;
    } else {
        ASSERT_EQ(kRefused, secondSaid);
        second.answer(1);
        EXPECT_EQ(0, second.exitCode());
        EXPECT_EQ(-1, first.exitCode(std::chrono::seconds(1))) << "the second was refused and the first ended";
        holderWindow = firstWindow;
        holder = first.pid;
    }
    std::printf("[ outcome  ] %s\n", firstEnded >= 0 ? "the first gave way, the second took over"
                                                       : "the first kept the installation, the second was refused");
    EXPECT_TRUE(fdktest::waitUntil([&] { return whatIsNotHeld(holder).empty(); }, fdktest::programStart))
        << "the console that runs does not hold:" << whatIsNotHeld(holder);
    ASSERT_TRUE(platform::postMessage(holderWindow, platform::WM_CLOSE, 0, 0));
    EXPECT_EQ(0, (firstEnded >= 0 ? second : first).exitCode());
}

INSTANTIATE_TEST_SUITE_P(Runs, TwoConsolesLate,
                         ::testing::Values(lateRun{"NoAnswer_Stopped1500msFrom29500ms", false, 29500, 1500},
                                           lateRun{"NoAnswer_Stopped3sFrom29500ms", false, 29500, 3000},
                                           lateRun{"OK_ThenStopped35s", true, 0, 35000},
                                           // Mostly stopped once it has told the second and begun its end.
                                           lateRun{"OK_ThenStopped35sFrom200ms", true, 200, 35000}),
                         [](const ::testing::TestParamInfo<lateRun>& info) { return info.param.name; });

TEST_F(TwoConsoles, TheRunningConsolesUserRefuses) {
    std::optional<console> running, asking;
    HWND firstWindow = runAndAsk(running, asking);
    ASSERT_NE(nullptr, firstWindow);
    console &first = *running, &second = *asking;
    first.answer(2);
    EXPECT_TRUE(saysNext(first, kKeeps)) << "the console did not say that it keeps running";
    std::vector<std::string> notes;
    ASSERT_EQ(kRefused, nextBox(second, notes));
    EXPECT_EQ(std::vector<std::string>{kWaiting}, notes);
    second.answer(1);
    EXPECT_EQ(0, second.exitCode());
    // The first goes on as before.
    EXPECT_EQ(-1, first.exitCode(std::chrono::seconds(1)));
    ASSERT_TRUE(platform::postMessage(firstWindow, platform::WM_CLOSE, 0, 0));
    EXPECT_EQ(0, first.exitCode());
}

// A line typed at a console before any box answers nothing, however long before the question it came:
// the question stays open, and the line its person types once it shows decides. An early OK does not
// give the installation away, an early Отмена or bare Enter does not refuse the copy.
TEST_F(TwoConsoles, ALineTypedBeforeTheQuestionAnswersNothing) {
    const struct {
        const char* early; // typed while the console shows no box
        int answer;        // typed once the question shows
    } rows[] = {{"1", platform::IDCANCEL}, {"2", platform::IDOK}, {"", platform::IDOK}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("typed early: \"") + row.early + "\"");
        std::optional<console> running, asking;
        running.emplace(root());
        HWND firstWindow = mainWindowOfOther();
        ASSERT_NE(nullptr, firstWindow);
        running->type(row.early);
        ASSERT_TRUE(askToGiveWay(*running, asking));
        console &first = *running, &second = *asking;
        first.answer(row.answer);
        std::vector<std::string> notes;
        if (row.answer == platform::IDCANCEL) {
            ASSERT_EQ(kRefused, nextBox(second, notes)) << "the copy was let in";
            EXPECT_EQ(std::vector<std::string>{kWaiting}, notes);
            EXPECT_TRUE(saysNext(first, kKeeps));
            second.answer(1);
            EXPECT_EQ(0, second.exitCode());
            ASSERT_TRUE(platform::postMessage(firstWindow, platform::WM_CLOSE, 0, 0));
            EXPECT_EQ(0, first.exitCode());
        } else {
            ASSERT_EQ(takenOverExitCode, first.exitCode()) << "the copy was refused";
            tookOverWhole(second, firstWindow);
        }
        ASSERT_TRUE(fdktest::waitUntil([] { return !platform::findWindow(u"FleetdeskMain", u"Norvex Center"); }));
    }
}

// A console without input (</dev/null, a job of a script) cannot be asked: a copy that asks is not
// refused, as nobody did; the question runs its half minute as an unanswered one, and the console gives
// way as its text says.
TEST_F(TwoConsoles, AConsoleWithoutInputGivesWayAfterTheHalfMinute) {
    std::optional<console> running, asking;
    running.emplace(root(), std::vector<std::string>{}, std::vector<std::string>{}, consoletest::inputFrom::null);
    HWND firstWindow = mainWindowOfOther();
    ASSERT_NE(nullptr, firstWindow);
    ASSERT_TRUE(askToGiveWay(*running, asking));
    auto asked = std::chrono::steady_clock::now();
    console &first = *running, &second = *asking;
    ASSERT_EQ(takenOverExitCode, first.exitCode(fdktest::programStart + std::chrono::seconds(30)))
        << "the console without input did not give way";
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(25)) << "it gave way before its time";
    std::vector<std::string> firstNotes;
    EXPECT_EQ("", nextBox(first, firstNotes));
    EXPECT_EQ(std::vector<std::string>{kGivesWay}, firstNotes);
    tookOverWhole(second, firstWindow);
}

// Each box the two consoles show on the way to a refusal says which numbers answer it; a line that is
// none of them (another box's number, a word, a bare Enter) is told so and leaves the box open, and its
// button goes on.
TEST_F(TwoConsoles, ALineThatIsNoButtonLeavesTheBoxOpen) {
    console first(root());
    HWND firstWindow = mainWindowOfOther();
    ASSERT_NE(nullptr, firstWindow);
    console second(root());
    const struct {
        console& shows;
        const std::string& box;
        const std::string& choices;
        std::vector<std::string> noButton;
        int button;
    } boxes[] = {
        {second, kAsk, kYesNo, {"2", "y", ""}, platform::IDYES},
        {first, kRequest, kOkCancel, {"6", "Отмена", "1 2"}, platform::IDCANCEL},
        {second, kRefused, kOk, {"2", "ok", "0"}, platform::IDOK},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.box);
        std::vector<std::string> notes;
        ASSERT_EQ(b.box, nextBox(b.shows, notes));
        for (const std::string& line : b.noButton) {
            b.shows.type(line);
            ASSERT_EQ(kNoButton + b.choices, b.shows.line(fdktest::arrival)) << "typed \"" << line << "\"";
        }
        b.shows.answer(b.button);
    }
    EXPECT_TRUE(saysNext(first, kKeeps));
    EXPECT_EQ(0, second.exitCode());
    ASSERT_TRUE(platform::postMessage(firstWindow, platform::WM_CLOSE, 0, 0));
    EXPECT_EQ(0, first.exitCode());
}

// A copy that asked and went (killed, as a person ends one that seems stuck) leaves its request behind, and
// a copy started at once asks too. The running console's person refuses the first question and lets the
// second copy in: the refusal meant for the copy that went reaches nobody, and the second copy takes over.
TEST_F(TwoConsoles, AnAnswerForACopyThatWentReachesNoOther) {
    console first(root());
    HWND firstWindow = mainWindowOfOther();
    ASSERT_NE(nullptr, firstWindow);
    ASSERT_TRUE(askAndGo(first));
    console second(root());
    ASSERT_EQ(kAsk, shown(second));
    second.answer(6);
    std::vector<std::string> notes;
    ASSERT_EQ("", nextBox(second, notes, std::chrono::seconds(1))) << "the second copy was answered early";
    first.answer(2); // Cancel, to the copy that went
    std::vector<std::string> firstNotes;
    ASSERT_EQ(kRequest, nextBox(first, firstNotes)) << "the second copy's request was not asked";
    EXPECT_EQ(std::vector<std::string>{kKeeps}, firstNotes);
    firstNotes.clear();
    ASSERT_EQ("", nextBox(second, notes, std::chrono::seconds(1))) << "the refusal reached the second copy";
    first.answer(1); // OK, to the second copy
    ASSERT_EQ(takenOverExitCode, first.exitCode());
    EXPECT_EQ("", nextBox(first, firstNotes));
    EXPECT_EQ(std::vector<std::string>{kGivesWay}, firstNotes);
    HWND secondWindow = mainWindowOfOther(firstWindow);
    ASSERT_NE(nullptr, secondWindow) << "the first gave way and the second did not start";
    EXPECT_TRUE(fdktest::waitUntil([&] { return whatIsNotHeld(second.pid).empty(); }, fdktest::programStart))
        << "the console that took over does not hold:" << whatIsNotHeld(second.pid);
    ASSERT_TRUE(platform::postMessage(secondWindow, platform::WM_CLOSE, 0, 0));
    EXPECT_EQ(0, second.exitCode());
    EXPECT_EQ("", nextBox(second, notes)) << "a box of the console that took over";
    EXPECT_TRUE(saidItTookOver(notes)) << ::testing::PrintToString(notes);
}

// A copy asks and goes before anyone answers; after the half minute the running console closes that
// question itself. A new copy asks, and the person types Отмена: the line answers the question on the
// screen, not the one the console closed, so the console keeps the installation and the new copy is told.
TEST_F(TwoConsoles, ALineAnswersTheQuestionStillOpen) {
    console first(root());
    HWND firstWindow = mainWindowOfOther();
    ASSERT_NE(nullptr, firstWindow);
    ASSERT_TRUE(askAndGo(first));
    ASSERT_TRUE(saysNext(first, "note The copy that asked to take over no longer waits: this console keeps running."))
        << "the console did not close the question of the copy that went";
    std::optional<console> asking;
    ASSERT_TRUE(askToGiveWay(first, asking));
    first.answer(2);
    std::vector<std::string> notes;
    ASSERT_EQ(kRefused, nextBox(*asking, notes)) << "the Отмена went elsewhere";
    asking->answer(1);
    EXPECT_EQ(0, asking->exitCode());
    EXPECT_EQ(-1, first.exitCode(std::chrono::seconds(1))) << "the console gave way after its person said Отмена";
    EXPECT_TRUE(whatIsNotHeld(first.pid).empty()) << "the console that runs does not hold:" << whatIsNotHeld(first.pid);
    ASSERT_TRUE(platform::postMessage(firstWindow, platform::WM_CLOSE, 0, 0));
    EXPECT_EQ(0, first.exitCode());
}

// Three copies: the second asks and the third asks behind it. Whether the running console's person lets
// the second in or says nothing for the half minute, the second takes everything over and the third is
// told it was refused: it never takes the mailslot that was given to the second.
class ThreeConsoles : public TwoConsoles, public ::testing::WithParamInterface<bool> {};

TEST_P(ThreeConsoles, TheCopyGivenTheInstallationGetsIt) {
    bool ok = GetParam();
    std::optional<console> running, asking;
    HWND firstWindow = runAndAsk(running, asking);
    ASSERT_NE(nullptr, firstWindow);
    console &first = *running, &second = *asking;
    console third(root());
    ASSERT_EQ(kAsk, shown(third));
    third.answer(6);
    ASSERT_TRUE(saysNext(third, kWaiting)) << "the third copy did not ask";
    if (ok) first.answer(1);
    EXPECT_EQ(takenOverExitCode, first.exitCode(fdktest::programStart + std::chrono::seconds(30)));
    std::vector<std::string> thirdNotes;
    ASSERT_EQ(kRefused, nextBox(third, thirdNotes)) << "the copy queued behind was not told it was refused";
    third.answer(1);
    EXPECT_EQ(0, third.exitCode());
    tookOverWhole(second, firstWindow);
}

INSTANTIATE_TEST_SUITE_P(Answers, ThreeConsoles, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "OKToTheSecond" : "NoAnswer";
                         });

// A copy started as the running console hands the installation over (as it says that it gives way) or
// 0.3 s after: the installation's name is never free on the way, so the new copy takes nothing. It is
// told at once why it cannot start (the running console takes no more requests, or refused it as it gave
// way), or it asks the copy given the installation, whose person refuses it; that copy holds everything.
class StartedAtTheHandOver : public TwoConsoles, public ::testing::WithParamInterface<int> {};

TEST_P(StartedAtTheHandOver, TakesNothingGivenToAnother) {
    std::optional<console> running, asking;
    HWND firstWindow = runAndAsk(running, asking);
    ASSERT_NE(nullptr, firstWindow);
    console &first = *running, &second = *asking;
    first.answer(1);
    ASSERT_TRUE(saysNext(first, kGivesWay));
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam()));
    console third(root());
    ASSERT_EQ(kAsk, shown(third)) << "the new copy found the installation free";
    third.answer(6);
    std::string thirdBox, secondBox;
    std::vector<std::string> secondNotes;
    ASSERT_TRUE(fdktest::waitUntil(
        [&] {
            for (std::string l; !(l = shown(third, std::chrono::milliseconds(20))).empty();)
                if (l.rfind("box ", 0) == 0) thirdBox = l;
            for (std::string l; !(l = shown(second, std::chrono::milliseconds(20))).empty();) {
                if (l.rfind("box ", 0) == 0)
                    secondBox = l;
                else
                    secondNotes.push_back(l);
            }
            return !thirdBox.empty() || !secondBox.empty();
        },
        fdktest::programStart + std::chrono::seconds(31)))
        << "the new copy was neither told nor asked";
    if (!secondBox.empty()) {
        EXPECT_EQ(kRequest, secondBox) << "the copy given the installation was not asked";
        second.answer(2);
        EXPECT_TRUE(saysNext(second, kKeeps)) << "the copy given the installation did not keep it";
        std::vector<std::string> notes;
        thirdBox = nextBox(third, notes);
        EXPECT_EQ(kRefused, thirdBox);
    } else {
        EXPECT_TRUE(thirdBox == kRefused || thirdBox.rfind(kCannotStartWhileHandedOver, 0) == 0) << thirdBox;
    }
    third.answer(1);
    EXPECT_EQ(0, third.exitCode());
    EXPECT_EQ(takenOverExitCode, first.exitCode());
    // What it said of the question it was asked is no part of its take-over.
    std::erase_if(secondNotes, [](const std::string& n) { return n != kWaiting && n != kToldGivesWay && n != kTookOver; });
    tookOverWhole(second, firstWindow, secondNotes);
}

INSTANTIATE_TEST_SUITE_P(Delays, StartedAtTheHandOver, ::testing::Values(0, 300),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "At" + std::to_string(info.param) + "msAfterItGivesWay";
                         });

TEST_F(TwoConsoles, TheSecondUserDeclines) {
    console first(root());
    ASSERT_NE(nullptr, mainWindowOfOther());
    console second(root());
    ASSERT_EQ(kAsk, shown(second));
    second.answer(7);
    EXPECT_EQ(0, second.exitCode());
    EXPECT_EQ(-1, first.exitCode(std::chrono::seconds(1)));
}

// The longest installation folder the console runs in: its root and the socket path below it of the
// longest name a console makes, a DHCP lease query's reply mailslot with the largest number the query
// draws (the DHCP service writes to that name, so it keeps the service's form), fill a local socket's
// path. A second copy takes over there, and a console in a folder one byte longer says why it cannot run.
class TwoConsolesInALongFolder : public TwoConsoles {
  protected:
    void TearDown() override {
        platform::setPlatformRoot(root());
        TwoConsoles::TearDown();
    }
    // An installation with the programs and data of root()'s, its registry copied, in a folder of the
    // test's own `length` bytes long (its final '/' counted).
    std::string installIn(size_t length) {
        std::string folder = dir.path() + std::string(length - dir.path().size() - 1, 'l') + "/";
        std::filesystem::create_directories(folder);
        std::filesystem::copy(root() + "machine", folder + "machine", std::filesystem::copy_options::recursive);
        return folder;
    }
    const size_t longest =
        sizeof(sockaddr_un::sun_path) - 1 - std::string("run/mailslot/nvdhcpreceiver_32767").size();
};

TEST_F(TwoConsolesInALongFolder, ACopyTakesOverInTheLongestAndOneByteMoreIsToldWhy) {
    if (dir.path().size() + 2 > longest) GTEST_SKIP() << "the test's folder leaves no room: " << dir.path();
    std::string folder = installIn(longest);
    platform::setPlatformRoot(folder); // where the consoles' windows and names are
    console first(folder);
    HWND firstWindow = mainWindowOfOther();
    ASSERT_NE(nullptr, firstWindow);
    console second(folder);
    ASSERT_EQ(kAsk, shown(second));
    second.answer(6);
    ASSERT_EQ(kRequest, shown(first)) << "the second copy's request did not come";
    first.answer(1);
    EXPECT_EQ(takenOverExitCode, first.exitCode());
    tookOverWhole(second, firstWindow);

    std::string longer = installIn(longest + 1);
    std::filesystem::create_directories(dir.path() + "data/logs");
    console tooLong(longer);
    std::string limit = std::to_string(sizeof(sockaddr_un::sun_path) - 1);
    EXPECT_EQ("box 0 Ошибка\tНевозможно запустить конфигуратор.\\nПуть к папке установки «" + longer +
                  "» слишком длинный: путь локального сокета не может быть длиннее " + limit +
                  " байт. Лишних байтов: 1.\nnote " + kOk,
              shown(tooLong));
    tooLong.answer(1);
    EXPECT_EQ(1, tooLong.exitCode());
    std::string said = "The console cannot run in this installation: the installation folder \"" + longer +
                       "\" (FDK_PLATFORM_ROOT) is 1 byte too long for \"\\\\.\\mailslot\\NVDHCPReceiver_32767\": "
                       "the path of a local socket may have at most " + limit + " bytes.";
    EXPECT_NE(std::string::npos, fdktest::readFile(dir.path() + "data/logs/fdk.log").find(said))
        << fdktest::readFile(dir.path() + "data/logs/fdk.log");
}

} // namespace
