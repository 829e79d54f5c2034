#include "programEnd.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

#include "mailslot.h"
#include "namedPipe.h"
#include "platformRoot.h"
#include "testsupport.h"
#include "window.h"
#include "workerThreads.h"
#include "waitUntil.h"

using namespace platform;

namespace {

// Far longer than any test waits for anything: only the end can have cut such a wait.
constexpr uint32_t forever = 3600000;

class ProgramEndWaits : public ::testing::Test {
  protected:
    fdktest::TempDir dir;
    platformRootScope root{dir.path()};
    void SetUp() override { resetProgramEnd(); }
    void TearDown() override { resetProgramEnd(); }
};

struct endedWait {
    const char* what;
    // Makes what the wait needs and returns the wait itself, which returns whether it was cut short
    // quietly (its own way of saying so); `cleanUp` undoes what was made.
    std::function<std::function<bool()>(const std::string& root, std::function<void()>& cleanUp)> make;
};

} // namespace

// Every kind of wait the program makes gives up once the end comes, whatever it waits for, and says that
// it was cut short, not that what it waited for failed.
TEST_F(ProgramEndWaits, CutsEveryKindOfWaitShort) {
    const endedWait waits[] = {
        {"a mailslot read (a lease reply)",
         [](const std::string&, std::function<void()>& cleanUp) -> std::function<bool()> {
             mailslot* slot = mailslotCreate("NVDHCPReceiver_1", 128);
             cleanUp = [slot] { mailslotClose(slot); };
             return [slot] {
                 char buffer[128];
                 return mailslotRead(slot, buffer, sizeof buffer, forever) < 0 && errno == ECANCELED;
             };
         }},
        {"a mailslot read for ever whose run-time folder has gone",
         [](const std::string& root, std::function<void()>& cleanUp) -> std::function<bool()> {
             mailslot* slot = mailslotCreate("FDKInstance", 128);
             // As a cleaner of old folders may: the name no longer reaches the reader.
             EXPECT_EQ(rename((root + "run").c_str(), (root + "gone").c_str()), 0);
             cleanUp = [slot] { mailslotClose(slot); };
             return [slot] {
                 char buffer[128];
                 return mailslotRead(slot, buffer, sizeof buffer, INFINITE_WAIT) < 0 && errno == ECANCELED;
             };
         }},
        {"a mailslot send waiting for room",
         [](const std::string&, std::function<void()>& cleanUp) -> std::function<bool()> {
             mailslot* slot = fdktest::fullMailslot("NVFTPLogging");
             mailslotWriter* w = mailslotOpen("NVFTPLogging");
             cleanUp = [slot, w] {
                 mailslotCloseWriter(w);
                 mailslotClose(slot);
             };
             return [w] { return !mailslotSend(w, "8", 1, forever) && errno == ECANCELED; };
         }},
        {"a poll of a descriptor that never becomes readable",
         [](const std::string&, std::function<void()>& cleanUp) -> std::function<bool()> {
             auto fds = std::make_shared<std::array<int, 2>>();
             EXPECT_EQ(pipe(fds->data()), 0);
             cleanUp = [fds] {
                 close((*fds)[0]);
                 close((*fds)[1]);
             };
             return [fds] {
                 pollfd p{(*fds)[0], POLLIN, 0};
                 return pollUntilEnd(&p, 1, INFINITE_WAIT) < 0 && errno == ECANCELED;
             };
         }},
        {"a pipe's client waiting for its server to close",
         [](const std::string&, std::function<void()>& cleanUp) -> std::function<bool()> {
             pipeInstance* instance = pipeCreateInstance("NORVEX_CONFIGURATOR", 1);
             pipeClient* client = pipeOpen("NORVEX_CONFIGURATOR", 1000);
             EXPECT_TRUE(client && pipeConnect(instance));
             cleanUp = [instance, client] {
                 pipeClientClose(client);
                 pipeClose(instance);
             };
             return [client] { return !pipeServerClosed(client, forever) && programEnding(); };
         }},
        {"a pause on the platform clock",
         [](const std::string&, std::function<void()>&) -> std::function<bool()> { return [] { return !pauseUntilEnd(forever); }; }},
        {"a thread of a group that ends with the program, waiting for a descriptor",
         [](const std::string&, std::function<void()>& cleanUp) -> std::function<bool()> {
             auto group = std::make_shared<workerThreads>(workerThreads::withProgram);
             auto fds = std::make_shared<std::array<int, 2>>();
             EXPECT_EQ(pipe(fds->data()), 0);
             cleanUp = [fds] {
                 close((*fds)[0]);
                 close((*fds)[1]);
             };
             return [group, fds] { return !group->waitReadable((*fds)[0]) && group->stopping(); };
         }},
        {"a thread of a group that ends with the program, pausing",
         [](const std::string&, std::function<void()>&) -> std::function<bool()> {
             auto group = std::make_shared<workerThreads>(workerThreads::withProgram);
             return [group] { return !group->pause(forever); };
         }},
        {"a question nobody can answer any more (a modal wait)",
         [](const std::string&, std::function<void()>&) -> std::function<bool()> {
             return [] {
                 modalWait wait(true);
                 wait.pump();
                 return wait.finished();
             };
         }},
    };
    for (const endedWait& w : waits) {
        SCOPED_TRACE(w.what);
        resetProgramEnd();
        // What the waiting thread uses is its own: a wait the end does not cut is left waiting, and the
        // row fails by its name within the test's bound instead of holding the test.
        struct waiting {
            std::function<void()> cleanUp = [] {};
            std::function<bool()> wait;
            std::atomic<int> result{-1};
            fdktest::blockingCall call;
        };
        auto row = std::make_shared<waiting>();
        row->wait = w.make(dir.path(), row->cleanUp);
        std::thread waiter([row] {
            row->call.enter();
            row->result = row->wait() ? 1 : 0;
        });
        EXPECT_TRUE(row->call.waitUntilBlocked());
        EXPECT_EQ(row->result.load(), -1) << "it waits until the end";
        endProgram();
        if (!fdktest::waitUntil([&] { return row->result.load() >= 0; })) {
            ADD_FAILURE() << w.what << ": the end did not cut the wait short";
            waiter.detach();
            continue;
        }
        waiter.join();
        EXPECT_EQ(row->result.load(), 1);
        // After the end nothing waits: the same wait returns at once.
        EXPECT_TRUE(row->wait());
        row->cleanUp();
    }
}

// The threads that serve the end itself (the end signals' own, those it joins) keep waiting through it,
// until their group is stopped; and a program started anew waits again.
TEST_F(ProgramEndWaits, LeavesTheEndsOwnWaitsAndIsResetByANewProgram) {
    workerThreads group;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::atomic<int> woken{-1};
    ASSERT_TRUE(group.start([&] { woken = group.waitReadable(fds[0]) ? 1 : 0; }));
    endProgram();
    EXPECT_FALSE(pauseUntilEnd(forever));
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_TRUE(fdktest::waitUntil([&] { return woken.load() >= 0; }));
    EXPECT_EQ(woken.load(), 1) << "the end did not cut it: what it waited for came";
    group.joinAll();
    char byte;
    ASSERT_EQ(read(fds[0], &byte, 1), 1);

    resetProgramEnd();
    EXPECT_FALSE(programEnding());
    EXPECT_TRUE(pauseUntilEnd(1));
    pollfd p{fds[0], POLLIN, 0};
    EXPECT_EQ(pollUntilEnd(&p, 1, 0), 0) << "nothing to read, and no end";
    close(fds[0]);
    close(fds[1]);
}

// A wait on a condition variable registered with onProgramEnd never misses the end, however the two meet.
TEST_F(ProgramEndWaits, WakesAConditionWaitThatLooksAtTheEnd) {
    static std::mutex lock;
    static std::condition_variable changed;
    static const bool registered = (onProgramEnd([] {
                                        { std::lock_guard<std::mutex> g(lock); }
                                        changed.notify_all();
                                    }),
                                    true);
    (void)registered;
    for (int round = 0; round < 200; ++round) {
        resetProgramEnd();
        std::thread waiter([] {
            std::unique_lock<std::mutex> g(lock);
            changed.wait(g, [] { return programEnding(); });
        });
        endProgram();
        waiter.join();
    }
}
