// Activation of top-level windows as the console's windows meet it: the main window shown, a modal
// dialog over it, a message box over the dialog, the dialog closed the way the modal frame closes it.
#include "windowTestSupport.h"

#include <functional>
#include <string>

using namespace wintest;

namespace {

// Every WM_ACTIVATE as "window:state/other" (state 0 inactive, 1 active, 2 by a click).
class Activation : public WindowTest {
  protected:
    // Every WM_ACTIVATE in arrival order, until take() empties it.
    std::vector<std::string> log;
    // Handles paired with the names make() gave them, looked up by nameOf().
    std::vector<std::pair<HWND, std::string>> names;

    // Gives the registered name, "?" for a handle never registered and "-" for null, so a missing
    // other window or no active window reads "-".
    std::string nameOf(HWND h) {
        for (auto& [hw, n] : names)
            if (hw == h) return n;
        return h ? "?" : "-";
    }

    // The recorder's hook captures the window's own name, so an activation sent while makeWindow
    // still runs (the first step's "main:1/-") is logged before the handle is registered.
    HWND make(recorder& r, const char* name, HWND owner, UINT style) {
        r.on = [this, name](HWND, UINT m, WPARAM w, LPARAM l, LRESULT&) {
            if (m == WM_ACTIVATE)
                log.push_back(std::string(name) + ":" + std::to_string(w) + "/" +
                              nameOf(reinterpret_cast<HWND>(l)));
            return false;
        };
        HWND h = makeWindow(r, u"w", owner, style);
        names.emplace_back(h, name);
        return h;
    }

    // Joins the entries with single spaces and clears the log, so each expectation covers only
    // what happened since the previous take(); with nothing logged the result is "".
    std::string take() {
        std::string out;
        for (auto& e : log)
            out += (out.empty() ? "" : " ") + e;
        log.clear();
        return out;
    }
};

TEST_F(Activation, FollowsTheWindowsOfAModalDialog) {
    recorder mainRec, dlgRec, childRec;
    HWND mainWnd = nullptr, dlg = nullptr;
    // activations is the expected take() output after act runs, and active the expected
    // nameOf(activeWindow()); what labels a failure.
    struct step {
        const char* what;
        std::function<void()> act;
        const char* activations;
        const char* active;
    } steps[] = {
        {"main window created visible",
         [&] { mainWnd = make(mainRec, "main", nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE); }, "main:1/-",
         "main"},
        {"a child shown activates nothing", [&] { make(childRec, "child", mainWnd, WS_CHILD | WS_VISIBLE); },
         "", "main"},
        {"dialog created hidden",
         [&] { dlg = make(dlgRec, "dlg", mainWnd, WS_POPUP | WS_CAPTION | WS_SYSMENU); }, "", "main"},
        {"dialog shown, main disabled",
         [&] {
             showWindow(dlg, SW_SHOWNORMAL);
             enableWindow(mainWnd, false);
         },
         "main:0/dlg dlg:1/main", "dlg"},
        {"message box over the dialog",
         [&] {
             // Queuing the answer first lets the modal messageBox return without input; afterwards
             // the dialog is active again.
             desk.queueAnswer(IDOK);
             messageBox(dlg, u"Указано неверное значение", u"Ошибка", MB_OK);
         },
         "dlg:0/- dlg:1/-", "dlg"},
        {"click into the disabled main window",
         [&] {
             // The loop dispatches what the simulated click queued, so its effects are logged
             // before take(); on the disabled main window that is nothing.
             userActivateWindow(mainWnd);
             msg m;
             while (peekMessage(m))
                 dispatchMessage(m);
         },
         "", "dlg"},
        {"modal frame closes: main enabled, dialog destroyed",
         [&] {
             // Enabling the owner before destroying the dialog is what lets activation pass to
             // main; the next test shows the reverse order leaving no active window.
             enableWindow(mainWnd, true);
             destroyWindow(dlg);
         },
         "dlg:0/main main:1/dlg", "main"},
        {"setActiveWindow(null) deactivates", [&] { setActiveWindow(nullptr); }, "main:0/-", "-"},
        {"click into the main window",
         [&] {
             userActivateWindow(mainWnd);
             msg m;
             while (peekMessage(m))
                 dispatchMessage(m);
         },
         "main:2/-", "main"},
    };
    for (auto& s : steps) {
        s.act();
        EXPECT_EQ(s.activations, take()) << s.what;
        EXPECT_EQ(s.active, nameOf(activeWindow())) << s.what;
    }
}

TEST_F(Activation, AHiddenOrDestroyedDialogPassesItOnOnlyToAnEnabledOwner) {
    recorder mainRec, dlgRec, otherRec;
    HWND mainWnd = make(mainRec, "main", nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND dlg = make(dlgRec, "dlg", mainWnd, WS_POPUP | WS_VISIBLE);
    // Drops the creation activations so only the hide's are checked.
    take();
    showWindow(dlg, SW_HIDE);
    EXPECT_EQ("dlg:0/main main:1/dlg", take());

    showWindow(dlg, SW_SHOW);
    // In this order the destroyed dialog has only a disabled owner to hand activation to.
    enableWindow(mainWnd, false); // the frame forgot to enable its owner first
    take();
    destroyWindow(dlg);
    EXPECT_EQ("dlg:0/-", take());
    EXPECT_EQ(nullptr, activeWindow());

    // Only top-level windows of the calling thread can be made active.
    HWND child = make(otherRec, "child", mainWnd, WS_CHILD);
    // A child window is refused with null and ERROR_INVALID_PARAMETER.
    EXPECT_EQ(nullptr, setActiveWindow(child));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, lastError());
    // A window made on another thread is refused too, and the active window stays null.
    recorder far;
    uiThread ui(far);
    EXPECT_EQ(nullptr, setActiveWindow(ui.hwnd));
    EXPECT_EQ(nullptr, activeWindow());
    // setForegroundWindow still activates main, with "-" as the other window since none was
    // active.
    EXPECT_TRUE(setForegroundWindow(mainWnd));
    EXPECT_EQ(mainWnd, activeWindow());
    EXPECT_EQ("main:1/-", take());
}

} // namespace
