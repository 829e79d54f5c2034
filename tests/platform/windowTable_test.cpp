// The window table: classes, creating and destroying windows, finding them, registered messages,
// painting and what a front-end sees.
#include "windowTestSupport.h"

#include <atomic>
#include <chrono>

using namespace wintest;

TEST_F(WindowTest, ClassRegistrationRefusesASecondRegistrationOfTheSameName) {
    windowClass wc{u"FleetdeskDialog", CS_HREDRAW | CS_VREDRAW, recordingProc, 107, 6};
    EXPECT_TRUE(registerClass(wc));
    wc.name = u"fleetdeskdialog"; // class names ignore case
    setLastError(0);
    EXPECT_FALSE(registerClass(wc));
    EXPECT_EQ(lastError(), ERROR_CLASS_ALREADY_EXISTS);

    EXPECT_TRUE(unregisterClass(u"FleetdeskDialog"));
    EXPECT_TRUE(registerClass(wc));

    // One injected failure: the next registration fails with ERROR_NOT_ENOUGH_MEMORY, and the
    // identical retry right after it succeeds, so the failure count is used up.
    failClassRegistrations(1);
    wc.name = u"Other";
    EXPECT_FALSE(registerClass(wc));
    EXPECT_EQ(lastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(registerClass(wc));
}

TEST_F(WindowTest, CreationSendsCreateAndKeepsOwnerRectangleAndFlags) {
    recorder mainRec, dlgRec, childRec;
    // makeWindow registers TestWindow and creates every window at (100, 100), 300 x 200. It passes
    // the recorder as the create parameter, which recordingProc stores as window data on
    // WM_CREATE.
    HWND mainWnd = makeWindow(mainRec, u"Norvex Center", nullptr, WS_OVERLAPPEDWINDOW);
    ASSERT_NE(mainWnd, nullptr);
    HWND child = makeWindow(childRec, u"", mainWnd, WS_CHILD | WS_VISIBLE);
    // The dialog's parent is a child window, so ownership is taken from that child's top-level
    // window instead.
    HWND dlg = makeWindow(dlgRec, u"Добавить терминал", child, WS_POPUP | WS_CAPTION);

    EXPECT_EQ(mainRec.messages().front().message, WM_CREATE);
    EXPECT_EQ(getParent(child), mainWnd);
    EXPECT_EQ(getOwner(dlg), mainWnd); // the owner is the child's top-level window
    EXPECT_EQ(windowText(dlg), u"Добавить терминал");
    EXPECT_EQ(windowClassName(dlg), u"TestWindow");

    rect r;
    ASSERT_TRUE(getWindowRect(dlg, r));
    // The rectangle is left, top, right, bottom: (100, 100) plus 300 x 200 gives {100, 100, 400,
    // 300}.
    EXPECT_EQ(r, (rect{100, 100, 400, 300}));
    ASSERT_TRUE(getWindowRect(child, r)); // a child is placed inside its parent
    // The child's (100, 100) is relative to its parent's (100, 100), so 200 + 300 = 500 and 200 +
    // 200 = 400.
    EXPECT_EQ(r, (rect{200, 200, 500, 400}));
    ASSERT_TRUE(getClientRect(dlg, r));
    EXPECT_EQ(r, (rect{0, 0, 300, 200}));

    EXPECT_FALSE(isWindowVisible(dlg));
    // showWindow reports whether the window was visible before the call, hence false for a window
    // that was hidden.
    EXPECT_FALSE(showWindow(dlg, SW_SHOWNORMAL));
    EXPECT_TRUE(isWindowVisible(dlg));
    EXPECT_FALSE(isWindowVisible(child)); // its parent is hidden
    EXPECT_TRUE(isWindowEnabled(mainWnd));
    EXPECT_FALSE(enableWindow(mainWnd, false)); // it was enabled
    EXPECT_FALSE(isWindowEnabled(mainWnd));
    EXPECT_TRUE(enableWindow(mainWnd, true)); // it was disabled
}

TEST_F(WindowTest, CreationFailuresLeaveNoWindow) {
    recorder r;
    registerTestClass();
    // An unknown class is refused before any message is sent, so the recorder stays empty.
    EXPECT_EQ(createWindow(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 10, 10, nullptr, &r), nullptr);
    EXPECT_EQ(lastError(), ERROR_CANNOT_FIND_WND_CLASS);

    failWindowCreations(1);
    EXPECT_EQ(makeWindow(r), nullptr);
    EXPECT_EQ(lastError(), ERROR_NOT_ENOUGH_MEMORY);

    // Returning -1 for WM_CREATE vetoes the creation. The handler returns true so recordingProc
    // hands back res instead of calling defWindowProc.
    r.on = [](HWND, UINT m, WPARAM, LPARAM, LRESULT& res) {
        if (m != WM_CREATE) return false;
        res = -1;
        return true;
    };
    EXPECT_EQ(makeWindow(r), nullptr);
    EXPECT_TRUE(listWindows().empty());
    EXPECT_EQ(r.messages(WM_DESTROY).size(), 1u); // undone creation still says goodbye
}

TEST_F(WindowTest, DestroyTakesOwnedWindowsFirstAndChildrenAfterTheWindow) {
    recorder mainRec, childRec, ownedRec;
    std::vector<std::string> order;
    HWND mainWnd = makeWindow(mainRec, u"main");
    HWND child = makeWindow(childRec, u"child", mainWnd, WS_CHILD);
    HWND owned = makeWindow(ownedRec, u"owned", mainWnd);
    // Each handler captures its name by value and the shared order by reference. It returns false
    // so defWindowProc still runs for every message.
    auto note = [&](const char* name) {
        return [&order, name](HWND, UINT m, WPARAM, LPARAM, LRESULT&) {
            if (m == WM_DESTROY) order.push_back(name);
            return false;
        };
    };
    mainRec.on = note("main");
    childRec.on = note("child");
    ownedRec.on = note("owned");

    EXPECT_TRUE(destroyWindow(mainWnd));
    EXPECT_EQ(order, (std::vector<std::string>{"owned", "main", "child"}));
    for (HWND h : {mainWnd, child, owned})
        EXPECT_FALSE(isWindow(h));
    // The handle is stale after destruction, so a second destroy is refused.
    EXPECT_FALSE(destroyWindow(mainWnd));
    EXPECT_EQ(lastError(), ERROR_INVALID_WINDOW_HANDLE);

    // A stale handle never names a later window.
    recorder again;
    // The new window has the same class and title as the destroyed one, so only the handle value
    // tells them apart.
    HWND next = makeWindow(again, u"main");
    EXPECT_NE(next, mainWnd);
    EXPECT_FALSE(isWindow(mainWnd));
}

TEST_F(WindowTest, OnlyTheOwnerThreadDestroysAWindow) {
    recorder r;
    // uiThread creates its window on its own thread and blocks until the handle is known; its
    // destructor posts WM_QUIT and joins.
    uiThread ui(r);
    // The test thread is not the window's thread either, so this third thread's call is refused;
    // joining before the check keeps the window alive meanwhile.
    std::thread([&] {
        EXPECT_FALSE(destroyWindow(ui.hwnd));
        EXPECT_EQ(lastError(), ERROR_ACCESS_DENIED);
    }).join();
    EXPECT_TRUE(isWindow(ui.hwnd));
}

TEST_F(WindowTest, FindWindowByClassAndTitle) {
    recorder a, b, c, d;
    registerTestClass(u"FleetdeskDexlink");
    HWND v1 = makeWindow(a, u"Dexlink 10.0.0.5 Display 1", nullptr, WS_POPUP, u"FleetdeskDexlink");
    HWND v2 = makeWindow(b, u"Dexlink 10.0.0.6 Display 1", nullptr, WS_POPUP, u"FleetdeskDexlink");
    HWND other = makeWindow(c, u"Dexlink 10.0.0.6 Display 1");
    makeWindow(d, u"inner", v1, WS_CHILD); // children are not top-level

    struct {
        const char16_t* cls;
        const char16_t* title;
        HWND expected;
    } cases[] = {
        {u"FleetdeskDexlink", nullptr, v1},
        {u"fleetdeskdexlink", u"Dexlink 10.0.0.6 Display 1", v2},
        {nullptr, u"Dexlink 10.0.0.6 Display 1", v2},
        {u"TestWindow", u"Dexlink 10.0.0.6 Display 1", other},
        {u"FleetdeskDexlink", u"dexlink 10.0.0.6 display 1", nullptr}, // titles compare exactly
        {nullptr, u"inner", nullptr},
        {u"NoSuchClass", nullptr, nullptr},
    };
    for (auto& t : cases)
        EXPECT_EQ(findWindow(t.cls, t.title), t.expected);

    // The viewer shutdown loop: close every window of the class until none is left.
    int closed = 0;
    // The expected count of 2 means each WM_CLOSE, left to defWindowProc, removes its window
    // before findWindow runs again.
    while (HWND h = findWindow(u"FleetdeskDexlink", nullptr)) {
        postMessage(h, WM_CLOSE, 0, 0);
        msg m;
        // The windows belong to this thread, so the posted WM_CLOSE is only handled once this loop
        // pumps it.
        while (peekMessage(m))
            dispatchMessage(m);
        ++closed;
    }
    EXPECT_EQ(closed, 2);
}

TEST_F(WindowTest, RegisteredMessagesAreStablePerName) {
    // Registered numbers lie in 0xC000..0xFFFF. Names compare without case, and an empty name gets
    // 0.
    UINT a = registerWindowMessage(u"WM_COPY_DISPLAY_PARAMETERS");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(registerWindowMessage(u"wm_copy_display_parameters"), a);
    UINT b = registerWindowMessage(u"Another");
    EXPECT_NE(b, a);
    EXPECT_EQ(registerWindowMessage(u""), 0u);
    resetWindowing(); // numbers stay for the life of the process
    EXPECT_EQ(registerWindowMessage(u"WM_COPY_DISPLAY_PARAMETERS"), a);
}

TEST_F(WindowTest, PaintComesOnceForAVisibleInvalidWindow) {
    recorder r;
    HWND h = makeWindow(r);
    // The handler writes a status line at the bottom of the client area and fills everything above
    // it.
    r.on = [](HWND hw, UINT m, WPARAM, LPARAM, LRESULT&) {
        if (m != WM_PAINT) return false;
        paintStruct ps;
        canvas* dc = beginPaint(hw, ps);
        dc->setTextColor(rgb(0, 0, 0));
        dc->setBkColor(rgb(212, 208, 200));
        rect client = ps.paint;
        size cell = dc->textExtent(u"1");
        dc->textOut(0, client.bottom - cell.cy, u"[10-00-00-000] строка");
        dc->fillRect(rect{0, 0, client.right, client.bottom - cell.cy}, createSolidBrush(rgb(212, 208, 200)));
        endPaint(hw, ps);
        return true;
    };
    // A hidden window's invalidation queues no WM_PAINT, so peekMessage finds nothing.
    invalidateRect(h, nullptr, false); // hidden: no paint
    msg m;
    EXPECT_FALSE(peekMessage(m));
    showWindow(h, SW_SHOW);
    invalidateRect(h, nullptr, false);
    invalidateRect(h, nullptr, false); // many invalidations, one paint
    ASSERT_TRUE(peekMessage(m));
    EXPECT_EQ(m.message, WM_PAINT);
    dispatchMessage(m);
    EXPECT_FALSE(peekMessage(m));

    paintRecord rec = lastPaint(h);
    EXPECT_EQ(rec.paints, 1u);
    ASSERT_EQ(rec.ops.size(), 2u);
    EXPECT_EQ(rec.ops[0].what, paintOp::text);
    EXPECT_EQ(rec.ops[0].s, u"[10-00-00-000] строка");
    // The string is 21 characters wide at 8 pixels each, giving 168. The bottom line is 16 high,
    // so it starts at 200 - 16 = 184.
    EXPECT_EQ(rec.ops[0].r, (rect{0, 184, 21 * 8, 200}));
    EXPECT_EQ(rec.ops[0].background, rgb(212, 208, 200));
    EXPECT_EQ(rec.ops[1].what, paintOp::fill);
    // The fill spans the full width of 300, from the top down to where the text begins at 184.
    EXPECT_EQ(rec.ops[1].r, (rect{0, 0, 300, 184}));
}

TEST_F(WindowTest, UnpaintedInvalidAreaIsValidatedByTheDefaultProcedure) {
    recorder r;
    HWND h = makeWindow(r, u"t", nullptr, WS_POPUP | WS_VISIBLE);
    // Creating the window with WS_VISIBLE leaves its whole area invalid.
    EXPECT_TRUE(needsPaint(h));
    EXPECT_TRUE(updateWindow(h)); // sends WM_PAINT at once
    EXPECT_FALSE(needsPaint(h));
    EXPECT_EQ(r.messages(WM_PAINT).size(), 1u);
    // No handler is set, so defWindowProc validates the area without painting. paints counts only
    // painting through beginPaint and endPaint, so it stays 0.
    EXPECT_EQ(lastPaint(h).paints, 0u);
}

TEST_F(WindowTest, FontsAndCellForTheLogView) {
    logFont want{u"Lucida Console", -13, 204, 0x30}, got;
    EXPECT_TRUE(createFont(want, got));
    EXPECT_EQ(got, want);
    // One injected failure makes the next font creation fail, and the retry succeeds.
    failFontCreations(1);
    EXPECT_FALSE(createFont(want, got));
    EXPECT_TRUE(createFont(want, got));
    setCharacterCell(size{7, 13});
    canvas dc(characterCell());
    // Five characters at 7 pixels each give 35; the height is the cell's 13.
    EXPECT_EQ(dc.textExtent(u"12345"), (size{35, 13}));
    // Restores the 8 x 16 cell that the paint test's numbers rely on.
    setCharacterCell(size{8, 16});
}

TEST_F(WindowTest, ListWindowsShowsWhatAFrontEndDraws) {
    recorder a, b;
    HWND mainWnd = makeWindow(a, u"Norvex Center", nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // A parent that is not WS_CHILD makes the dialog owned by mainWnd; the dialog itself stays
    // hidden.
    HWND dlg = makeWindow(b, u"Выберите терминал", mainWnd);
    enableWindow(mainWnd, false);
    // The list comes in creation order, and child windows are left out.
    auto list = listWindows();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].hwnd, mainWnd);
    EXPECT_TRUE(list[0].visible);
    EXPECT_FALSE(list[0].enabled);
    EXPECT_EQ(list[1].owner, mainWnd);
    EXPECT_EQ(list[1].title, u"Выберите терминал");
    // Both windows were made on the test thread, so their recorded thread is this one.
    EXPECT_EQ(list[1].threadId, currentThreadId());
    (void)dlg;
}
