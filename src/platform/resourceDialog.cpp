#include "resourceDialog.h"

#include "desktop.h"
#include "monitor.h"
#include "window.h"

#include <memory>

namespace platform {

namespace {

struct dialogState {
    DLGPROC proc;
    std::u16string text;
    bool ended = false;
    intptr_t result = 0;
    modalWait wait{true};
};

dialogState* stateOf(HWND h) {
    return windowClassName(h) == dialogClassName ? static_cast<dialogState*>(windowData(h)) : nullptr;
}

LRESULT dialogWindowProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        setWindowData(h, reinterpret_cast<createStruct*>(lParam)->createParams);
        return 0;
    }
    dialogState* st = stateOf(h);
    // Destroyed with its owner (the program's end): the wait must not outlive the window.
    if (st && message == WM_DESTROY && !st->ended) {
        st->ended = true;
        st->result = -1;
        st->wait.finish();
    }
    if (st && message != WM_DESTROY && st->proc(h, message, wParam, lParam)) return 0;
    // The close box and the Esc key both come as the Cancel command.
    if (message == WM_CLOSE || (message == WM_KEYDOWN && wParam == VK_ESCAPE)) {
        postMessage(h, WM_COMMAND, IDCANCEL, 0);
        return 0;
    }
    return defWindowProc(h, message, wParam, lParam);
}

} // namespace

intptr_t dialogBox(HWND owner, const dialogTemplate& t, DLGPROC proc, LPARAM param) {
    // Registered on first use; "already exists" afterwards is the normal case.
    registerClass(windowClass{dialogClassName, 0, dialogWindowProc, 0, 0});
    auto st = std::make_unique<dialogState>();
    st->proc = proc;
    st->text = t.text;
    // Dialog units of an 8-point font: 4 horizontal units to 6 pixels, 8 vertical ones to 13.
    int32_t width = t.widthDlu * 6 / 4, height = t.heightDlu * 13 / 8;
    rect screen;
    getMonitorRect(1, screen);
    int32_t x = screen.left + (screen.width() - width) / 2, y = screen.top + (screen.height() - height) / 2;
    // The system menu gives the close box, so a person can always end a dialog, even one without
    // buttons.
    HWND h = createWindow(0, dialogClassName, t.caption, WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y, width,
                          height, owner, st.get());
    if (!h) return -1;
    bool ownerWasDisabled = owner && enableWindow(owner, false);
    proc(h, WM_INITDIALOG, 0, param);
    if (!st->ended) {
        showWindow(h, SW_SHOW);
        st->wait.pump();
    }
    if (!st->ended) st->result = -1; // the program ends (programEnd.h)
    st->ended = true;
    if (owner && !ownerWasDisabled) enableWindow(owner, true);
    destroyWindow(h);
    return st->result;
}

bool endDialog(HWND dialog, intptr_t result) {
    if (!isWindowOnThisThread(dialog)) return false;
    dialogState* st = stateOf(dialog);
    if (!st || st->ended) return false;
    st->ended = true;
    st->result = result;
    st->wait.finish();
    return true;
}

std::u16string dialogText(HWND dialog) {
    dialogState* st = stateOf(dialog);
    return st ? st->text : std::u16string();
}

} // namespace platform
