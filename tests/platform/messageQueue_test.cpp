// The message queues: posted and sent messages across threads, quits, nested loops, timers, queued
// tasks and window-level user input.
#include "waitUntil.h"
#include "windowTestSupport.h"

#include <atomic>
#include <chrono>

using namespace wintest;

TEST_F(WindowTest, PostedMessagesArriveInOrderBeforeTheQuit) {
    recorder r;
    HWND h = makeWindow(r);
    for (WPARAM i = 0; i < 5; ++i)
        ASSERT_TRUE(postMessage(h, WM_APP + 2, i, 0));
    postQuitMessage(7);
    postMessage(h, WM_APP + 3, 0, 0); // posted after the quit, still ahead of it
    EXPECT_EQ(runMessageLoop(), 7);
    auto got = r.messages();
    std::vector<seen> expected;
    for (WPARAM i = 0; i < 5; ++i)
        expected.push_back(seen{WM_APP + 2, i, 0});
    expected.push_back(seen{WM_APP + 3, 0, 0});
    EXPECT_EQ(std::vector<seen>(got.begin() + 1, got.end()), expected);

    // A record posted to a log window that does not exist stays with its sender.
    for (HWND stale : {HWND(nullptr), reinterpret_cast<HWND>(uintptr_t(0x7777777))}) {
        EXPECT_FALSE(postMessage(stale, WM_APP + 1, 0, 0));
        EXPECT_EQ(lastError(), ERROR_INVALID_WINDOW_HANDLE);
    }
}

TEST_F(WindowTest, ADestroyedWindowTakesItsPostedMessagesAlong) {
    recorder r, other;
    HWND h = makeWindow(r);
    HWND kept = makeWindow(other, u"kept");
    postMessage(h, WM_APP + 1, 0, 0);
    postMessage(kept, WM_APP + 2, 0, 0);
    r.on = [&](HWND self, UINT m, WPARAM, LPARAM, LRESULT&) {
        if (m == WM_DESTROY) postMessage(self, WM_APP + 3, 0, 0); // posted while it goes
        return false;
    };
    ASSERT_TRUE(destroyWindow(h));
    msg m;
    ASSERT_TRUE(peekMessage(m));
    EXPECT_EQ(m.hwnd, kept);
    EXPECT_EQ(m.message, WM_APP + 2);
    EXPECT_FALSE(peekMessage(m));
}

TEST_F(WindowTest, PostsFromManyThreadsKeepEachSendersOrder) {
    recorder r;
    HWND h = makeWindow(r);
    std::vector<std::thread> senders;
    for (WPARAM s = 0; s < 4; ++s)
        senders.emplace_back([=] {
            for (LPARAM i = 0; i < 200; ++i)
                postMessage(h, WM_APP + 1, s, i);
        });
    for (auto& t : senders)
        t.join();
    postQuitMessage(0);
    runMessageLoop();
    std::vector<LPARAM> next(4, 0);
    for (auto& s : r.messages(WM_APP + 1))
        EXPECT_EQ(s.lParam, next[s.wParam]++);
    EXPECT_EQ(next, (std::vector<LPARAM>{200, 200, 200, 200}));
}

TEST_F(WindowTest, QuitCodesEndTheLoopThatGetsThem) {
    struct {
        int code;
    } cases[] = {{0}, {1}, {3}, {-1}};
    for (auto& t : cases) {
        recorder r;
        r.on = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT&) {
            if (m == WM_DESTROY) postQuitMessage(t.code);
            return false;
        };
        HWND h = makeWindow(r);
        postMessage(h, WM_CLOSE, 0, 0); // the default procedure destroys the window
        EXPECT_EQ(runMessageLoop(), t.code);
        EXPECT_FALSE(isWindow(h));
    }
}

TEST_F(WindowTest, CrossThreadSendBlocksUntilTheOwnerRanIt) {
    recorder r;
    std::atomic<std::thread::id> ranOn;
    r.on = [&](HWND, UINT m, WPARAM w, LPARAM, LRESULT& res) {
        if (m != WM_APP + 11) return false;
        ranOn = std::this_thread::get_id();
        res = LRESULT(w * 2);
        return true;
    };
    uiThread ui(r);
    EXPECT_EQ(sendMessage(ui.hwnd, WM_APP + 11, 21, 0), 42);
    EXPECT_NE(ranOn.load(), std::this_thread::get_id());
    EXPECT_EQ(r.messages(WM_APP + 11).size(), 1u);
}

TEST_F(WindowTest, BlockedSenderServesMessagesSentBackToIt) {
    recorder mine, theirs;
    HWND me = makeWindow(mine, u"me");
    theirs.on = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT& res) {
        if (m != WM_APP + 11) return false;
        res = sendMessage(me, WM_APP + 10, 0, 0) + 1; // back to the thread that is waiting on us
        return true;
    };
    mine.on = [](HWND, UINT m, WPARAM, LPARAM, LRESULT& res) {
        if (m != WM_APP + 10) return false;
        res = 41;
        return true;
    };
    uiThread ui(theirs);
    LRESULT result = 0;
    ASSERT_TRUE(sendMessageTimeout(ui.hwnd, WM_APP + 11, 0, 0, 10000, result));
    EXPECT_EQ(result, 42);
}

TEST_F(WindowTest, SendToAWindowWhoseThreadEndedReturnsAtOnce) {
    recorder r;
    HWND h;
    std::thread([&] { h = makeWindow(r); }).join();
    EXPECT_FALSE(isWindow(h)); // windows go with their thread
    LRESULT result = 5;
    EXPECT_FALSE(sendMessageTimeout(h, WM_APP, 0, 0, 10000, result));
    EXPECT_EQ(result, 0);
}

// A worker sends to the UI thread while the UI thread sits in a nested loop: the send must be served
// there, and the worker must get its answer before the nested loop ends.
TEST_F(WindowTest, SendIsServedInsideAModalLoop) {
    recorder r;
    HWND h = makeWindow(r);
    std::atomic<LRESULT> answer{0};
    r.on = [](HWND, UINT m, WPARAM, LPARAM, LRESULT& res) {
        if (m != WM_APP + 11) return false;
        res = 11;
        return true;
    };
    modalWait dialog;
    std::thread worker([&] {
        LRESULT res = 0;
        EXPECT_TRUE(sendMessageTimeout(h, WM_APP + 11, 0, 0, 10000, res));
        answer = res;
        dialog.finish(); // closes the "dialog" only after the answer came
    });
    dialog.pump();
    worker.join();
    EXPECT_EQ(answer.load(), 11);
    EXPECT_EQ(r.messages(WM_APP + 11).size(), 1u);
}

TEST_F(WindowTest, SendIsServedWhileAMessageBoxIsOpen) {
    recorder r;
    HWND h = makeWindow(r, u"Norvex Center", nullptr, WS_OVERLAPPEDWINDOW);
    r.on = [](HWND, UINT m, WPARAM, LPARAM, LRESULT& res) {
        if (m != WM_APP + 11) return false;
        res = 1;
        return true;
    };
    desk.queueAnswer(scriptedDesktop::HOLD);
    std::thread worker([&] {
        auto box = desk.waitForHeldBox(fdktest::arrival);
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(isWindowEnabled(h)); // the box disables its owner
        LRESULT res = 0;
        EXPECT_TRUE(sendMessageTimeout(h, WM_APP + 11, 0, 0, 10000, res));
        EXPECT_EQ(res, 1);
        box->answer(IDYES);
    });
    int result = messageBox(h, u"Сохранить изменения?", u"Внимание", MB_YESNOCANCEL);
    worker.join();
    EXPECT_EQ(result, IDYES);
    EXPECT_TRUE(isWindowEnabled(h));
    EXPECT_EQ(r.messages(WM_APP + 11).size(), 1u);
}

TEST_F(WindowTest, QuitInsideANestedLoopIsPostedAgainAfterIt) {
    recorder r;
    HWND h = makeWindow(r);
    modalWait wait;
    r.on = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT&) {
        if (m == WM_APP) {
            postQuitMessage(9);
            postMessage(h, WM_APP + 1, 0, 0);
        }
        if (m == WM_APP + 1) wait.finish();
        return false;
    };
    postMessage(h, WM_APP, 0, 0);
    wait.pump();
    EXPECT_EQ(r.messages(WM_APP + 1).size(), 1u);
    EXPECT_EQ(runMessageLoop(), 9);
}

TEST_F(WindowTest, TimersFireInOrderOnVirtualTime) {
    VirtualClockScope vc;
    vc->setWaitGrace(std::chrono::milliseconds(0)); // nobody else will post
    recorder r;
    HWND h = makeWindow(r);
    uint32_t start = tickCount();
    std::vector<std::pair<UINT_PTR, uint32_t>> fired;
    r.on = [&](HWND hw, UINT m, WPARAM w, LPARAM, LRESULT&) {
        if (m == WM_TIMER) {
            fired.emplace_back(w, tickCount() - start);
            if (w == 11) destroyWindow(hw);
        }
        if (m == WM_DESTROY) postQuitMessage(0);
        return false;
    };
    // Ten minutes of timers run in as long as anything takes to come, however loaded the machine.
    setTimer(h, 13, 3600000);
    setTimer(h, 11, 600000);
    setTimer(h, 7, 5000);
    setTimer(h, 1, 1000);
    auto realStart = std::chrono::steady_clock::now();
    runMessageLoop();
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, fdktest::arrival);

    // Timers due at the same time fire in the order they were set.
    std::vector<std::pair<UINT_PTR, uint32_t>> expected;
    for (uint32_t t = 1000; t < 600000; t += 1000) {
        if (t % 5000 == 0) expected.emplace_back(7, t);
        expected.emplace_back(1, t);
    }
    expected.emplace_back(11, 600000);
    EXPECT_EQ(fired, expected);
}

TEST_F(WindowTest, TimersCanBeReplacedAndKilled) {
    VirtualClockScope vc;
    recorder r;
    HWND h = makeWindow(r);
    setTimer(h, 1, 1000);
    setTimer(h, 1, 31000); // same id: replaced
    setTimer(h, 2, 500);
    EXPECT_TRUE(killTimer(h, 2));
    EXPECT_FALSE(killTimer(h, 2));
    uint32_t start = tickCount();
    msg m;
    ASSERT_TRUE(getMessage(m));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(tickCount() - start, 31000u);
}

TEST_F(WindowTest, TimerWaitsNoticeASendFromAnotherThread) {
    VirtualClockScope vc;
    vc->setWaitGrace(std::chrono::seconds(30)); // time would only jump after a long real wait
    recorder r;
    HWND h = makeWindow(r);
    setTimer(h, 1, 60000);
    std::thread worker([&] { sendMessage(h, WM_APP + 11, 0, 0); });
    modalWait wait;
    r.on = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT&) {
        if (m == WM_APP + 11) wait.finish();
        return false;
    };
    uint32_t start = tickCount();
    wait.pump();
    worker.join();
    EXPECT_EQ(tickCount(), start); // served without waiting out the timer
    EXPECT_TRUE(r.messages(WM_TIMER).empty());
}

TEST_F(WindowTest, UserCloseAndMoveGoThroughTheOwnerThreadAndRespectDisabledWindows) {
    recorder r;
    HWND h = makeWindow(r, u"t", nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU);
    // Disabled (as under a modal dialog) or hidden windows take no input.
    for (bool hidden : {false, true}) {
        showWindow(h, hidden ? SW_HIDE : SW_SHOW);
        enableWindow(h, hidden);
        EXPECT_TRUE(userCloseWindow(h));
        EXPECT_TRUE(userMoveWindow(h, 5, 6, 700, 500));
        msg m;
        while (peekMessage(m))
            dispatchMessage(m);
        EXPECT_TRUE(isWindow(h));
        EXPECT_TRUE(r.messages(WM_CLOSE).empty());
        rect rc;
        getWindowRect(h, rc);
        EXPECT_EQ(rc, (rect{100, 100, 400, 300}));
    }

    showWindow(h, SW_SHOW);
    enableWindow(h, true);
    msg m;
    rect rc;
    EXPECT_TRUE(userMoveWindow(h, 5, 6, 700, 500));
    while (peekMessage(m))
        dispatchMessage(m);
    getWindowRect(h, rc);
    EXPECT_EQ(rc, (rect{5, 6, 705, 506}));
    EXPECT_EQ(r.messages(WM_MOVE), (std::vector<seen>{{WM_MOVE, 0, LPARAM(5 | (6 << 16))}}));
    EXPECT_EQ(r.messages(WM_SIZE), (std::vector<seen>{{WM_SIZE, 0, LPARAM(700 | (500 << 16))}}));

    EXPECT_TRUE(userCloseWindow(h));
    while (peekMessage(m))
        dispatchMessage(m);
    EXPECT_EQ(r.messages(WM_CLOSE).size(), 1u);
    EXPECT_FALSE(isWindow(h));

    recorder noBox;
    HWND plain = makeWindow(noBox, u"no close box", nullptr, WS_POPUP | WS_CAPTION);
    EXPECT_FALSE(userCloseWindow(plain));
}

// A dialog's modal loop pumps while its handle variable names a window. Closed from another thread,
// the dialog clears the variable inside the queued close; the loop must get control back to see it.
TEST_F(WindowTest, AQueuedTaskReturnsToTheLoopThatRanIt) {
    std::atomic<HWND> dialog{nullptr};
    std::atomic<bool> loopEnded{false};
    std::atomic<uint32_t> threadId{0};
    std::promise<void> ready;
    std::thread ui([&] {
        recorder r;
        r.on = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT&) {
            if (m == WM_DESTROY) dialog = nullptr;
            return false;
        };
        HWND h = makeWindow(r, u"dialog", nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU);
        showWindow(h, SW_SHOW);
        dialog = h;
        threadId = currentThreadId();
        ready.set_value();
        msg m;
        while (dialog && isWindow(dialog) && getMessage(m)) {
            translateMessage(m);
            dispatchMessage(m);
        }
        loopEnded = true;
    });
    ready.get_future().wait();
    ASSERT_TRUE(userCloseWindow(dialog));
    EXPECT_TRUE(fdktest::waitUntil([&] { return loopEnded.load(); }));
    EXPECT_EQ(dialog, nullptr);
    if (!loopEnded) postThreadMessage(threadId, WM_QUIT, 0, 0);
    ui.join();
}

// Another thread's work on a window's thread: it runs there between messages and the caller waits for
// it, serving what is sent to the caller meanwhile; a task that opens a modal loop hands control back
// once that loop pumps, so a caller never waits for a person to answer a box.
TEST_F(WindowTest, CallOnWindowThreadRunsThereAndWaits) {
    recorder r, mine;
    uiThread ui(r);
    HWND own = makeWindow(mine, u"caller's own");
    std::thread::id ranOn;
    EXPECT_TRUE(callOnWindowThread(ui.hwnd, [&] {
        ranOn = std::this_thread::get_id();
        sendMessage(own, WM_APP + 5, 0, 0);
    }));
    EXPECT_NE(ranOn, std::thread::id());
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(mine.messages(WM_APP + 5).size(), 1u);
    EXPECT_FALSE(r.messages(WM_NULL).empty()); // the loop got control back after the task

    desk.queueAnswer(scriptedDesktop::HOLD);
    auto answer = std::make_shared<std::atomic<int>>(0);
    bool runsOn = false;
    EXPECT_TRUE(callOnWindowThread(
        ui.hwnd, [&, answer] { *answer = messageBox(ui.hwnd, u"Продолжить?", u"Norvex", MB_YESNO); },
        &runsOn));
    EXPECT_TRUE(runsOn);
    auto box = desk.waitForHeldBox(fdktest::arrival);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(*answer, 0);
    box->answer(IDYES);
    runsOn = true;
    EXPECT_TRUE(callOnWindowThread(
        ui.hwnd, [] {}, &runsOn)); // runs once the box is gone
    EXPECT_FALSE(runsOn);
    EXPECT_EQ(*answer, IDYES);

    // On the window's own thread it runs at once; a window that is gone runs nothing.
    bool here = false;
    EXPECT_TRUE(callOnWindowThread(own, [&] { here = true; }));
    EXPECT_TRUE(here);
    HWND gone = ui.hwnd;
    ui.stop();
    EXPECT_FALSE(callOnWindowThread(gone, [&] { here = false; }));
    EXPECT_TRUE(here);
}

// A procedure that replies lets its sender go on at once; what it returns afterwards is not seen. Only
// a message sent from another thread can be replied to, and only once.
TEST_F(WindowTest, AReplyLetsTheSenderGoOnBeforeTheProcedureReturns) {
    recorder r;
    HWND h = makeWindow(r);
    std::mutex m;
    std::condition_variable changed;
    bool senderWentOn = false;
    bool repliedTwice = true, sawSender = false;
    r.on = [&](HWND, UINT message, WPARAM, LPARAM, LRESULT& res) {
        if (message != WM_APP + 3) return false;
        EXPECT_TRUE(replyMessage(7));
        repliedTwice = replyMessage(8);
        std::unique_lock<std::mutex> lock(m);
        sawSender = changed.wait_for(lock, std::chrono::seconds(30), [&] { return senderWentOn; });
        res = 9;
        return true;
    };
    std::atomic<LRESULT> result{0};
    modalWait sent;
    std::thread sender([&] {
        result = sendMessage(h, WM_APP + 3, 0, 0);
        {
            std::lock_guard<std::mutex> lock(m);
            senderWentOn = true;
            changed.notify_all();
        }
        sent.finish();
    });
    sent.pump();
    sender.join();
    EXPECT_TRUE(sawSender) << "the sender waited for the procedure's end";
    EXPECT_EQ(7, result.load());
    EXPECT_FALSE(repliedTwice);
    EXPECT_FALSE(replyMessage(1)); // no message is being run
    r.on = [](HWND, UINT message, WPARAM, LPARAM, LRESULT&) {
        if (message == WM_APP + 4) {
            EXPECT_FALSE(replyMessage(1)); // sent from this very thread
        }
        return false;
    };
    sendMessage(h, WM_APP + 4, 0, 0);
}
