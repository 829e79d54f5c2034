// One console per server, played out in one process: the running copy's reader serves take-over
// requests written to its mailslot, and a starting copy asks a running copy (the test) to give way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <filesystem>
#include <set>
#include <thread>
#include <utility>

#include "announceListener.h"
#include "clock.h"
#include "consoleTest.h"
#include "localName.h"
#include "mailslot.h"
#include "platformRoot.h"
#include "programEnd.h"
#include "testsupport.h"
#include "toolProcess.h"

namespace {

using consoletest::consoleTest;

const char kRequestText[] =
    "Norvex: Получен запрос закрыть конфигуратор.\n Нажмите OK, чтобы закрыть конфигуратор, или "
    "Отмена, чтобы продолжить работу.\n Иначе через 30 секунд приложение будет закрыто.";
const char kAskText[] =
    "Norvex: Конфигуратор уже запущен на этом сервере. \nЕсли вы продолжите, другой пользователь "
    "должен будет закрыть приложение. \nПродолжить?";
const char kRefusedText[] =
    "Norvex: Другой пользователь отказался закрыть конфигуратор. Невозможно запустить приложение.";
const char kWaitingNote[] = "Asked the running console to give way; waiting up to 31 seconds for its answer.";
const char kToldNote[] = "The running console gives way; waiting up to 5 minutes for it to end.";

// A reply id as an asking copy sends it, and the name of its reply mailslot.
std::string replyId(int n) {
    char id[19];
    std::snprintf(id, sizeof id, "%018d", n);
    return id;
}
std::string replySlot(int n) {
    return "FDK_" + replyId(n);
}
// Asks the running console to give way with reply id `n`.
bool ask(int n) {
    std::string id = replyId(n);
    return platform::mailslotWrite(instanceMailslotName, id.data(), uint32_t(id.size()));
}

class SingleInstance : public consoleTest {
  protected:
    std::string readReply(platform::mailslot* slot, uint32_t waitMs = uint32_t(fdktest::arrival.count())) {
        char buffer[128] = {};
        int n = platform::mailslotRead(slot, buffer, sizeof buffer, waitMs);
        return n < 0 ? "<nothing>" : std::string(buffer, size_t(n));
    }
    // What the console that ended wrote to `slot`: a read waits on nothing past the program's end, so the
    // end is cleared first, as the next program's start clears it.
    std::string replyAfterTheEnd(platform::mailslot* slot) {
        platform::resetProgramEnd();
        return readReply(slot, 100);
    }
};

TEST_F(SingleInstance, RunningCopyRefusesOrGivesWay) {
    start();
    platform::mailslot* reply = platform::mailslotCreate(replySlot(77).c_str(), 128);
    ASSERT_NE(nullptr, reply);
    // Cancel: the refusal goes back to the asking copy's reply mailslot.
    desk.queueAnswer(platform::IDCANCEL);
    ASSERT_TRUE(ask(77));
    EXPECT_EQ("kill", readReply(reply));
    ASSERT_EQ(std::vector<std::string>{kRequestText}, boxTexts());
    EXPECT_EQ(nullptr, desk.boxes()[0].owner);
    // A request that is no reply id names no mailslot of ours: it is ignored.
    ASSERT_TRUE(platform::mailslotWrite(instanceMailslotName, "../x", 4));
    // An asking copy of an older build (an id of up to four digits) reads any word as a refusal, the one
    // that the console gives way too: it is refused at once, nobody here asked.
    platform::mailslot* older = platform::mailslotCreate("FDK_77", 128);
    ASSERT_NE(nullptr, older);
    ASSERT_TRUE(platform::mailslotWrite(instanceMailslotName, "77", 2));
    EXPECT_EQ("kill", readReply(older));
    platform::mailslotClose(older);
    EXPECT_EQ(1u, desk.boxes().size());
    EXPECT_TRUE(fdktest::waitUntil([this] {
        for (const std::string& line : programLog())
            if (line.find("A copy of an older build asked to take over (\\\\.\\mailslot\\FDK_77): refused") !=
                std::string::npos)
                return true;
        return false;
    })) << "the log does not say why the older copy was refused";
    // OK: the copy gives way at once, asking nothing about unsaved changes.
    mainState.configModified = 1;
    desk.queueAnswer(platform::IDOK);
    ASSERT_TRUE(ask(77));
    ASSERT_TRUE(fdktest::waitUntil([] { return platform::programEnding(); }));
    EXPECT_EQ(takenOverExitCode, runProgram());
    EXPECT_EQ(2u, desk.boxes().size());
    EXPECT_EQ(nullptr, instanceMailslot.load());
    EXPECT_FALSE(ask(77));
    EXPECT_EQ("yield", replyAfterTheEnd(reply)) << "the asking copy was not told that the console gives way";
    EXPECT_EQ("<nothing>", readReply(reply, 100));
    EXPECT_EQ((std::vector<std::string>{"This console keeps running; the copy that asked to take over is refused.",
                                        "This console gives way to the copy that asked to take over, and ends."}),
              desk.notices());
    platform::mailslotClose(reply);
    mainState.configModified = 0;
}

TEST_F(SingleInstance, RunningCopyGivesWayAfterThirtySecondsWithoutAnswer) {
    platform::VirtualClockScope clock;
    start();
    platform::mailslot* reply = platform::mailslotCreate(replySlot(12).c_str(), 128);
    ASSERT_NE(nullptr, reply);
    desk.queueAnswer(platform::scriptedDesktop::HOLD);
    // Time stands still until the question is on the screen, however late its thread shows it: the
    // 30 s are counted from a question the user could answer.
    clock->setWaitGrace(std::chrono::hours(1));
    uint32_t asked = platform::tickCount();
    ASSERT_TRUE(ask(12));
    auto box = desk.waitForHeldBox(fdktest::arrival);
    ASSERT_NE(nullptr, box);
    EXPECT_FALSE(box->answered());
    // Its text says it closes at its 30 s: a desktop where nobody can answer leaves it open until then.
    EXPECT_TRUE(box->closesAtTimeLimit) << "the question is not marked as one that closes at its time limit";
    clock->setWaitGrace(std::chrono::milliseconds(20));
    ASSERT_TRUE(fdktest::waitUntil([] { return platform::programEnding(); }));
    EXPECT_EQ(takenOverExitCode, runProgram());
    EXPECT_GE(platform::tickCount() - asked, 30000u);
    // The question was closed as the console ended: no thread of it is left waiting for an answer.
    EXPECT_TRUE(box->answered());
    EXPECT_EQ("yield", replyAfterTheEnd(reply));
    platform::mailslotClose(reply);
}

// The asking copy no longer waits when this console would give way: it left its wait (its reply
// mailslot gone) or gave up on it (shut, the console's word too late). The console keeps the
// installation, so that the two never both end, closes a question still open and says why in its log.
struct gonePeer {
    const char* row;
    bool shut; // the reply mailslot still named but taking nothing, as an asking copy's that gave up
    bool timeOut;
};

class AskingCopyGone : public SingleInstance, public ::testing::WithParamInterface<gonePeer> {};

TEST_P(AskingCopyGone, LeavesTheConsoleRunning) {
    const gonePeer& row = GetParam();
    std::optional<platform::VirtualClockScope> clock;
    if (row.timeOut) clock.emplace();
    start();
    platform::mailslot* reply = platform::mailslotCreate(replySlot(79).c_str(), 128);
    ASSERT_NE(nullptr, reply);
    if (row.timeOut) {
        desk.queueAnswer(platform::scriptedDesktop::HOLD);
        (*clock)->setWaitGrace(std::chrono::hours(1));
    } else {
        desk.queueAnswer(platform::IDOK);
    }
    if (row.shut)
        platform::mailslotRefuse(reply);
    else
        platform::mailslotClose(reply);
    ASSERT_TRUE(ask(79));
    std::shared_ptr<platform::messageBoxRequest> box;
    if (row.timeOut) {
        box = desk.waitForHeldBox(fdktest::arrival);
        ASSERT_NE(nullptr, box);
        (*clock)->setWaitGrace(std::chrono::milliseconds(20));
    }
    auto said = [this] {
        for (const std::string& line : programLog())
            if (line.find("The copy that asked to take over (\\\\.\\mailslot\\" + replySlot(79) +
                          ") no longer waits: this console keeps running.") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(fdktest::waitUntil(said)) << "the log does not say why the console keeps running";
    if (box) {
        EXPECT_TRUE(fdktest::waitUntil([&] { return box->answered(); })) << "the question stayed open";
    }
    EXPECT_FALSE(platform::programEnding());
    EXPECT_TRUE(platform::mailslotHeld(instanceMailslotName));
    // It serves the next request as before. Time stands still meanwhile: that question's 30 s must not
    // pass before its answer, however late its thread shows it.
    if (clock) (*clock)->setWaitGrace(std::chrono::hours(1));
    platform::mailslot* next = platform::mailslotCreate(replySlot(80).c_str(), 128);
    ASSERT_NE(nullptr, next);
    desk.queueAnswer(platform::IDCANCEL);
    ASSERT_TRUE(ask(80));
    EXPECT_EQ("kill", readReply(next));
    platform::mailslotClose(next);
    if (row.shut) platform::mailslotClose(reply);
    EXPECT_EQ(0, closeAndRun()) << "a console that kept the installation ended as one that gave way";
}

INSTANTIATE_TEST_SUITE_P(Rows, AskingCopyGone,
                         ::testing::Values(gonePeer{"OK_TheAskingCopyGone", false, false},
                                           gonePeer{"OK_TheAskingCopyGaveUp", true, false},
                                           gonePeer{"NoAnswerWithin30s_TheAskingCopyGaveUp", true, true}),
                         [](const ::testing::TestParamInfo<gonePeer>& info) { return info.param.row; });

// Two copies ask one after the other. The console gives way to the first (its person's OK, or an end while
// the question is open) and refuses the second, queued behind it, before it frees anything, so that the
// second cannot find the mailslot free and take it in place of the first; a copy that asks afterwards
// finds nobody.
class QueuedBehind : public SingleInstance, public ::testing::WithParamInterface<bool> {};

TEST_P(QueuedBehind, IsRefusedWhenTheConsoleGivesWay) {
    bool byEnd = GetParam();
    start();
    desk.queueAnswer(platform::scriptedDesktop::HOLD);
    platform::mailslot* first = platform::mailslotCreate(replySlot(41).c_str(), 128);
    platform::mailslot* second = platform::mailslotCreate(replySlot(42).c_str(), 128);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    ASSERT_TRUE(ask(41));
    auto box = desk.waitForHeldBox(fdktest::arrival);
    ASSERT_NE(nullptr, box);
    ASSERT_TRUE(ask(42));
    int status;
    if (byEnd) {
        requestProgramEnd();
        status = runProgram();
    } else {
        box->answer(platform::IDOK);
        ASSERT_TRUE(fdktest::waitUntil([] { return platform::programEnding(); }));
        status = runProgram();
    }
    EXPECT_EQ(takenOverExitCode, status);
    EXPECT_EQ(1u, desk.boxes().size()) << "the copy queued behind was asked";
    EXPECT_EQ("yield", replyAfterTheEnd(first));
    EXPECT_EQ("kill", readReply(second, 100)) << "the copy queued behind was not refused";
    EXPECT_FALSE(ask(43)) << "a request reached the console after it gave way";
    EXPECT_TRUE(fdktest::waitUntil([this] {
        for (const std::string& line : programLog())
            if (line.find("A take-over request (\\\\.\\mailslot\\" + replySlot(42) +
                          ") came while this console gives way to another copy: refused.") != std::string::npos)
                return true;
        return false;
    })) << "the log does not say why the second copy was refused";
    platform::mailslotClose(first);
    platform::mailslotClose(second);
}

INSTANTIATE_TEST_SUITE_P(GivenWay, QueuedBehind, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ByAnEndWhileAsked" : "ByOK";
                         });

// A console that ends while a take-over question is open, by its window or by an end signal, ends its
// question and its reader with it and leaves the installation to the asking copy: no refusal, the name
// free, and the status of a copy that gave way.
class EndDuringQuestion : public SingleInstance {
  protected:
    void endWhileAsked(const std::function<int()>& end) {
        start();
        desk.queueAnswer(platform::scriptedDesktop::HOLD);
        platform::mailslot* reply = platform::mailslotCreate(replySlot(78).c_str(), 128);
        ASSERT_NE(nullptr, reply);
        ASSERT_TRUE(ask(78));
        auto box = desk.waitForHeldBox(fdktest::arrival);
        ASSERT_NE(nullptr, box);
        EXPECT_EQ(takenOverExitCode, end());
        EXPECT_TRUE(box->answered());
        EXPECT_EQ(nullptr, instanceMailslot.load());
        EXPECT_FALSE(ask(78));
        EXPECT_EQ("yield", replyAfterTheEnd(reply)); // told it gets the installation, not refused
        platform::mailslotClose(reply);
    }
};

TEST_F(EndDuringQuestion, TheWindowClosed) {
    endWhileAsked([this] { return closeAndRun(); });
}

TEST_F(EndDuringQuestion, AnEndSignal) {
    endWhileAsked([] {
        requestProgramEnd();
        return runProgram();
    });
}

// The path of a pipe's or mailslot's socket, whose lock file tells whether a process holds the name.
std::string pipeSocketPath(const char* name) {
    return platform::localSocketPath(name, "\\\\.\\pipe\\", "pipe");
}

// A UDP socket on the announcements' port in this test's network namespace; -1 when another holds it.
int bindTerminalPort() {
    int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(terminalPort);
    if (udp >= 0 && bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return udp;
    if (udp >= 0) close(udp);
    return -1;
}

// What a copy of this build that asked reads of the running copy's word: the word, and what came with it.
struct handedWord {
    std::string word;
    platform::ownedDescriptor handed[handOverDescriptors];
    int count = 0;
};

handedWord readHanded(platform::mailslot* reply) {
    handedWord h;
    char buffer[128] = {};
    int n = -1;
    fdktest::waitUntil([&] {
        return (n = platform::mailslotReadWith(reply, buffer, sizeof buffer, h.handed, &h.count, handOverDescriptors)) >= 0;
    });
    h.word = n < 0 ? "<nothing>" : std::string(buffer, size_t(n));
    return h;
}

// Whether the pipe handed over with the word tells the copy to start: the running copy closed its end.
bool toldToStart(const handedWord& h) {
    pollfd done{h.handed[handOverDone].get(), POLLIN, 0};
    return poll(&done, 1, 0) == 1;
}

// A copy that gives way hands the installation to the copy it told so, with its word: the instance
// mailslot's name is never free on the way, and a request made once it has given way finds nobody. It lets
// go of what a starting copy takes (the log pipe's name, the announcements' port) before it tells that
// copy to start (the pipe's end closes), so the copy finds them free as soon as it may start, however
// slowly the rest of the end goes; it then takes the mailslot with what came with the word.
TEST_F(SingleInstance, ACopyThatGivesWayHandsTheInstallationOverWhole) {
    start();
    desk.queueAnswer(platform::IDOK);
    platform::mailslot* reply = platform::mailslotCreate(replySlot(32).c_str(), 128);
    ASSERT_NE(nullptr, reply);
    ASSERT_TRUE(ask(32));
    handedWord h = readHanded(reply);
    ASSERT_EQ("yield", h.word);
    ASSERT_EQ(handOverDescriptors, h.count) << "the word came without the installation";
    ASSERT_TRUE(fdktest::waitUntil([] { return platform::programEnding(); }));
    EXPECT_FALSE(ask(33)) << "a request reached the console that gave way";
    std::atomic<bool> nameFree{false}, started{false};
    bool pipeFree = false, portFree = false;
    std::thread asking([&] {
        // Until told to start, no copy can take the name.
        bool told = fdktest::waitUntil([&] {
            if (platform::mailslot* other = platform::mailslotCreate(instanceMailslotName, 128)) {
                nameFree = true;
                platform::mailslotClose(other);
            }
            return toldToStart(h);
        }, fdktest::programStart);
        if (!told) return;
        started = true;
        int lock = platform::takeNameLock(pipeSocketPath(logPipeName));
        pipeFree = lock >= 0;
        if (pipeFree) platform::releaseNameLock(pipeSocketPath(logPipeName), lock);
        int udp = bindTerminalPort();
        portFree = udp >= 0;
        if (portFree) close(udp);
    });
    EXPECT_EQ(takenOverExitCode, runProgram());
    asking.join();
    ASSERT_TRUE(started) << "the copy given the installation was never told to start";
    EXPECT_FALSE(nameFree) << "the installation's name was free during the hand-over";
    EXPECT_TRUE(pipeFree) << "the log pipe's name was still held when the copy was told to start";
    EXPECT_TRUE(portFree) << "the announcements' port was still held when the copy was told to start";
    EXPECT_EQ(nullptr, platform::mailslotCreate(instanceMailslotName, 128)) << "the name was free after the end";
    platform::mailslot* taken = platform::mailslotTakeOver(instanceMailslotName, 128, std::move(h.handed[heldName]));
    ASSERT_NE(nullptr, taken) << "the name handed over could not be taken: " << std::strerror(errno);
    EXPECT_TRUE(platform::mailslotHeld(instanceMailslotName));
    platform::mailslotClose(taken);
    platform::mailslotClose(reply);
}

// The test plays the running copy: it owns the instance mailslot and answers the request.
class SecondCopy : public SingleInstance {
  protected:
    void SetUp() override {
        SingleInstance::SetUp();
        running = platform::mailslotCreate(instanceMailslotName, 128);
        ASSERT_NE(nullptr, running);
    }
    void TearDown() override {
        if (peer.joinable()) peer.join();
        if (running) platform::mailslotClose(running);
        if (platform::mailslot* s = instanceMailslot.exchange(nullptr)) platform::mailslotClose(s);
        SingleInstance::TearDown();
    }
    // The request the starting copy wrote: its reply id.
    std::string request() {
        char buffer[128] = {};
        int n = platform::mailslotRead(running, buffer, sizeof buffer, uint32_t(fdktest::arrival.count()));
        return n < 0 ? "" : std::string(buffer, size_t(n));
    }
    platform::mailslot* running = nullptr;
    std::thread peer;
};

// Whether the instance mailslot has a reader: a writer finds one (a copy that holds the name handed to it
// has none until it makes it).
bool instanceReaderThere() {
    platform::mailslotWriter* writer = platform::mailslotOpen(instanceMailslotName);
    bool there = writer != nullptr;
    platform::mailslotCloseWriter(writer);
    return there;
}

// Ticks of the wait dialog's timers `ids`, sent from another thread, as they come whenever the dialog's
// thread pumps its messages (a box's loop too): served when this returns.
void tick(std::initializer_list<platform::UINT_PTR> ids) {
    for (platform::UINT_PTR id : ids) {
        LRESULT ignored;
        EXPECT_TRUE(platform::sendMessageTimeout(instanceWaitDialog.load(), platform::WM_TIMER, id, 0,
                                                 uint32_t(fdktest::arrival.count()), ignored));
    }
}

TEST_F(SecondCopy, NoEndsAtOnce) {
    desk.queueAnswer(platform::IDNO);
    EXPECT_FALSE(instance_askTakeOver());
    EXPECT_EQ(std::vector<std::string>{kAskText}, boxTexts());
}

TEST_F(SecondCopy, TheRunningCopyRefuses) {
    desk.queueAnswers({platform::IDYES, platform::IDOK});
    peer = std::thread([this] {
        std::string id = request();
        std::string reply = "\\\\.\\mailslot\\FDK_" + id;
        platform::mailslotWrite(reply.c_str(), "kill", 4);
    });
    EXPECT_FALSE(instance_askTakeOver());
    ASSERT_EQ((std::vector<std::string>{kAskText, kRefusedText}), boxTexts());
    EXPECT_NE(nullptr, desk.boxes()[1].owner); // owned by the wait dialog
    EXPECT_EQ(nullptr, instanceMailslot.load());
}

TEST_F(SecondCopy, TheRunningCopyGivesWay) {
    desk.queueAnswer(platform::IDYES);
    peer = std::thread([this] {
        std::string id = request();
        EXPECT_EQ(size_t(replyIdLength), id.size());
        EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz")) << id;
        platform::mailslotClose(running);
        running = nullptr;
    });
    EXPECT_TRUE(instance_askTakeOver());
    EXPECT_NE(nullptr, instanceMailslot.load());
    EXPECT_EQ(std::vector<std::string>{kAskText}, boxTexts());
    EXPECT_EQ((std::vector<std::string>{kWaitingNote, "This console took over the installation."}), desk.notices());
}

// An asking copy that has decided takes no more words: a later one fails at its sender, which then keeps
// the installation (a running copy that gives way only once its word arrived), and never lands in a
// mailslot still open behind the decision.
struct decidedRow {
    const char* name;
    const char* first; // the word that decides
    const char* later; // a word sent once it has decided
};

class DecidedCopy : public SecondCopy, public ::testing::WithParamInterface<decidedRow> {};

TEST_P(DecidedCopy, TakesNoMoreWords) {
    const decidedRow& row = GetParam();
    bool refused = std::string(row.first) != "yield";
    desk.queueAnswers({platform::IDYES, platform::scriptedDesktop::HOLD});
    std::atomic<bool> laterSent{true};
    peer = std::thread([&, this] {
        std::string reply = "\\\\.\\mailslot\\FDK_" + request();
        EXPECT_TRUE(platform::mailslotWrite(reply.c_str(), row.first, uint32_t(strlen(row.first))));
        // Decided: the refusal is on the screen, or the copy says it waits for the installation.
        std::shared_ptr<platform::messageBoxRequest> box;
        if (refused)
            box = desk.waitForHeldBox(fdktest::arrival);
        else
            fdktest::waitUntil([this] { return desk.notices().size() == 2; });
        laterSent = platform::mailslotWrite(reply.c_str(), row.later, uint32_t(strlen(row.later)));
        if (box) box->answer(platform::IDOK);
        platform::mailslotClose(running);
        running = nullptr;
    });
    bool tookOver = instance_askTakeOver();
    peer.join();
    EXPECT_FALSE(laterSent) << "a word sent after the decision reached the copy";
    EXPECT_EQ(!refused, tookOver);
    std::vector<std::string> boxes = {kAskText};
    if (refused) boxes.push_back(kRefusedText);
    EXPECT_EQ(boxes, boxTexts());
}

INSTANTIATE_TEST_SUITE_P(Rows, DecidedCopy,
                         ::testing::Values(decidedRow{"Refused_ThenYield", "kill", "yield"},
                                           decidedRow{"Refused_ThenAnyWord", "no", "kill"},
                                           decidedRow{"ToldItGetsTheInstallation_ThenKill", "yield", "kill"}),
                         [](const ::testing::TestParamInfo<decidedRow>& info) { return info.param.name; });

// The running copy refuses this copy and then frees the mailslot (it gave way to another copy): this copy
// decides on the refusal, however late it learns of it (the notice held back here), and does not take
// the mailslot that was given to another.
TEST_F(SecondCopy, ARefusedCopyTakesNoFreedMailslot) {
    fdktest::variableScope hold("FDK_TEST_REPLY_NOTICE_WAIT_MS", "3600000");
    desk.queueAnswers({platform::IDYES, platform::scriptedDesktop::HOLD});
    std::atomic<bool> heldAsRefused{true};
    peer = std::thread([&, this] {
        std::string reply = "\\\\.\\mailslot\\FDK_" + request();
        EXPECT_TRUE(platform::mailslotWrite(reply.c_str(), "kill", 4));
        platform::mailslotClose(running);
        running = nullptr;
        // The mailslot is the other copy's again before the person reads the refusal.
        std::shared_ptr<platform::messageBoxRequest> box = desk.waitForHeldBox(fdktest::programStart);
        heldAsRefused = platform::mailslotHeld(instanceMailslotName);
        if (box) box->answer(platform::IDOK);
    });
    EXPECT_FALSE(instance_askTakeOver());
    peer.join();
    EXPECT_FALSE(heldAsRefused) << "the refused copy held the mailslot while its refusal was shown";
    EXPECT_EQ((std::vector<std::string>{kAskText, kRefusedText}), boxTexts());
    EXPECT_EQ(nullptr, instanceMailslot.load());
    EXPECT_FALSE(platform::mailslotHeld(instanceMailslotName)) << "the refused copy kept the mailslot";
}

// A running copy hands the installation over with its word: this copy holds the name from then on, so no
// copy can take it while the running copy ends, and it takes the mailslot once the running copy's end of
// the pipe that came with the word closes. A look sees the name held before this copy's reader exists,
// whichever build handed it: one of this build locks it with its flock and its open file's lock, one of
// the build before with its flock alone (the open file's lock let go here before the word).
class HandedTheName : public SecondCopy, public ::testing::WithParamInterface<bool> {};

TEST_P(HandedTheName, TakesTheMailslotOnceTheRunningCopyIsDone) {
    bool flockAlone = GetParam();
    desk.queueAnswer(platform::IDYES);
    std::atomic<bool> nameFree{false}, readerBeforeDone{false}, heldBeforeReader{false};
    peer = std::thread([&, this] {
        std::string reply = "\\\\.\\mailslot\\FDK_" + request();
        if (flockAlone) {
            struct flock whole {};
            whole.l_type = F_UNLCK;
            whole.l_whence = SEEK_SET;
            ASSERT_EQ(0, fcntl(platform::mailslotNameHold(running), F_OFD_SETLK, &whole));
        }
        int ends[2];
        ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
        int handed[handOverDescriptors] = {platform::mailslotNameHold(running), ends[0]};
        EXPECT_TRUE(platform::mailslotWriteWith(reply.c_str(), "yield", 5, handed, handOverDescriptors));
        close(ends[0]);
        fdktest::waitUntil([this] { return desk.notices().size() == 2; });
        platform::mailslotHandOff(running);
        running = nullptr;
        heldBeforeReader = platform::mailslotHeld(instanceMailslotName);
        if (platform::mailslot* other = platform::mailslotCreate(instanceMailslotName, 128)) {
            nameFree = true;
            platform::mailslotClose(other);
        }
        // The running copy is not done yet: the copy looks, and makes no reader of the name.
        tick({retryTimer});
        readerBeforeDone = instanceReaderThere();
        close(ends[1]);
    });
    EXPECT_TRUE(instance_askTakeOver());
    peer.join();
    EXPECT_FALSE(nameFree) << "the name was free between the two copies";
    EXPECT_TRUE(heldBeforeReader) << "a look found the name free while the copy held it without its reader";
    EXPECT_FALSE(readerBeforeDone) << "the copy made its reader before the running copy was done";
    EXPECT_NE(nullptr, instanceMailslot.load());
    EXPECT_TRUE(platform::mailslotHeld(instanceMailslotName));
    EXPECT_EQ((std::vector<std::string>{kWaitingNote, kToldNote, "This console took over the installation."}),
              desk.notices());
}

INSTANTIATE_TEST_SUITE_P(Holder, HandedTheName, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "OfTheBuildBefore_FlockAlone" : "OfThisBuild";
                         });

// The installation is given to this copy, but cannot be taken: the running copy that gave way does not
// let go of it within the hand-over's wait (stopped, as a loaded machine may stop it; the wait made short
// here), or what came with its word does not hold the name (forged; the pipe closes after the holder
// ended). The copy says it cannot start and takes nothing from then on, though the name comes free while
// its box is open: it lets go of all that came with the word before its box, so that once the holder has
// let go too, the name is free while the box is open and a new copy starts; it ends without the
// installation.
class GivenButNotTaken : public SecondCopy, public ::testing::WithParamInterface<bool> {};

TEST_P(GivenButNotTaken, TheCopyThatSaysItCannotStartTakesNothing) {
    bool forged = GetParam();
    std::optional<fdktest::variableScope> handOverWait;
    if (!forged) handOverWait.emplace("FDK_TEST_HAND_OVER_WAIT_MS", "200");
    desk.queueAnswers({platform::IDYES, platform::scriptedDesktop::HOLD});
    std::atomic<bool> tookItInTheBox{false}, heldInTheBox{true}, startedInTheBox{false};
    peer = std::thread([&, this] {
        std::string reply = "\\\\.\\mailslot\\FDK_" + request();
        int ends[2];
        ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
        int stranger = open("/dev/null", O_RDONLY | O_CLOEXEC);
        int handed[handOverDescriptors] = {forged ? stranger : platform::mailslotNameHold(running), ends[0]};
        EXPECT_TRUE(platform::mailslotWriteWith(reply.c_str(), "yield", 5, handed, handOverDescriptors));
        close(stranger);
        close(ends[0]);
        // The holder ends, the name free, and then the pipe closes; or, stopped, it lets go of it all
        // only once the copy has given up.
        auto letGo = [&] {
            if (forged)
                platform::mailslotClose(running);
            else
                platform::mailslotHandOff(running);
            running = nullptr;
            close(ends[1]);
        };
        if (forged) letGo();
        std::shared_ptr<platform::messageBoxRequest> box = desk.waitForHeldBox(fdktest::programStart);
        if (!forged) letGo();
        if (!box) return;
        heldInTheBox = platform::mailslotHeld(instanceMailslotName);
        tick({retryTimer, giveUpTimer});
        tookItInTheBox = instanceReaderThere();
        if (platform::mailslot* next = platform::mailslotCreate(instanceMailslotName, 128)) {
            startedInTheBox = true;
            platform::mailslotClose(next);
        }
        box->answer(platform::IDOK);
    });
    EXPECT_FALSE(instance_askTakeOver());
    peer.join();
    EXPECT_FALSE(heldInTheBox) << "the copy that said it cannot start held the name while its box was open";
    EXPECT_FALSE(tookItInTheBox) << "the copy took the installation while it said it cannot start";
    EXPECT_TRUE(startedInTheBox) << "no copy could start while the box was open";
    EXPECT_EQ(nullptr, instanceMailslot.load());
    EXPECT_EQ((std::vector<std::string>{kAskText, "Ошибка: Невозможно запустить конфигуратор."}), boxTexts());
    std::vector<std::string> notices = desk.notices();
    EXPECT_EQ(0, std::count(notices.begin(), notices.end(), "This console took over the installation."))
        << "the copy said it took over";
    bool why = false;
    for (const std::string& line : programLog())
        why = why || line.find(forged ? "handed over could not be taken" : "did not let go of what a starting "
                                                                            "console takes") != std::string::npos;
    EXPECT_TRUE(why) << "the log does not say why the copy cannot start";
    platform::mailslot* next = platform::mailslotCreate(instanceMailslotName, 128);
    EXPECT_NE(nullptr, next) << "the installation stayed held";
    platform::mailslotClose(next);
}

INSTANTIATE_TEST_SUITE_P(Ways, GivenButNotTaken, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "AForgedHold" : "TheHolderStoppedPastTheWait";
                         });

// The person leaves the wait (Esc) once the running copy's "yield" has come, before or after this copy
// says that it waits for the installation: that copy was told its word arrived and ends, so the
// installation stays this copy's, which waits for it and takes it.
class LeavingAfterAYield : public SecondCopy, public ::testing::WithParamInterface<bool> {};

TEST_P(LeavingAfterAYield, StillTakesOver) {
    bool afterNote = GetParam();
    desk.queueAnswer(platform::IDYES);
    peer = std::thread([&, this] {
        std::string reply = "\\\\.\\mailslot\\FDK_" + request();
        EXPECT_TRUE(platform::mailslotWrite(reply.c_str(), "yield", 5));
        if (afterNote) fdktest::waitUntil([this] { return desk.notices().size() == 2; });
        EXPECT_TRUE(platform::postMessage(instanceWaitDialog.load(), platform::WM_COMMAND, platform::IDCANCEL, 0));
        // Freed once the copy has decided: it says it waits for the installation, or has left.
        fdktest::waitUntil([this] { return desk.notices().size() == 2 || !instanceWaitDialog.load(); });
        platform::mailslotClose(running);
        running = nullptr;
    });
    EXPECT_TRUE(instance_askTakeOver()) << "the copy left a wait that a yield had decided";
    peer.join();
    EXPECT_NE(nullptr, instanceMailslot.load());
    EXPECT_EQ(std::vector<std::string>{kAskText}, boxTexts());
}

INSTANTIATE_TEST_SUITE_P(Esc, LeavingAfterAYield, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "AfterItSaidItWaits" : "AsTheWordCame";
                         });

class NameHeldOn : public SecondCopy, public ::testing::WithParamInterface<bool> {};

TEST_P(NameHeldOn, AfterTheTakeOverIsWaitedFor) {
    bool port = GetParam();
    std::string pipe = pipeSocketPath(logPipeName);
    int held = port ? bindTerminalPort() : platform::takeNameLock(pipe);
    ASSERT_GE(held, 0);
    std::atomic<bool> released{false};
    desk.queueAnswer(platform::IDYES);
    // The peer uses this body's locals: it ends before they do, however the body ends.
    struct joinAtEnd {
        std::thread& peer;
        ~joinAtEnd() {
            if (peer.joinable()) peer.join();
        }
    } joiner{peer};
    peer = std::thread([&, this] {
        request();
        platform::mailslotClose(running);
        running = nullptr;
        std::this_thread::sleep_for(std::chrono::seconds(2)); // held on past the hand-over
        if (port)
            close(held);
        else
            platform::releaseNameLock(pipe, held);
        released = true;
    });
    ASSERT_EQ(-1, startProgram(platform::SW_SHOWNORMAL));
    // A wait that gave up says so (the Listener's box, the listener's line): the test ends then, not at
    // its own bound.
    auto gaveUp = [this] {
        if (boxTexts().size() > 1) return true;
        for (const std::string& line : programLog())
            if (line.find("No announcement is received") != std::string::npos) return true;
        return false;
    };
    if (port) {
        ASSERT_TRUE(pumpUntil([&] { return released.load(); }, fdktest::programStart));
        bool taken = false;
        pumpUntil([&] {
            int mine = bindTerminalPort();
            if (mine >= 0) close(mine);
            taken = mine < 0;
            return taken || gaveUp();
        }, fdktest::programStart);
        EXPECT_TRUE(taken) << "the announcement listener did not take the port once it was free";
    } else {
        fdktest::toolProcess service("fdk_boot_service", {"--service", "TFTP", "--connect", "--count", "0"},
                                     {{"FDK_PLATFORM_ROOT", dir.path() + "platform/"}});
        bool connected = false;
        pumpUntil([&] {
            std::vector<std::string> said = service.lines();
            connected = std::find(said.begin(), said.end(), "connected") != said.end();
            return connected || gaveUp();
        }, fdktest::programStart);
        EXPECT_TRUE(connected) << "no Listener took the service's connection";
    }
    EXPECT_EQ(std::vector<std::string>{kAskText}, boxTexts()); // no "Умер поток Listener.", no internal error
    EXPECT_EQ(0, closeAndRun());
}

INSTANTIATE_TEST_SUITE_P(Names, NameHeldOn, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "TheAnnouncementsPort" : "TheLogPipesName";
                         });

// The running copy says it gives way and is slow to free the mailslot: past the 31 s of an unanswered
// request this copy still waits and takes over; one that never frees it is given up on at the hand-over's
// own bound, with the start's failure told.
class ToldItGetsTheInstallation : public SecondCopy, public ::testing::WithParamInterface<uint32_t> {};

// GetParam(): when the running copy frees the mailslot, 0 for never.
TEST_P(ToldItGetsTheInstallation, ItWaitsPastThirtyOneSeconds) {
    uint32_t freedAfterMs = GetParam();
    platform::VirtualClockScope clock;
    desk.queueAnswers({platform::IDYES, platform::IDOK});
    uint32_t started = platform::tickCount();
    std::atomic<bool> asked{false};
    peer = std::thread([&, this] {
        std::string reply = "\\\\.\\mailslot\\FDK_" + request();
        EXPECT_TRUE(platform::mailslotWrite(reply.c_str(), "yield", 5));
        if (!freedAfterMs) return;
        // Time moves only while the asking copy waits.
        fdktest::waitUntil([&] { return platform::tickCount() - started >= freedAfterMs || asked; },
                           fdktest::programStart);
        platform::mailslotClose(running);
        running = nullptr;
    });
    bool tookOver = instance_askTakeOver();
    asked = true;
    uint32_t waited = platform::tickCount() - started;
    peer.join();
    if (freedAfterMs) {
        EXPECT_TRUE(tookOver);
        EXPECT_GE(waited, freedAfterMs);
        EXPECT_EQ(std::vector<std::string>{kAskText}, boxTexts());
    } else {
        EXPECT_FALSE(tookOver);
        EXPECT_GE(waited, 300000u);
        EXPECT_EQ((std::vector<std::string>{kAskText, "Ошибка: Невозможно запустить конфигуратор."}), boxTexts());
    }
}

INSTANTIATE_TEST_SUITE_P(Freed, ToldItGetsTheInstallation, ::testing::Values(40000u, 0u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return info.param ? "After40s" : "Never";
                         });

TEST_F(SecondCopy, NobodyAnswersWithinThirtyOneSeconds) {
    platform::VirtualClockScope clock;
    desk.queueAnswers({platform::IDYES, platform::IDOK});
    uint32_t started = platform::tickCount();
    EXPECT_FALSE(instance_askTakeOver());
    EXPECT_GE(platform::tickCount() - started, 31000u);
    ASSERT_EQ((std::vector<std::string>{kAskText, kRefusedText}), boxTexts());
    EXPECT_EQ(nullptr, desk.boxes()[1].owner);
}

} // namespace

namespace {

// A copy that gives way ends as an end signal ends it, not by exiting on the spot: its loop ends, its
// threads are joined, its empty temporary folder goes, and the status says that it gave way. Its
// placement is left to the copy that took over.
TEST_F(SingleInstance, ACopyThatGivesWayEndsItsOwnWay) {
    std::set<pid_t> before = fdktest::threadsNow();
    start();
    std::string temporary = platform::userTempFolder();
    ASSERT_FALSE(temporary.empty());
    desk.queueAnswer(platform::IDOK);
    platform::mailslot* reply = platform::mailslotCreate(replySlot(31).c_str(), 128); // the asking copy waits
    ASSERT_NE(nullptr, reply);
    ASSERT_TRUE(ask(31));
    // The end comes from the reader's thread, without this thread's messages being served meanwhile.
    ASSERT_TRUE(fdktest::waitUntil([] { return platform::programEnding(); }));
    EXPECT_EQ(takenOverExitCode, runProgram());
    EXPECT_EQ(nullptr, mainWindowHandle.load());
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_EQ(0xDEADu, userDword("posX"));
    std::set<pid_t> left;
    for (pid_t id : fdktest::threadsNow())
        if (!before.count(id)) left.insert(id);
    EXPECT_EQ(std::set<pid_t>{}, left);
    platform::mailslotClose(reply);
}

// The take-over request meets a running copy that takes none: its queue full, or its mailslot taking no
// more as it ends or hands the installation over. The asking copy says at once that it cannot start, and
// why. A send's wait for room is made an hour long here, and a request still waiting after the test's
// bound is cut short by the program's end, which fails the test.
TEST_F(SingleInstance, ARequestThatFindsNoRoomFailsAtOnceAndSaysWhy) {
    fdktest::variableScope sendWait("FDK_TEST_MAILSLOT_SEND_WAIT_MS", "3600000");
    const std::pair<bool, const char*> rows[] = {
        {true, "Консоль, работающая на этом сервере, не принимает запрос: её очередь запросов заполнена."},
        {false, "Консоль, работающая на этом сервере, сейчас завершается или передаёт установку другой копии и "
                "запросов не принимает."},
    };
    for (const auto& [queueFull, reason] : rows) {
        SCOPED_TRACE(queueFull ? "its queue full" : "it takes no more");
        size_t shown = desk.boxes().size();
        platform::mailslot* running = queueFull ? fdktest::fullMailslot(instanceMailslotName)
                                                : platform::mailslotCreate(instanceMailslotName, 128);
        ASSERT_NE(nullptr, running);
        if (!queueFull) platform::mailslotRefuse(running);
        desk.queueAnswers({platform::IDYES, platform::IDOK});
        fdktest::watchdog bound(fdktest::arrival, [] { platform::endProgram(); });
        bool tookOver = instance_askTakeOver();
        bound.finish();
        EXPECT_FALSE(bound.fired()) << "the request waited for room in the queue";
        EXPECT_FALSE(tookOver);
        std::vector<std::string> boxes = boxTexts();
        ASSERT_EQ(shown + 2, boxes.size());
        EXPECT_EQ(0u, boxes.back().find(std::string("Ошибка: Невозможно запустить конфигуратор.\n") + reason))
            << boxes.back();
        EXPECT_EQ(nullptr, instanceMailslot.load());
        platform::mailslotClose(running);
    }
}

// Reply ids are drawn afresh and evenly over [0-9a-z] (mailslot names are compared in lower case): two
// drawn one after the other differ, as an id drawn from the clock's second would not, and over many draws
// every character comes at every place. The reply mailslot's socket path is no longer than the log
// pipe's, so that a console that runs in a folder can also take over there.
TEST(SingleInstanceReplyId, IsFreshAndSpreadOverItsAlphabet) {
    const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
    const int draws = 1000;
    std::set<std::string> drawn;
    std::vector<std::set<char>> seen;
    std::string last;
    for (int i = 0; i < draws; ++i) {
        std::string id = instance_makeReplyId();
        ASSERT_FALSE(id.empty());
        ASSERT_EQ(std::string::npos, id.find_first_not_of(alphabet)) << id;
        ASSERT_LE(std::string("mailslot/fdk_" + id).size(), std::string("pipe/norvex_configurator").size()) << id;
        ASSERT_NE(last, id) << "two ids drawn one after the other are the same";
        last = id;
        drawn.insert(id);
        seen.resize(std::max(seen.size(), id.size()));
        for (size_t k = 0; k < id.size(); ++k)
            seen[k].insert(id[k]);
    }
    EXPECT_EQ(size_t(draws), drawn.size()) << "ids repeat";
    for (size_t k = 0; k < seen.size(); ++k)
        EXPECT_EQ(alphabet.size(), seen[k].size()) << "characters missing at place " << k;
}

// An installation folder with room for the instance mailslot but not for a reply mailslot: the asking
// copy says, after Yes, which folder is too long and the limit, in its box and its program log, and asks
// nothing.
TEST_F(SecondCopy, AReplyMailslotTooLongForTheFolderIsToldAsSuch) {
    const std::string layout = "run/mailslot/fdk_" + std::string(size_t(replyIdLength), 'x');
    std::string root = dir.path() + std::string(platform::maxLocalSocketPath - layout.size() - dir.path().size(), 'r') + "/";
    platform::mailslotClose(running);
    platform::setPlatformRoot(root);
    running = platform::mailslotCreate(instanceMailslotName, 128);
    ASSERT_NE(nullptr, running);
    desk.queueAnswers({platform::IDYES, platform::IDOK});
    EXPECT_FALSE(instance_askTakeOver());
    std::string limit = std::to_string(platform::maxLocalSocketPath);
    EXPECT_EQ((std::vector<std::string>{kAskText, "Ошибка: Невозможно запустить конфигуратор.\nПуть к папке установки «" +
                                                     root + "» слишком длинный: путь локального сокета не может быть "
                                                     "длиннее " + limit + " байт. Лишних байтов: 1."}),
              boxTexts());
    char nothing[128];
    EXPECT_EQ(-1, platform::mailslotRead(running, nothing, sizeof nothing, 0)) << "a request was sent";
    platform::mailslotClose(running);
    running = nullptr;
    platform::setPlatformRoot(dir.path() + "platform/");
    bool told = false;
    for (const std::string& line : programLog())
        told = told || line.find("Error " + std::to_string(ENAMETOOLONG) + ": the installation folder \"" + root +
                                 "\" (FDK_PLATFORM_ROOT) is 1 byte too long") != std::string::npos;
    EXPECT_TRUE(told) << "the log does not say which folder is too long";
}

} // namespace
