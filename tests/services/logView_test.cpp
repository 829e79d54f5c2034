// The log view: what a paint draws, the scrollbar in step, scrolling and the wheel, and saving a log.
#include <gtest/gtest.h>

#include <algorithm>

#include "engineInput.h"
#include "logTestSupport.h"
#include "logView.h"
#include "scriptedDesktop.h"
#include "terminalLogStream.h"

using logtest::texts;

namespace {

constexpr int screenLines = 40; // 640 pixels of 16

class LogView : public logtest::logWindowTest {
  protected:
    void SetUp() override {
        logWindowTest::SetUp();
        currentListSettings.serverTime = 1;
        logging_setLogSelector(logSelectorDHCP);
        pump();
    }
    logBuffer& shown() { return serviceLogs[logSelectorDHCP - 1]; }
    void fill(int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "line " + std::to_string(i) + "\n";
        logBuffer_append(shown(), text.c_str());
    }
    // Paints now and returns the texts drawn, top first.
    std::vector<std::string> paint() {
        platform::invalidateRect(log, nullptr, false);
        pump();
        std::vector<std::string> out;
        for (const platform::paintOp& op : platform::lastPaint(log).ops)
            if (op.what == platform::paintOp::text)
                out.insert(out.begin(), logtest::narrow(op.s.data(), op.s.size()));
        return out;
    }
    SCROLLBAR_VALUE_PARAMS scrollbar() {
        SCROLLBAR_VALUE_PARAMS p;
        p.methodID = SCROLL_BAR_GET_VALUE;
        HTMLayoutCallBehaviorMethod(find("widget#log_scrollbar"), &p);
        return p;
    }
    static std::string body(const std::string& drawn) { return drawn.size() > 15 ? drawn.substr(15) : drawn; }
};

TEST_F(LogView, EmptyAndFittingBuffers) {
    paint();
    platform::paintRecord r = platform::lastPaint(log);
    ASSERT_EQ(r.ops.size(), 1u);
    EXPECT_EQ(r.ops[0].what, platform::paintOp::fill);
    EXPECT_EQ(r.ops[0].color, logBackground);
    EXPECT_EQ(r.ops[0].r, (platform::rect{0, 0, 640, 640}));
    EXPECT_EQ(scrollbar().value, 0);
    EXPECT_EQ(scrollbar().page_value, 0);

    // Ten lines fit: shown at the end, whatever the bottom index was, each line's row filled out.
    fill(10);
    shown().bottom = 3;
    std::vector<std::string> drawn = paint();
    ASSERT_EQ(shown().bottom, 9);
    drawn = paint();
    ASSERT_EQ(drawn.size(), 10u);
    EXPECT_EQ(body(drawn.front()), "line 0");
    EXPECT_EQ(body(drawn.back()), "line 9");
    EXPECT_EQ(drawn.back().substr(0, 1), "[");
    platform::paintRecord painted = platform::lastPaint(log);
    const platform::paintOp& last = painted.ops[0];
    EXPECT_EQ(last.r, (platform::rect{0, 624, 8 * 21, 640}));
    EXPECT_EQ(last.face, u"Lucida Console");
    EXPECT_EQ(last.background, logBackground);
    EXPECT_EQ(painted.ops[1].r, (platform::rect{8 * 21, 624, 640, 640}));
    EXPECT_EQ(logview_visible, 10);
    EXPECT_EQ(scrollbar().value, 0);
    EXPECT_EQ(scrollbar().max_value, 10);

    // Without the server time the prefix is not drawn.
    currentListSettings.serverTime = 0;
    EXPECT_EQ(paint().back(), "line 9");
    EXPECT_TRUE(internalErrors().empty());
}

// A paint draws one screen whatever the buffer holds: as many drawing operations for a full buffer as
// for a screenful. (How long each takes is timed by bench/logIngestBench.cpp's paint.)
TEST_F(LogView, APaintDrawsOneScreenWhateverTheBufferHolds) {
    struct shownLog {
        int selector, lines;
        size_t ops = 0;
    } logs[] = {{logSelectorDHCP, screenLines}, {logSelectorTFTP, 10239}};
    for (shownLog& l : logs) {
        logging_setLogSelector(l.selector);
        std::string text;
        for (int i = 0; i < l.lines; ++i)
            text += "line " + std::to_string(i) + "\n";
        logBuffer_append(serviceLogs[l.selector - 1], text.c_str());
        paint();
        l.ops = platform::lastPaint(log).ops.size();
        EXPECT_EQ(logview_visible, screenLines) << l.lines;
    }
    EXPECT_EQ(logs[0].ops, logs[1].ops);
}

TEST_F(LogView, ScrollCommandsAndTheWheel) {
    fill(100);
    paint();
    ASSERT_EQ(logview_visible, screenLines);
    ASSERT_EQ(shown().bottom, 99);
    EXPECT_EQ(scrollbar().value, 59);
    EXPECT_EQ(scrollbar().max_value, 99);
    EXPECT_EQ(scrollbar().page_value, screenLines);

    HELEMENT bar = find("widget#log_scrollbar");
    struct {
        UINT cmd;
        int from, pos, to;
    } cases[] = {
        {SCROLL_HOME, 99, 0, 39},       {SCROLL_END, 50, 0, 99},        {SCROLL_STEP_PLUS, 50, 0, 51},
        {SCROLL_STEP_PLUS, 99, 0, 99},  {SCROLL_STEP_MINUS, 50, 0, 49}, {SCROLL_STEP_MINUS, 39, 0, 39},
        {SCROLL_PAGE_PLUS, 50, 0, 90},  {SCROLL_PAGE_PLUS, 70, 0, 99},  {SCROLL_PAGE_MINUS, 90, 0, 50},
        {SCROLL_PAGE_MINUS, 60, 0, 39}, {SCROLL_POS, 99, 10, 50},       {SCROLL_POS, 50, 99, 99},
        {SCROLL_POS, 50, 100, 99},      {SCROLL_POS, 50, -3, 39},
    };
    for (const auto& c : cases) {
        shown().bottom = c.from;
        SCROLL_PARAMS event;
        event.cmd = c.cmd;
        event.target = bar;
        event.pos = c.pos;
        EXPECT_TRUE(logview_command(&event)) << c.cmd << " from " << c.from;
        EXPECT_EQ(shown().bottom, c.to) << c.cmd << " from " << c.from << " pos " << c.pos;
    }
    // A position equal to the scrollbar's value is the scrollbar's own echo.
    paint();
    SCROLL_PARAMS echo;
    echo.cmd = SCROLL_POS;
    echo.target = bar;
    echo.pos = scrollbar().value;
    EXPECT_FALSE(logview_command(&echo));
    echo.cmd = 9;
    EXPECT_FALSE(logview_command(&echo));

    // The wheel pages, through the engine's own dispatch to the behaviour.
    std::string html =
        "<html><body><widget id=lv type=logview style=\"behavior:logview\"></widget></body></html>";
    HTMLayoutLoadHtml(main, reinterpret_cast<const uint8_t*>(html.data()), UINT(html.size()));
    HELEMENT root = nullptr, body = nullptr, lv = nullptr;
    HTMLayoutGetRootElement(main, &root);
    HTMLayoutGetNthChild(root, 0, &body);
    HTMLayoutGetNthChild(body, 0, &lv);
    shown().bottom = 99;
    htmlayout::logview* behaviour =
        static_cast<htmlayout::logview*>(htmlayout::behavior::find("logview", lv));
    ASSERT_NE(behaviour, nullptr);
    MOUSE_PARAMS wheel;
    wheel.cmd = MOUSE_WHEEL | SINKING;
    wheel.button_state = 1;
    EXPECT_TRUE(behaviour->onWheel(lv, wheel));
    EXPECT_EQ(shown().bottom, 59);
    wheel.button_state = UINT(-1);
    EXPECT_TRUE(behaviour->onWheel(lv, wheel));
    EXPECT_EQ(shown().bottom, 99);
    wheel.cmd = MOUSE_WHEEL;
    EXPECT_FALSE(behaviour->onWheel(lv, wheel)) << "the bubbling phase is not ours";

    logview_scrollToEnd();
    EXPECT_EQ(shown().bottom, 99);
}

// A page showing the log in a box of another size than the window's is sent the paint for its box: the
// lines up to the bottom line from its foot up, each row filled out to its right edge, the newest line at
// the foot while the view is at the end, and what the scrollbar shows at that size. The window's own
// position, page, scrollbar and paint stay as they were.
TEST_F(LogView, PaintsForTheSizeOfAnotherBox) {
    fill(100);
    paint();
    ASSERT_EQ(logview_visible, screenLines);
    uint64_t bar = 0;
    ASSERT_EQ(HTMLayoutGetElementUID(find("widget#log_scrollbar"), &bar), HLDOM_OK);
    SCROLLBAR_VALUE_PARAMS own = scrollbar();
    uint64_t ownPaints = platform::lastPaint(log).paints;
    struct {
        int32_t cx, cy, bottom;
        size_t lines;
        const char* foot;
        int value, max;
    } cases[] = {
        {300, 160, 99, 10, "line 99", 89, 99},    // smaller, at the end
        {1530, 880, 99, 55, "line 99", 44, 99},   // larger, at the end
        {640, 600, 99, 38, "line 99", 61, 99},    // a part of the top row shown
        {300, 160, 50, 10, "line 50", 40, 99},    // scrolled back: the same bottom line
        {1530, 880, 39, 55, "line 54", 0, 99},    // the window's first page: this box's first page
        {1530, 1700, 50, 100, "line 99", 0, 100}, // everything fits: the end
    };
    for (const auto& c : cases) {
        std::string at =
            std::to_string(c.cx) + "x" + std::to_string(c.cy) + " from " + std::to_string(c.bottom);
        shown().bottom = c.bottom;
        platform::paintRecord print;
        ASSERT_TRUE(platform::printWindow(log, {c.cx, c.cy}, print)) << at;
        std::vector<std::string> drawn;
        int32_t footBottom = 0, rightmost = 0;
        for (const platform::paintOp& op : print.ops) {
            rightmost = std::max(rightmost, op.r.right);
            if (op.what != platform::paintOp::text) continue;
            if (drawn.empty()) footBottom = op.r.bottom;
            drawn.push_back(body(logtest::narrow(op.s.data(), op.s.size())));
        }
        ASSERT_EQ(drawn.size(), c.lines) << at;
        EXPECT_EQ(drawn.front(), c.foot) << at;
        EXPECT_EQ(footBottom, c.cy) << at << ": the bottom line at the foot of the box";
        EXPECT_EQ(rightmost, c.cx) << at << ": rows filled out to the box's right edge";
        EXPECT_EQ(print.client, (platform::size{c.cx, c.cy}));
        EXPECT_EQ(print.scroll.bar, bar) << at;
        EXPECT_EQ(print.scroll.value, c.value) << at;
        EXPECT_EQ(print.scroll.max, c.max) << at;
        EXPECT_EQ(print.scroll.page, int32_t(c.lines)) << at;
        EXPECT_EQ(shown().bottom, c.bottom) << at << ": the position stays";
    }
    EXPECT_EQ(logview_visible, screenLines);
    EXPECT_EQ(scrollbar().value, own.value);
    EXPECT_EQ(scrollbar().page_value, own.page_value);
    EXPECT_EQ(platform::lastPaint(log).paints, ownPaints);
    EXPECT_FALSE(platform::needsPaint(log));

    // No log shown (no current terminal): the box filled, no scrollbar, and no report.
    logging_setLogSelector(logSelectorTerminal);
    platform::paintRecord empty;
    ASSERT_TRUE(platform::printWindow(log, {300, 160}, empty));
    ASSERT_EQ(empty.ops.size(), 1u);
    EXPECT_EQ(empty.ops[0].r, (platform::rect{0, 0, 300, 160}));
    EXPECT_EQ(empty.scroll.bar, 0u);
    EXPECT_TRUE(internalErrors().empty());
}

// A window that grows while it shows the log's first page shows the first page of its new size: a full
// box, the first line at its top, the scrollbar's page its lines, and a step goes on from its foot.
TEST_F(LogView, AWindowThatGrewAtTheTopShowsAFullBox) {
    fill(100);
    paint();
    shown().bottom = screenLines - 1;
    paint();
    ASSERT_TRUE(platform::setWindowPos(log, nullptr, 0, 0, 640, 880, platform::SWP_NOZORDER));
    std::vector<std::string> drawn = paint();
    ASSERT_EQ(drawn.size(), 55u);
    EXPECT_EQ(body(drawn.front()), "line 0");
    EXPECT_EQ(body(drawn.back()), "line 54");
    EXPECT_EQ(logview_visible, 55);
    EXPECT_EQ(scrollbar().value, 0);
    EXPECT_EQ(scrollbar().page_value, 55);
    SCROLL_PARAMS step;
    step.cmd = SCROLL_STEP_PLUS;
    step.target = find("widget#log_scrollbar");
    EXPECT_TRUE(logview_command(&step));
    EXPECT_EQ(body(paint().back()), "line 55");
    EXPECT_TRUE(internalErrors().empty());
}

TEST_F(LogView, SavingAServiceLog) {
    platform::scriptedDesktop desk;
    fill(3);
    std::string target = dir.path() + "saved";
    desk.queueFileAnswer(logtest::u16(target));
    logview_saveCurrentLog();
    ASSERT_EQ(desk.fileDialogs().size(), 1u);
    platform::fileDialogRecord dialog = desk.fileDialogs()[0];
    EXPECT_TRUE(dialog.save);
    EXPECT_EQ(dialog.params.title, u"Сохранить лог терминала как...");
    std::string proposal = logtest::narrow(dialog.params.fileName.data(), dialog.params.fileName.size());
    std::string logs =
        logtest::narrow(installFolders.folder(folderLogs).text, installFolders.folder(folderLogs).length);
    EXPECT_EQ(proposal.substr(0, logs.size() + 12), logs + "Norvex_DHCP_") << proposal;
    EXPECT_EQ(proposal.size(), logs.size() + 12 + 19 + 4) << proposal;
    EXPECT_EQ(dialog.params.flags, 0x80000u | 0x1000u | 0x800u | 0x2u);

    std::string saved = fdktest::readFile(target + ".txt");
    ASSERT_GE(saved.size(), 2u);
    EXPECT_EQ(saved.substr(0, 2), "\xFF\xFE");
    std::u16string units;
    for (size_t i = 2; i + 1 < saved.size(); i += 2)
        units += char16_t(uint8_t(saved[i]) | uint8_t(saved[i + 1]) << 8);
    std::u16string expected;
    for (uint32_t i = 0; i < shown().count; ++i)
        expected += std::u16string(shown().lines[i]->prefix, 15) + u"line " + char16_t(u'0' + i) + u"\r\n";
    EXPECT_EQ(units, expected) << "every line with its time, whatever the view shows";
    EXPECT_TRUE(desk.boxes().empty()) << "no box for a service log";

    // A cancelled dialog writes nothing.
    desk.queueFileAnswer(std::nullopt);
    EXPECT_FALSE(logBuffer_saveToFile(shown(), u"DHCP"));
}

TEST_F(LogView, SavingATerminalLog) {
    platform::scriptedDesktop desk;
    terminal* t = add("00:1A:2B:3C:4D:5E");
    currentTerminal = t;
    logging_setLogSelector(logSelectorTerminal);
    logBuffer_append(t->log, "terminal line");

    // Without an open log connection the user is asked first; Yes cancels.
    desk.queueAnswer(platform::IDYES);
    logview_saveCurrentLog();
    EXPECT_TRUE(desk.fileDialogs().empty());
    ASSERT_EQ(desk.boxes().size(), 1u);
    EXPECT_EQ(desk.boxes()[0].caption, u"Внимание");
    EXPECT_EQ(desk.boxes()[0].flags & platform::MB_TYPEMASK, platform::MB_YESNO);

    t->logConnection = new logConnection(t->mac);
    desk.queueFileAnswer(logtest::u16(dir.path() + "t.TXT"));
    desk.queueAnswer(platform::IDOK);
    logview_saveCurrentLog();
    ASSERT_EQ(desk.fileDialogs().size(), 1u);
    std::u16string name = desk.fileDialogs()[0].params.fileName;
    EXPECT_NE(name.find(u"Norvex_00.1A.2B.3C.4D.5E_"), std::u16string::npos);
    EXPECT_TRUE(fdktest::fileExists(dir.path() + "t.TXT"));
    ASSERT_EQ(desk.boxes().size(), 2u);
    EXPECT_EQ(desk.boxes()[1].caption, u"Norvex");
    delete t->logConnection;
    t->logConnection = nullptr;

    // A line missing from its slot: "FAIL", and the file does not count as saved.
    logLine* kept = t->log.lines[0];
    t->log.lines[0] = nullptr;
    desk.queueFileAnswer(logtest::u16(dir.path() + "broken.txt"));
    EXPECT_FALSE(logBuffer_saveToFile(t->log, u"x"));
    t->log.lines[0] = kept;
    std::string broken = fdktest::readFile(dir.path() + "broken.txt");
    EXPECT_EQ(broken, std::string("\xFF\xFE"
                                  "F\0A\0I\0L\0\r\0\n\0",
                                  14));
}

} // namespace
