// A group of worker threads: asked to stop, its threads are woken from their descriptors; waiting for
// them serves what they send to the waiting thread meanwhile; and the group starts threads again after.
#include "waitUntil.h"
#include "windowTestSupport.h"
#include "workerThreads.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace {

using namespace wintest;

TEST_F(WindowTest, WaitingForWorkersServesWhatTheySendToTheWaitingThread) {
    recorder r;
    HWND h = makeWindow(r);
    r.on = [](HWND, UINT message, WPARAM w, LPARAM, LRESULT& res) {
        if (message != WM_APP + 1) return false;
        res = LRESULT(w + 1);
        return true;
    };
    workerThreads group;
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(group.start([&, i] { answered += sendMessage(h, WM_APP + 1, WPARAM(i), 0) == i + 1; }));
    group.joinAll(); // nothing else pumps this thread's messages
    EXPECT_EQ(4, answered.load());
    EXPECT_EQ(4u, r.messages(WM_APP + 1).size());
    EXPECT_EQ(0, group.running());
}

TEST_F(WindowTest, AStopWakesWorkersWaitingForTheirDescriptors) {
    workerThreads group;
    // Both workers wake for one byte: the one that loses must find the pipe empty, not block in its
    // read, as the program's own readers do not.
    int p[2];
    ASSERT_EQ(0, pipe2(p, O_NONBLOCK));
    std::atomic<int> read{0}, stopped{0};
    auto reader = [&] {
        char c;
        while (group.waitReadable(p[0]))
            if (::read(p[0], &c, 1) == 1) ++read;
        ++stopped;
    };
    ASSERT_TRUE(group.start(reader));
    ASSERT_TRUE(group.start(reader));
    ASSERT_EQ(1, write(p[1], "x", 1));
    EXPECT_TRUE(fdktest::waitUntil([&] { return read == 1; }));
    EXPECT_EQ(2, group.running());
    EXPECT_FALSE(group.stopping());
    group.requestStop();
    group.joinAll();
    EXPECT_EQ(2, stopped.load());
    EXPECT_EQ(1, read.load());

    // Afterwards the group runs threads as before, and what a thread held is let go when it ends.
    EXPECT_FALSE(group.stopping());
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    ASSERT_TRUE(group.start([held, &group, &p] {
        char c;
        if (group.waitReadable(p[0]) && ::read(p[0], &c, 1) == 1) ++*held;
    }));
    held.reset();
    ASSERT_EQ(1, write(p[1], "y", 1));
    fdktest::waitUntil([&] { return group.running() == 0; });
    EXPECT_TRUE(watch.expired()) << "a thread that no longer runs holds nothing";
    group.joinAll();
    close(p[0]);
    close(p[1]);
}

} // namespace
