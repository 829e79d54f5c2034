/*
 * Exercises a named pipe layer whose names live as files in a run/pipe folder under the platform
 * root. A server creates instances up to a given count, connects each to one client, and reads
 * whole messages; clients open with a timeout in milliseconds, write messages and close. Serving a
 * name keeps it, and its queue of waiting clients, alive between instances. Each test works in a
 * temporary root set by the fixture, and one case checks that a second process cannot serve the
 * same name.
 */
#include "namedPipe.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helperProcess.h"
#include "platformRoot.h"
#include "programEnd.h"
#include "testsupport.h"
#include "waitUntil.h"

using namespace platform;

namespace {

// The files under run/pipe are named by the part after the prefix, in lower case.
const char pipeName[] = "\\\\.\\pipe\\norvex_configurator";

class NamedPipe : public ::testing::Test {
  protected:
    fdktest::TempDir dir;
    // The root scope is declared after dir so that it is built after the folder exists and undone
    // before the folder goes.
    platformRootScope root{dir.path()};

    // size is the capacity passed to pipeRead and must not exceed the 4096-byte buffer; a failure
    // comes back as text holding errno, so tests compare one string.
    static std::string readOne(pipeInstance* instance, uint32_t size = 4096) {
        char buffer[4096];
        int n = pipeRead(instance, buffer, size);
        return n < 0 ? "<error " + std::to_string(errno) + ">" : std::string(buffer, size_t(n));
    }
};

TEST_F(NamedPipe, MessagesKeepTheirBoundariesAndTheEndIsABrokenPipe) {
    pipeInstance* instance = pipeCreateInstance(pipeName, 8);
    ASSERT_NE(instance, nullptr);
    struct stat st;
    ASSERT_EQ(stat((dir.path() + "run/pipe").c_str(), &st), 0);
    // The pipe folder is private to its owner.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The bare name in capitals reaches the same instance, so the prefix is optional and case is
    // ignored.
    pipeClient* client = pipeOpen("NORVEX_CONFIGURATOR", 1000);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(pipeConnect(instance));
    EXPECT_TRUE(pipeWrite(client, "\x03\x00one", 5));
    EXPECT_TRUE(pipeWrite(client, "\x03\x00two", 5));
    EXPECT_TRUE(pipeWrite(client, std::string(3000, 'x').data(), 3000));
    // Each write stays a message of its own; the explicit length keeps the zero byte.
    EXPECT_EQ(readOne(instance), std::string("\x03\x00one", 5));
    EXPECT_EQ(readOne(instance), std::string("\x03\x00two", 5));
    // A 3000-byte message offered a 2000-byte buffer fails whole with EMSGSIZE instead of being
    // cut.
    EXPECT_EQ(readOne(instance, 2000), "<error " + std::to_string(EMSGSIZE) + ">");
    pipeClientClose(client);
    // Once the client has closed, a read reports EPIPE.
    EXPECT_EQ(readOne(instance), "<error " + std::to_string(EPIPE) + ">");
    pipeClose(instance);
    EXPECT_EQ(pipeOpen(pipeName, 100), nullptr) << "the name goes with its last instance";
}

// A server that takes nothing holds a writer only until the program's end, which ends the write at once.
TEST_F(NamedPipe, AWriteToAServerThatTakesNothingEndsWithTheProgram) {
    pipeInstance* instance = pipeCreateInstance(pipeName, 8);
    ASSERT_NE(instance, nullptr);
    pipeClient* client = pipeOpen(pipeName, 1000);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(pipeConnect(instance));
    std::string message(1000, 'x');
    // No one reads, so the pipe fills and some write blocks; the task returns only when a write
    // fails.
    auto writing = std::async(std::launch::async, [&] {
        for (;;)
            if (!pipeWrite(client, message.data(), uint32_t(message.size()))) return false;
    });
    // Ending the program must make the blocked write fail within the arrival bound.
    endProgram();
    bool ended = writing.wait_for(fdktest::arrival) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the end did not cut the write";
    pipeClose(instance); // the way out of a write that the end did not cut
    EXPECT_FALSE(writing.get());
    // The end is undone so later tests can still block and wait.
    resetProgramEnd();
    pipeClientClose(client);
}

TEST_F(NamedPipe, InstanceLimitAndWaitingClients) {
    std::vector<pipeInstance*> instances;
    std::vector<pipeClient*> clients;
    for (int i = 0; i < 2; ++i) {
        instances.push_back(pipeCreateInstance(pipeName, 2));
        ASSERT_NE(instances.back(), nullptr);
        clients.push_back(pipeOpen(pipeName, 1000));
        ASSERT_NE(clients.back(), nullptr);
        ASSERT_TRUE(pipeConnect(instances.back()));
    }
    // With the limit of 2 reached, a third instance fails with EBUSY and a 20 ms wait for a free
    // one gives up.
    EXPECT_EQ(pipeCreateInstance(pipeName, 2), nullptr);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_FALSE(pipeWaitForFreeInstance(pipeName, 2, 20));

    // A third client waits in the queue and its message waits with it.
    pipeClient* waiting = pipeOpen(pipeName, 1000);
    ASSERT_NE(waiting, nullptr);
    // The write succeeds although no instance is connected yet: the message waits queued with its
    // client.
    EXPECT_TRUE(pipeWrite(waiting, "late", 4));
    fdktest::blockingCall waitCall;
    auto freed = std::async(std::launch::async, [&] {
        waitCall.enter();
        return pipeWaitForFreeInstance(pipeName, 2, 30000);
    });
    // The waiter is known to be inside the call before the instance closes, so the close must wake
    // it.
    EXPECT_TRUE(waitCall.waitUntilBlocked());
    pipeClose(instances[0]);
    EXPECT_TRUE(freed.get());
    pipeInstance* next = pipeCreateInstance(pipeName, 2);
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(pipeConnect(next));
    // The new instance connects to the queued client and receives its earlier message.
    EXPECT_EQ(readOne(next), "late");

    // Beyond the queue, clients are refused after their wait.
    std::vector<pipeClient*> queued;
    for (int i = 0; i < 10; ++i)
        if (pipeClient* c = pipeOpen(pipeName, 50)) queued.push_back(c);
    // The queue is bounded, so some of the ten 50 ms opens time out with ETIMEDOUT.
    EXPECT_LT(queued.size(), 10u);
    EXPECT_EQ(errno, ETIMEDOUT);
    for (pipeClient* c : queued)
        pipeClientClose(c);
    for (pipeClient* c : clients)
        pipeClientClose(c);
    pipeClientClose(waiting);
    pipeClose(instances[1]);
    pipeClose(next);
}

TEST_F(NamedPipe, AServedNameKeepsItsQueuedClientsWithNoInstanceLeft) {
    // Serving holds the name independently of any instance, with a limit of 1.
    ASSERT_TRUE(pipeServe(pipeName, 1));
    pipeInstance* busy = pipeCreateInstance(pipeName, 1);
    ASSERT_NE(busy, nullptr);
    pipeClient* served = pipeOpen(pipeName, 1000);
    ASSERT_NE(served, nullptr);
    ASSERT_TRUE(pipeConnect(busy));
    pipeClient* waiting = pipeOpen(pipeName, 1000);
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(pipeWrite(waiting, "late", 4));

    // The only instance closes before the server makes the next: the queued client stays, and the
    // name still takes clients.
    pipeClose(busy);
    pipeClientClose(served);
    // Within 100 ms the queued client must not be told the server closed, although no instance
    // exists now.
    ASSERT_FALSE(pipeServerClosed(waiting, 100)) << "the queued client was dropped";
    EXPECT_TRUE(fdktest::fileExists(dir.path() + "run/pipe/norvex_configurator"));
    pipeInstance* next = pipeCreateInstance(pipeName, 1);
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(pipeConnect(next));
    EXPECT_EQ(readOne(next), "late");
    pipeClientClose(waiting);
    pipeClose(next);
    pipeClient* later = pipeOpen(pipeName, 1000);
    EXPECT_NE(later, nullptr) << "refused with no instance left: " << errno;

    // Let go, the name goes at once when no instance is left, and its queue with it.
    pipeStopServing(pipeName);
    EXPECT_TRUE(pipeServerClosed(later, 1000));
    pipeClientClose(later);
    EXPECT_EQ(pipeOpen(pipeName, 100), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(fdktest::fileExists(dir.path() + "run/pipe/norvex_configurator.lock"));

    // With an instance left, it goes with that instance.
    ASSERT_TRUE(pipeServe(pipeName, 1));
    pipeInstance* last = pipeCreateInstance(pipeName, 1);
    ASSERT_NE(last, nullptr);
    // With an instance left, the name stays open to clients until that instance closes.
    pipeStopServing(pipeName);
    pipeClient* client = pipeOpen(pipeName, 1000);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(pipeConnect(last));
    pipeClientClose(client);
    pipeClose(last);
    EXPECT_EQ(pipeOpen(pipeName, 100), nullptr) << "the name goes with its last instance";
}

TEST_F(NamedPipe, CancelWakesAWaitingConnectAndRead) {
    pipeInstance* instance = pipeCreateInstance(pipeName, 8);
    ASSERT_NE(instance, nullptr);
    fdktest::blockingCall connectCall;
    auto connecting = std::async(std::launch::async, [&] {
        connectCall.enter();
        return pipeConnect(instance);
    });
    EXPECT_TRUE(connectCall.waitUntilBlocked());
    // Cancelling wakes the blocked connect with failure, and later reads fail with EBADF.
    pipeCancel(instance);
    EXPECT_FALSE(connecting.get());
    EXPECT_EQ(readOne(instance), "<error " + std::to_string(EBADF) + ">");
    pipeClose(instance);

    instance = pipeCreateInstance(pipeName, 8);
    pipeClient* client = pipeOpen(pipeName, 1000);
    ASSERT_TRUE(pipeConnect(instance));
    fdktest::blockingCall readCall;
    auto reading = std::async(std::launch::async, [&] {
        readCall.enter();
        return readOne(instance);
    });
    EXPECT_TRUE(readCall.waitUntilBlocked());
    // A cancel also wakes a read already blocked, with EBADF.
    pipeCancel(instance);
    EXPECT_EQ(reading.get(), "<error " + std::to_string(EBADF) + ">");
    pipeClose(instance);
    // Once the instance is closed, the client's write fails.
    EXPECT_FALSE(pipeWrite(client, "x", 1));
    pipeClientClose(client);
}

TEST_F(NamedPipe, OneServerAtATime) {
    pipeInstance* instance = pipeCreateInstance(pipeName, 8);
    ASSERT_NE(instance, nullptr);
    // Another process (this test program afresh) tries to serve the name too.
    pid_t child = fdktest::startHelper("secondPipeServer", {{"FDK_PLATFORM_ROOT", dir.path()}});
    ASSERT_GT(child, 0);
    int status = -1;
    waitpid(child, &status, 0);
    // Exit status 0 means the name was refused both ways; 1 to 4 tell which step went otherwise.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    pipeClose(instance);

    // A slash in the name fails with EINVAL, and opening a name nobody serves fails.
    EXPECT_EQ(pipeCreateInstance("bad/name", 8), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(pipeOpen("nobody", 10), nullptr);
}

// The second server of OneServerAtATime, a process of its own: 0 when the name is refused to it both
// ways.
FDK_TEST_HELPER(secondPipeServer) {
    // errno is cleared so that a stale EADDRINUSE cannot pass the check.
    errno = 0;
    if (pipeInstance* served = pipeCreateInstance(pipeName, 8)) {
        pipeClose(served);
        return 1;
    }
    if (errno != EADDRINUSE) return 2;
    errno = 0;
    if (pipeServe(pipeName, 8)) {
        pipeStopServing(pipeName);
        return 3;
    }
    return errno == EADDRINUSE ? 0 : 4;
}

} // namespace
