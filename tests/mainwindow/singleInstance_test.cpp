// One console per server, played out in one process: the running copy's reader serves take-over
// requests written to its mailslot, and a starting copy asks a running copy (the test) to give way.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <set>
#include <thread>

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

class SingleInstance : public consoleTest {
  protected:
    std::string readReply(platform::mailslot* slot, uint32_t waitMs = uint32_t(fdktest::arrival.count())) {
        char buffer[128] = {};
        int n = platform::mailslotRead(slot, buffer, sizeof buffer, waitMs);
        return n < 0 ? "<nothing>" : std::string(buffer, size_t(n));
    }
};

TEST_F(SingleInstance, RunningCopyRefusesOrGivesWay) {
    start();
    platform::mailslot* reply = platform::mailslotCreate("FDK_77", 128);
    ASSERT_NE(nullptr, reply);
    // Cancel: the refusal goes back to the asking copy's reply mailslot.
    desk.queueAnswer(platform::IDCANCEL);
    ASSERT_TRUE(platform::mailslotWrite(instanceMailslotName, "77", 2));
    EXPECT_EQ("kill", readReply(reply));
    ASSERT_EQ(std::vector<std::string>{kRequestText}, boxTexts());
    EXPECT_EQ(nullptr, desk.boxes()[0].owner);
    // A request that is no reply id names no mailslot of ours: it is ignored.
    ASSERT_TRUE(platform::mailslotWrite(instanceMailslotName, "../x", 4));
    // OK: the copy gives way at once, asking nothing about unsaved changes.
    mainState.configModified = 1;
    desk.queueAnswer(platform::IDOK);
    ASSERT_TRUE(platform::mailslotWrite(instanceMailslotName, "77", 2));
    ASSERT_TRUE(fdktest::waitUntil([] { return platform::programEnding(); }));
    EXPECT_EQ(takenOverExitCode, runProgram());
    EXPECT_EQ(2u, desk.boxes().size());
    EXPECT_EQ(nullptr, instanceMailslot.load());
    EXPECT_FALSE(platform::mailslotWrite(instanceMailslotName, "77", 2));
    EXPECT_EQ("<nothing>", readReply(reply, 100));
    platform::mailslotClose(reply);
    mainState.configModified = 0;
}

TEST_F(SingleInstance, RunningCopyGivesWayAfterThirtySecondsWithoutAnswer) {
    platform::VirtualClockScope clock;
    start();
    desk.queueAnswer(platform::scriptedDesktop::HOLD);
    // Time stands still until the question is on the screen, however late its thread shows it: the
    // 30 s are counted from a question the user could answer.
    clock->setWaitGrace(std::chrono::hours(1));
    uint32_t asked = platform::tickCount();
    ASSERT_TRUE(platform::mailslotWrite(instanceMailslotName, "12", 2));
    auto box = desk.waitForHeldBox(fdktest::arrival);
    ASSERT_NE(nullptr, box);
    EXPECT_FALSE(box->answered());
    clock->setWaitGrace(std::chrono::milliseconds(20));
    ASSERT_TRUE(fdktest::waitUntil([] { return platform::programEnding(); }));
    EXPECT_EQ(takenOverExitCode, runProgram());
    EXPECT_GE(platform::tickCount() - asked, 30000u);
    // The question was closed as the console ended: no thread of it is left waiting for an answer.
    EXPECT_TRUE(box->answered());
}

// A console that ends while a take-over question is open, by its window or by an end signal, ends its
// question and its reader with it and leaves the installation to the asking copy: no refusal, the name
// free, and the status of a copy that gave way.
class EndDuringQuestion : public SingleInstance {
  protected:
    void endWhileAsked(const std::function<int()>& end) {
        start();
        desk.queueAnswer(platform::scriptedDesktop::HOLD);
        platform::mailslot* reply = platform::mailslotCreate("FDK_78", 128);
        ASSERT_NE(nullptr, reply);
        ASSERT_TRUE(platform::mailslotWrite(instanceMailslotName, "78", 2));
        auto box = desk.waitForHeldBox(fdktest::arrival);
        ASSERT_NE(nullptr, box);
        EXPECT_EQ(takenOverExitCode, end());
        EXPECT_TRUE(box->answered());
        EXPECT_EQ(nullptr, instanceMailslot.load());
        EXPECT_FALSE(platform::mailslotWrite(instanceMailslotName, "78", 2));
        EXPECT_EQ("<nothing>", readReply(reply, 100)); // no refusal for a console that has gone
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

// A copy that gives way frees what a starting copy takes (the log pipe's name, the announcements' port)
// before the instance mailslot: the asking copy, which looks for the mailslot, finds them free as soon as
// it has the mailslot, however slowly the rest of the end goes.
TEST_F(SingleInstance, ACopyThatGivesWayFreesWhatAStartingCopyTakesBeforeTheMailslot) {
    start();
    desk.queueAnswer(platform::IDOK);
    std::atomic<bool> tookMailslot{false};
    bool pipeFree = false, portFree = false;
    std::thread asking([&] {
        platform::mailslot* slot = nullptr;
        if (!fdktest::waitUntil([&] { return (slot = platform::mailslotCreate(instanceMailslotName, 128)); },
                                fdktest::programStart))
            return;
        tookMailslot = true;
        int lock = platform::takeNameLock(pipeSocketPath(logPipeName));
        pipeFree = lock >= 0;
        if (pipeFree) platform::releaseNameLock(pipeSocketPath(logPipeName), lock);
        int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(terminalPort);
        portFree = bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(udp);
        platform::mailslotClose(slot);
    });
    ASSERT_TRUE(platform::mailslotWrite(instanceMailslotName, "32", 2));
    ASSERT_TRUE(fdktest::waitUntil([] { return platform::programEnding(); }));
    EXPECT_EQ(takenOverExitCode, runProgram());
    asking.join();
    ASSERT_TRUE(tookMailslot);
    EXPECT_TRUE(pipeFree) << "the log pipe's name was still held when the mailslot was freed";
    EXPECT_TRUE(portFree) << "the announcements' port was still held when the mailslot was freed";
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
        EXPECT_FALSE(id.empty());
        EXPECT_LE(std::stoi(id), 2047);
        platform::mailslotClose(running);
        running = nullptr;
    });
    EXPECT_TRUE(instance_askTakeOver());
    EXPECT_NE(nullptr, instanceMailslot.load());
    EXPECT_EQ(std::vector<std::string>{kAskText}, boxTexts());
}

// The copy it took over from lets go of the log pipe's name only 2 s after the mailslot (a copy that is
// slow to end, or an older one that frees the mailslot first): the copy that took over waits for the
// name, starts whole, and a boot service connects to its Listener.
TEST_F(SecondCopy, ANameStillHeldAfterTheTakeOverIsWaitedFor) {
    std::string pipe = pipeSocketPath(logPipeName);
    int held = platform::takeNameLock(pipe);
    ASSERT_GE(held, 0);
    desk.queueAnswer(platform::IDYES);
    peer = std::thread([&, this] {
        request();
        platform::mailslotClose(running);
        running = nullptr;
        std::this_thread::sleep_for(std::chrono::seconds(2)); // the name held on past the hand-over
        platform::releaseNameLock(pipe, held);
    });
    ASSERT_EQ(-1, startProgram(platform::SW_SHOWNORMAL));
    fdktest::toolProcess service("fdk_boot_service", {"--service", "TFTP", "--connect", "--count", "0"},
                                 {{"FDK_PLATFORM_ROOT", dir.path() + "platform/"}});
    EXPECT_TRUE(pumpUntil([&] {
        std::vector<std::string> said = service.lines();
        return std::find(said.begin(), said.end(), "connected") != said.end();
    }, fdktest::programStart)) << "no Listener took the service's connection";
    EXPECT_EQ(std::vector<std::string>{kAskText}, boxTexts()); // and no "Умер поток Listener."
    EXPECT_EQ(0, closeAndRun());
}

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
    ASSERT_TRUE(platform::mailslotWrite(instanceMailslotName, "31", 2));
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
}

// The take-over request meets a running copy whose mailslot takes nothing, its queue full: the asking
// copy says it cannot start at once. A send's wait for room is made an hour long here, and a request
// still waiting after the test's bound is cut short by the program's end, which fails the test.
TEST_F(SingleInstance, ARequestToAFullMailslotFailsAtOnce) {
    fdktest::variableScope sendWait("FDK_TEST_MAILSLOT_SEND_WAIT_MS", "3600000");
    platform::mailslot* full = fdktest::fullMailslot(instanceMailslotName);
    ASSERT_NE(nullptr, full);
    desk.queueAnswers({platform::IDYES, platform::IDOK});
    fdktest::watchdog bound(fdktest::arrival, [] { platform::endProgram(); });
    bool tookOver = instance_askTakeOver();
    bound.finish();
    EXPECT_FALSE(bound.fired()) << "the request waited for room in the queue";
    EXPECT_FALSE(tookOver);
    EXPECT_EQ((std::vector<std::string>{kAskText, "Ошибка: Невозможно запустить конфигуратор."}), boxTexts());
    EXPECT_EQ(nullptr, instanceMailslot.load());
    platform::mailslotClose(full);
}

} // namespace
