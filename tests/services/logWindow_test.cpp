// The log window: records from worker threads, throttled repaints, hosting in the pages' logview
// elements, clearing, and the end of a terminal's log connection.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "logTestSupport.h"
#include "logView.h"
#include "terminalLogStream.h"
#include "waitUntil.h"

using logtest::texts;
using rectest::macOf;

namespace {

class LogWindow : public logtest::logWindowTest {};

// Four threads post 200 records each into the HTTP log while it is the selected one, and the test
// checks that each sender's lines keep their order and that the whole burst costs a single
// repaint.
TEST_F(LogWindow, RecordsOfEachSenderArriveInOrder) {
    logging_setLogSelector(logSelectorHTTP);
    // The first paint is taken before the count is read, so that it is not counted as part of the
    // burst's repaint.
    pump(); // the window's first paint
    uint64_t paintsBefore = platform::lastPaint(log).paints;
    std::vector<std::thread> senders;
    // Four senders of 200 lines each give the 800 records that the HTTP log must hold afterwards.
    for (int s = 0; s < 4; ++s)
        senders.emplace_back([s] {
            for (int i = 0; i < 200; ++i) {
                std::string line = "sender " + std::to_string(s) + " line " + std::to_string(i);
                postLoggingRecord(newAddressRecord(logSourceHTTP, 0, line.data(), line.size()));
            }
        });
    for (std::thread& t : senders)
        t.join();
    pump();
    // The logs are indexed by selector minus one, so logSelectorHTTP reads entry logSelectorHTTP -
    // 1.
    const logBuffer& http = serviceLogs[logSelectorHTTP - 1];
    ASSERT_EQ(http.count, 800u);
    int next[4] = {};
    for (const std::string& line : texts(http)) {
        int s = line[7] - '0';
        // next[s] holds the index expected next from sender s, so the senders' lines may
        // interleave in any way as long as each sender's own lines run 0, 1, 2 and so on.
        EXPECT_EQ(line, "sender " + std::to_string(s) + " line " + std::to_string(next[s]++));
    }
    EXPECT_EQ(platform::lastPaint(log).paints, paintsBefore + 1) << "a burst of lines is one repaint";
    // bottom is the index of the last line, 800 - 1 = 799; an empty log has -1.
    EXPECT_EQ(http.bottom, 799);

    // Lines of a log that is not shown cause no repaint; clearing repaints at once.
    serviceLine(logSourceDHCP, "not shown");
    // DHCP is not the selected log, so its line must leave the paint count where the burst left
    // it.
    EXPECT_EQ(platform::lastPaint(log).paints, paintsBefore + 1);
    // Clearing empties the selected HTTP log and asks for a paint at once rather than waiting for
    // the throttle.
    logview_clearCurrentLog();
    EXPECT_EQ(http.count, 0u);
    EXPECT_EQ(http.bottom, -1);
    EXPECT_TRUE(platform::needsPaint(log));
}

// Senders faster than the window wait, so that input behind their records is answered soon.
TEST_F(LogWindow, SendersWaitWhileTheQueueIsHeavy) {
    logging_setLogSelector(logSelectorHTTP);
    std::atomic<int> posted{0};
    // Each record then weighs 1000, so loggingQueueWeight / 1000 records fill the queue.
    std::string line(936, 'x'); // with its share, 1000 of the queue's weight
    // The sender thread enters this so that waitUntilBlocked can report when that thread is
    // waiting.
    fdktest::blockingCall sending;
    std::thread sender([&] {
        sending.enter();
        for (int i = 0; i < 200; ++i) {
            postLoggingRecord(newAddressRecord(logSourceHTTP, 0, line.data(), line.size()));
            ++posted;
        }
    });
    // The window takes nothing yet: the sender fills the queue, then waits.
    EXPECT_TRUE(fdktest::waitUntil([&] { return posted >= int(loggingQueueWeight / 1000); }));
    EXPECT_TRUE(sending.waitUntilBlocked());
    // Reaching the queue's capacity but staying under 110 of the 200 shows that the sender stopped
    // to wait.
    EXPECT_LT(posted.load(), 110) << "the sender waits for the window";
    // Pumping lets the window take records, which frees room, so the sender can post the rest.
    EXPECT_TRUE(pumpUntil([&] { return posted == 200; }));
    sender.join();
    // This takes the records that were still queued after the sender ended.
    pump();
    EXPECT_EQ(serviceLogs[logSelectorHTTP - 1].count, 200u);
    // The window's own thread never waits.
    for (int i = 0; i < 200; ++i)
        postLoggingRecord(newAddressRecord(logSourceHTTP, 0, line.data(), line.size()));
    // These 200 records, more than the queue holds, all arrive only because this thread is not
    // made to wait; a wait here would leave nothing to take the records.
    pump();
    EXPECT_EQ(serviceLogs[logSelectorHTTP - 1].count, 400u);
}

// postLoggingRecord reports whether the record was accepted: false when there is no log window,
// true once there is one again.
TEST_F(LogWindow, RecordsWithoutALogWindowAreDropped) {
    // Clearing the handle stands for there being no log window at all.
    logWindowHandle = nullptr;
    EXPECT_FALSE(postLoggingRecord(newAddressRecord(logSourceDHCP, 0, "x", 1)));
    // The handle is restored so that the second post and the fixture's teardown find the window.
    logWindowHandle = log;
    EXPECT_TRUE(postLoggingRecord(newAddressRecord(logSourceDHCP, 0, "y", 1)));
    pump();
    // Only "y" arrives, since "x" was dropped when it was posted.
    EXPECT_EQ(texts(serviceLogs[logSelectorDHCP - 1]), std::vector<std::string>{"y"});
}

TEST_F(LogWindow, PagesHostTheOneLogWindow) {
    // The fixture's log window is destroyed and the handle cleared, so the first attach has to
    // make a new one.
    platform::destroyWindow(log);
    logWindowHandle = nullptr;
    HWND page1 = platform::createWindow(0, u"FleetdeskMain", u"p1", platform::WS_POPUP | platform::WS_VISIBLE,
                                        0, 0, 10, 10, nullptr, &seen);
    HWND page2 = platform::createWindow(0, u"FleetdeskMain", u"p2", platform::WS_POPUP | platform::WS_VISIBLE,
                                        0, 0, 10, 10, nullptr, &seen);
    // The two widgets differ only in the case of their type: "logview" and "LOGVIEW".
    std::string html = "<html><body><widget id=a type=logview></widget><widget id=b type=LOGVIEW></widget>"
                       "</body></html>";
    HTMLayoutLoadHtml(page1, reinterpret_cast<const uint8_t*>(html.data()), UINT(html.size()));
    HELEMENT root = nullptr;
    HTMLayoutGetRootElement(page1, &root);
    HELEMENT a = nullptr, b = nullptr;
    // a briefly holds the root's first child, the body, and is then reused for the first widget.
    HTMLayoutGetNthChild(root, 0, &a); // body
    HELEMENT body = a;
    HTMLayoutGetNthChild(body, 0, &a);
    HTMLayoutGetNthChild(body, 1, &b);

    NMHL_CREATE_CONTROL create;
    create.element = a;
    create.parentWindow = page1;
    // The attach returns 0, makes a child window of class loggingCtrl under page1, and publishes
    // it as logWindowHandle.
    EXPECT_EQ(logview_attachWindow(&create), 0);
    HWND window = create.outControlWindow;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window, logWindowHandle.load());
    EXPECT_EQ(platform::windowClassName(window), u"loggingCtrl");
    EXPECT_EQ(platform::getParent(window), page1);
    EXPECT_EQ(platform::windowStyle(window) & platform::WS_CHILD, platform::WS_CHILD);

    NMHL_CREATE_CONTROL other;
    other.element = b; // "type" is compared exactly
    other.parentWindow = page1;
    // The second widget gets no window, because its type does not match.
    logview_attachWindow(&other);
    EXPECT_EQ(other.outControlWindow, nullptr);

    // The page goes: the window is kept, hidden; the next page gets it back.
    NMHL_DESTROY_CONTROL destroy;
    destroy.element = a;
    destroy.inoutControlWindow = window;
    // Detaching hides the window and clears the element's handle, but the window is kept so the
    // next page can get it back.
    logview_detachWindow(&destroy);
    EXPECT_EQ(destroy.inoutControlWindow, nullptr);
    EXPECT_FALSE(platform::isWindowVisible(window));
    create.parentWindow = page2;
    // The same create request with page2 as parent gives back the same window, now parented to
    // page2.
    logview_attachWindow(&create);
    EXPECT_EQ(create.outControlWindow, window);
    EXPECT_EQ(platform::getParent(window), page2);
    EXPECT_TRUE(internalErrors().empty());

    destroy.inoutControlWindow = page2; // not the log window
    // A window that is not the log window is still cleared from the element, and this counts as
    // one internal error.
    logview_detachWindow(&destroy);
    EXPECT_EQ(destroy.inoutControlWindow, nullptr);
    EXPECT_EQ(internalErrors().size(), 1u);
}

TEST_F(LogWindow, EndOfALogConnection) {
    terminal* t = add("00:1A:2B:3C:4D:01");
    currentTerminal = t;
    logging_setLogSelector(logSelectorTerminal);
    // A live log connection keeps the start button disabled, as the next assertion requires.
    t->logConnection = new logConnection(t->mac);
    HELEMENT start = find("button#terminals_logStart");
    UINT state = 0;
    HTMLayoutGetElementState(start, &state);
    ASSERT_TRUE(state & STATE_DISABLED);

    auto* mac = static_cast<uint8_t*>(fdkheap::allocate(6));
    memcpy(mac, t->mac.bytes, 6);
    platform::sendMessage(main, logConnectionEnded, 0, reinterpret_cast<LPARAM>(mac)); // nobody else frees it
    // Closing by the terminal's MAC removes its connection and enables the start button again.
    logging_connectionClosed(mac);
    EXPECT_EQ(t->logConnection, nullptr);
    HTMLayoutGetElementState(start, &state);
    EXPECT_FALSE(state & STATE_DISABLED) << "the log can be fetched again";
    EXPECT_TRUE(internalErrors().empty());

    // A MAC that no terminal has finds nothing to close, and this counts as one internal error.
    mac = static_cast<uint8_t*>(fdkheap::allocate(6));
    memcpy(mac, macOf("00:1A:2B:3C:4D:99").bytes, 6);
    logging_connectionClosed(mac);
    EXPECT_EQ(internalErrors().size(), 1u);
}

} // namespace
