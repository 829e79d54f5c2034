/*
 * Drives internalErrorBox against a scripted desktop that queues button answers and records each
 * message box and exit request. Retry returns true so the caller carries on. Cancel or closing the
 * box returns false and requests exit with internalErrorExitCode. Windowing is reset before and
 * after each test so classes and windows from one test are not seen by another.
 */
#include "internalErrorBox.h"

#include "scriptedDesktop.h"
#include "window.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

LRESULT plainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return defWindowProc(h, m, w, l);
}

class InternalErrorBox : public ::testing::Test {
  protected:
    void SetUp() override { resetWindowing(); }
    void TearDown() override { resetWindowing(); }
    scriptedDesktop desk;
};

} // namespace

TEST_F(InternalErrorBox, RetryGoesOnAndNamesThePlace) {
    // The failure the box reports: a window of a class nobody registered.
    EXPECT_EQ(createWindow(0, u"NVCOPYTO", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr), nullptr);
    desk.queueAnswer(IDRETRY);
    // The File, Line and Function arguments appear in the text in that order, each on its own
    // line.
    EXPECT_TRUE(internalErrorBox("copyToDialog", 120, "copyToDialog"));

    auto boxes = desk.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              u"INTERNAL ERROR\nFile: copyToDialog\nLine: 120\nFunction: copyToDialog\nError: 1407\n"
              u"Please, report this information to Norvex tech support: the administrator of this "
              u"Fleetdesk server.\nWe recommend you to press \"Cancel\" and restart application.");
    EXPECT_EQ(boxes[0].caption, u"INTERNAL ERROR");
    EXPECT_EQ(boxes[0].flags, MB_RETRYCANCEL | MB_ICONERROR);
    EXPECT_EQ(boxes[0].owner, nullptr); // no main window yet
    EXPECT_TRUE(desk.exitRequests().empty());
}

TEST_F(InternalErrorBox, CancelOrClosingEndsTheProgramWithAFailureCode) {
    // Once a main window exists, the box is owned by it, and the window is enabled again after the
    // box closes.
    registerClass(windowClass{u"FleetdeskMain", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, plainProc, 107, 6});
    HWND mainWnd = createWindow(0, u"FleetdeskMain", u"Norvex Center", WS_OVERLAPPEDWINDOW, 0, 0, 1200, 950,
                                nullptr, nullptr);
    ASSERT_NE(mainWnd, nullptr);
    // CLOSE dismisses the box without pressing a button, and the box records the result as
    // IDCANCEL.
    for (int answer : {IDCANCEL, int(scriptedDesktop::CLOSE)}) {
        desk.queueAnswer(answer);
        EXPECT_FALSE(internalErrorBox("win32", 41, "win_registerClass"));
    }
    EXPECT_EQ(desk.exitRequests(), (std::vector<int>{internalErrorExitCode, internalErrorExitCode}));
    EXPECT_NE(internalErrorExitCode, 0);
    auto boxes = desk.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].owner, mainWnd);
    EXPECT_EQ(boxes[1].result, IDCANCEL);
    EXPECT_TRUE(isWindowEnabled(mainWnd));
}
