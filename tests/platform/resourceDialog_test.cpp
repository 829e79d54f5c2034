// Resource dialogs: the modal loop until endDialog, placement, and how the user closes them.
#include "resourceDialog.h"
#include "programEnd.h"
#include "waitUntil.h"
#include "windowTestSupport.h"

#include <algorithm>
#include <thread>

using namespace wintest;

namespace {

std::vector<UINT> dialogSaw;

// The wait dialog of a remote-control session: a timer set at start ends it.
intptr_t waitDialogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m != WM_ACTIVATE) dialogSaw.push_back(m);
    if (m == WM_INITDIALOG) {
        setTimer(h, 1, uint32_t(l));
        return 1;
    }
    if (m == WM_TIMER) {
        endDialog(h, 0);
        return 1;
    }
    if (m == WM_COMMAND && w == IDCANCEL) {
        endDialog(h, 77);
        return 1;
    }
    return 0;
}

} // namespace

TEST_F(WindowTest, ResourceDialogRunsUntilEndDialog) {
    VirtualClockScope vc;
    vc->setWaitGrace(std::chrono::milliseconds(0));
    recorder r;
    HWND mainWnd = makeWindow(r);
    dialogTemplate t{u"Внимание", u"Пожалуйста, подождите 10 секунд после неправильного ввода пароля...", 230,
                     75};
    dialogSaw.clear();
    uint32_t start = tickCount();
    EXPECT_EQ(dialogBox(mainWnd, t, waitDialogProc, 7500), 0);
    EXPECT_EQ(tickCount() - start, 7500u);
    EXPECT_EQ(dialogSaw.front(), WM_INITDIALOG);
    EXPECT_EQ(dialogSaw.back(), WM_TIMER);
    EXPECT_TRUE(isWindowEnabled(mainWnd));
    EXPECT_EQ(findWindow(dialogClassName, nullptr), nullptr);

    // Closing it (as Esc does) comes to the procedure as the Cancel command.
    dialogSaw.clear();
    recorder closer;
    closer.on = [](HWND, UINT m, WPARAM, LPARAM, LRESULT&) {
        if (m == WM_APP) {
            HWND dlg = findWindow(dialogClassName, u"Внимание");
            EXPECT_EQ(dialogText(dlg),
                      u"Пожалуйста, подождите 10 секунд после неправильного ввода пароля...");
            rect rc;
            getWindowRect(dlg, rc);
            EXPECT_EQ(rc, (rect{(1920 - 345) / 2, (1080 - 121) / 2, (1920 - 345) / 2 + 345,
                                (1080 - 121) / 2 + 121}));
            postMessage(dlg, WM_CLOSE, 0, 0);
        }
        return false;
    };
    HWND helper = makeWindow(closer, u"helper");
    postMessage(helper, WM_APP, 0, 0);
    EXPECT_EQ(dialogBox(nullptr, t, waitDialogProc, 60000), 77);
    EXPECT_NE(std::find(dialogSaw.begin(), dialogSaw.end(), WM_COMMAND), dialogSaw.end());
}

// The user can close a resource dialog, the wait dialog of a second copy included: its close box and
// the Esc key come to its procedure as the Cancel command.
TEST_F(WindowTest, AResourceDialogClosesByItsCloseBoxAndByEsc) {
    dialogTemplate t{u"Внимание", u"Пожалуйста, ждите ответа другой стороны...", 230, 75};
    for (bool byEsc : {false, true}) {
        recorder user;
        bool taken = false;
        user.on = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT&) {
            if (m != WM_APP) return false;
            HWND dlg = findWindow(dialogClassName, u"Внимание");
            EXPECT_TRUE(windowStyle(dlg) & WS_SYSMENU);
            if (byEsc) {
                sendMessage(dlg, WM_KEYDOWN, VK_ESCAPE, 0);
                taken = true;
            } else {
                taken = userCloseWindow(dlg);
            }
            return true;
        };
        HWND helper = makeWindow(user, u"user");
        postMessage(helper, WM_APP, 0, 0);
        dialogSaw.clear();
        EXPECT_EQ(dialogBox(nullptr, t, waitDialogProc, 60000), 77) << byEsc;
        EXPECT_TRUE(taken) << byEsc;
        destroyWindow(helper);
    }
}

namespace {

// A dialog that only the program's end or its owner's end can end.
intptr_t endlessDialogProc(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

} // namespace

// The program's end (endProgram, from another thread as the end signals' thread calls it): a resource
// dialog or a question open then lets it go (-1, the declined answer), and so does a resource dialog
// whose owner is destroyed meanwhile; after it a question is declined unseen, a file dialog cancelled
// and a resource dialog ends at once. A wait that is not a question's or a dialog's goes on.
TEST_F(WindowTest, TheProgramsEndLetsOpenQuestionsAndDialogsGo) {
    dialogTemplate t{u"Внимание", u"Пожалуйста, ждите ответа другой стороны...", 230, 75};
    recorder r;
    HWND owner = makeWindow(r);
    r.on = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT&) {
        if (m != WM_APP) return false;
        destroyWindow(h);
        return true;
    };
    postMessage(owner, WM_APP, 0, 0);
    EXPECT_EQ(-1, dialogBox(owner, t, endlessDialogProc, 0)) << "its owner destroyed";
    EXPECT_FALSE(isWindow(owner));

    std::thread ender([] {
        if (fdktest::waitUntil([] { return findWindow(dialogClassName, nullptr) != nullptr; }))
            endProgram();
    });
    EXPECT_EQ(-1, dialogBox(nullptr, t, endlessDialogProc, 0));
    ender.join();
    EXPECT_EQ(nullptr, findWindow(dialogClassName, nullptr));

    resetWindowing();
    desk.queueAnswer(scriptedDesktop::HOLD);
    ender = std::thread([&] {
        if (desk.waitForHeldBox(fdktest::arrival)) endProgram();
    });
    EXPECT_EQ(IDNO, messageBox(nullptr, u"Вы действительно хотите удалить терминал?", u"Внимание", MB_YESNO));
    ender.join();

    size_t shown = desk.boxes().size();
    EXPECT_EQ(IDCANCEL, messageBox(nullptr, u"Сохранить?", u"Внимание", MB_YESNOCANCEL));
    EXPECT_EQ(shown, desk.boxes().size()) << "nobody is asked once the program ends";
    desk.queueFileAnswer(u"/tmp/norvex.iso");
    std::u16string chosen;
    EXPECT_FALSE(saveFileDialog(fileDialogParams{}, chosen));
    EXPECT_EQ(-1, dialogBox(nullptr, t, endlessDialogProc, 0));

    modalWait own;
    EXPECT_FALSE(own.finished()) << "a wait of the program's own";
}
