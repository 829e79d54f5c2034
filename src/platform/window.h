// The windowing layer: window classes, windows, one message queue per thread, sent and posted
// messages, timers on the platform clock, invalidation and window-level user input.
//
// Threads: a window belongs to the thread that created it; its procedure runs only there. Any thread
// may post or send to any window. A send from another thread blocks the sender until the owner thread
// has run the message; the owner runs sent messages inside every loop it pumps (getMessage,
// peekMessage, modal waits, message boxes, dialogs), and a blocked sender serves messages sent to it.
#pragma once

#include "geometry.h"
#include "handles.h"
#include "lastError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Window messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_PRINTCLIENT = 0x0318; // lParam: a printRequest (paint.h)
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr WPARAM SC_CLOSE = 0xF060;

// The key that closes a dialog.
constexpr WPARAM VK_ESCAPE = 0x1B;

// WM_ACTIVATE's wParam.
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM WA_CLICKACTIVE = 2;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;

// Window styles.
constexpr UINT WS_POPUP = 0x80000000u;
constexpr UINT WS_CHILD = 0x40000000u;
constexpr UINT WS_VISIBLE = 0x10000000u;
constexpr UINT WS_CLIPSIBLINGS = 0x04000000u;
constexpr UINT WS_CLIPCHILDREN = 0x02000000u;
constexpr UINT WS_CAPTION = 0x00C00000u;
constexpr UINT WS_SYSMENU = 0x00080000u;
constexpr UINT WS_THICKFRAME = 0x00040000u;
constexpr UINT WS_MINIMIZEBOX = 0x00020000u;
constexpr UINT WS_MAXIMIZEBOX = 0x00010000u;
constexpr UINT WS_OVERLAPPEDWINDOW = 0x00CF0000u;

// A position or size left to the system.
constexpr int32_t CW_USEDEFAULT = INT32_MIN;

// Show commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int SW_SHOWDEFAULT = 10;

// setWindowPos.
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(uintptr_t(1));
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using UINT_PTR = uintptr_t;

struct windowClass {
    std::u16string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int icon = 0;       // resource id of the program's icon, 0 none
    int background = 0; // system colour index + 1, 0 none
};

// What WM_CREATE carries in its lParam.
struct createStruct {
    void* createParams;
    HWND parent; // the parent of a child window, else the owner
    rect r;
    UINT style;
    UINT exStyle;
    const char16_t* name;
    const char16_t* className;
};

struct msg {
    HWND hwnd = nullptr;
    UINT message = WM_NULL;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0; // tick count when it was queued
};

// Classes. A second registration of a name fails with ERROR_CLASS_ALREADY_EXISTS (names compare
// ignoring ASCII case). Classes live until resetWindowing.
bool registerClass(const windowClass& wc);
bool unregisterClass(std::u16string_view name);

// Creates a window on the calling thread and sends it WM_CREATE (a result of -1 undoes the creation).
// `parent` is the parent of a WS_CHILD window and the owner of any other; a child's rectangle is
// relative to its parent. Returns null with lastError() set on failure.
HWND createWindow(UINT exStyle, std::u16string_view className, std::u16string_view title, UINT style,
                  int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, void* createParams);
// Only the owner thread may destroy a window. Owned windows go first; the window gets WM_DESTROY
// before its children.
bool destroyWindow(HWND hwnd);
bool isWindow(HWND hwnd);
// Returns whether the window was disabled before.
bool enableWindow(HWND hwnd, bool enable);
bool isWindowEnabled(HWND hwnd);
// Returns whether the window was visible before.
bool showWindow(HWND hwnd, int showCommand);
bool isWindowVisible(HWND hwnd);
// Sends WM_PAINT at once when the window is visible and has an invalid area.
bool updateWindow(HWND hwnd);
bool getWindowRect(HWND hwnd, rect& out); // screen coordinates
bool getClientRect(HWND hwnd, rect& out); // (0, 0, width, height): windows have no frame here
bool setWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
                  UINT flags);
bool moveWindow(HWND hwnd, int32_t x, int32_t y, int32_t width, int32_t height);
HWND setParent(HWND hwnd, HWND newParent); // returns the old parent, null on failure
HWND getParent(HWND hwnd);
HWND getOwner(HWND hwnd);
std::u16string windowText(HWND hwnd);
bool setWindowText(HWND hwnd, std::u16string_view text);
std::u16string windowClassName(HWND hwnd);
UINT windowStyle(HWND hwnd);
// One pointer of the program's own per window.
bool setWindowData(HWND hwnd, void* data);
void* windowData(HWND hwnd);
// The foreground window; one of the calling thread's top-level windows also becomes its active window.
bool setForegroundWindow(HWND hwnd);
HWND foregroundWindow();
// Each thread has an active window: the top-level window of its own that takes the keyboard. A change
// sends WM_ACTIVATE (WA_INACTIVE, lParam the new window) to the window that was active, then
// WM_ACTIVATE (WA_ACTIVE or WA_CLICKACTIVE, lParam the old one) to the new one. Showing a top-level
// window activates it; when the active window is hidden or destroyed its owner becomes active if it is
// enabled and shown (a modal frame enables its owner before destroying the dialog for this). A message
// box or file dialog takes the activation away while it is open and gives it back after.
// setActiveWindow returns the window active before (null for a window of another thread or a child,
// with lastError set); null deactivates.
HWND setActiveWindow(HWND hwnd);
HWND activeWindow();
// The first top-level window, in creation order, of that class and that title; a null argument
// matches any. Names compare ignoring ASCII case, titles exactly.
HWND findWindow(const char16_t* className, const char16_t* title);
// Whether the window belongs to the calling thread.
bool isWindowOnThisThread(HWND hwnd);

// Windows of other programs. Window handles are unique across the programs of the machine. A program
// that joins the desktop (once, at start) publishes its top-level windows (class and title) where the
// other programs of the same user find them, and takes the messages they post to those windows.
// findWindow then also finds the top-level windows of the other programs that joined (after the
// calling program's own); isWindow, windowText and windowClassName answer for them; postMessage
// delivers WM_CLOSE and WM_NULL to them (other messages may carry this program's memory and are
// refused, as is sendMessage); setForegroundWindow brings one up in its program. Joining removes what
// programs that no longer run left in the desktop folder, and makes a hang-up, Ctrl+C or TERM (where
// the program neither ignores nor handles them) remove this program's own files before it ends by the
// signal. The thread that takes the other programs' messages takes those signals too while it waits, so
// that a program may hold them back in its other threads (endSignals.h). False when the desktop cannot
// be joined.
bool joinDesktop();
// A post to another program's window waits for room while that program is behind (stopped, say), at most
// otherProgramSendWaitMs() and never past the program's end; then the post fails. One second; a test
// build takes another from FDK_TEST_OTHER_PROGRAM_SEND_WAIT_MS.
constexpr uint32_t otherProgramSendLimitMs = 1000;
uint32_t otherProgramSendWaitMs();
// Leaves the desktop (the program's end; at exit otherwise): the windows are no longer published, and
// the thread that took the other programs' messages has ended.
void leaveDesktop();

// The same name gives the same number (0xC000 to 0xFFFF) for the life of the process; 0 for an
// empty name or when the range is used up.
UINT registerWindowMessage(std::u16string_view name);

LRESULT callWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// WM_CLOSE destroys the window, WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE, WM_PAINT validates; 0 else.
LRESULT defWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Messages. Posting to a null or stale handle, or to a window being destroyed, fails (the caller then
// still owns any payload); thread messages go through postThreadMessage.
bool postMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Takes the oldest message of that number posted to the window (of this thread) out of the queue,
// running nothing; false when there is none. What is still posted to a window when it is destroyed is
// dropped: a window whose messages carry payloads takes them this way on WM_DESTROY to free them.
bool takePostedMessage(HWND hwnd, UINT message, msg& out);
LRESULT sendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// As sendMessage, giving up after `ms` of real time (a guard against deadlocks in tests).
bool sendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, uint32_t ms, LRESULT& result);
// Inside the procedure that runs a message sent from another thread: the sender goes on at once with
// `result`, as if the procedure had returned. False when the message was not sent from another thread
// or has been replied to.
bool replyMessage(LRESULT result);
// A small number naming the calling thread's queue (created on first use).
uint32_t currentThreadId();
bool postThreadMessage(uint32_t threadId, UINT message, WPARAM wParam, LPARAM lParam);
void postQuitMessage(int exitCode);
// Waits for the next message, running sent messages meanwhile. Returns false for WM_QUIT (its exit
// code in out.wParam). Order: posted messages, then quit, then WM_PAINT, then due WM_TIMER.
bool getMessage(msg& out);
// The same without waiting; false when nothing is there. A quit is returned (and removed) as WM_QUIT.
bool peekMessage(msg& out);
bool translateMessage(const msg& m);
LRESULT dispatchMessage(const msg& m);
// getMessage, translateMessage and dispatchMessage until quit; returns the quit code.
int runMessageLoop();

// Pumps the calling thread's messages until another thread (or a handler) calls finish(). A quit that
// arrives meanwhile does not end the wait; it is posted again when the wait is over. A wait made to end
// with the program (a question or a dialog's) also finishes when the program's end comes (programEnd.h):
// nobody can answer it then, and no open question or dialog may hold the end.
class modalWait {
  public:
    explicit modalWait(bool endsWithProgram = false); // bound to the calling thread
    ~modalWait();
    modalWait(const modalWait&) = delete;
    modalWait& operator=(const modalWait&) = delete;
    void finish();
    bool finished() const;
    void pump();

  private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

// Timers: WM_TIMER with wParam = id to the window's procedure once the period has passed on the
// platform clock, when its thread has nothing else to do. A timer with the same id is replaced.
UINT_PTR setTimer(HWND hwnd, UINT_PTR id, uint32_t periodMs);
bool killTimer(HWND hwnd, UINT_PTR id);

// Painting: an invalidated visible window gets WM_PAINT when its thread has nothing else to do.
bool invalidateRect(HWND hwnd, const rect* area, bool erase);
bool validateRect(HWND hwnd);
bool needsPaint(HWND hwnd);

// Runs `task` on the window's thread between its messages (its loop then gets WM_NULL, so it looks at
// its condition again) and waits for it, serving messages sent to the calling thread meanwhile. On the
// window's own thread it runs at once. A task that opens a modal loop (a dialog, a message box) hands
// control back as soon as that loop pumps, with *runsOn set: the task goes on there. False when the
// window or its thread is gone first (the task then never runs). Any thread may call it; meant for
// threads without windows of their own (the view's server threads), since what is posted to the caller
// waits meanwhile.
bool callOnWindowThread(HWND hwnd, std::function<void()> task, bool* runsOn = nullptr);

// Whether a person can act on the window now: it exists and it and its parents are shown and enabled
// (a modal dialog or message box disables its owner).
bool windowTakesUserInput(HWND hwnd);

// Window-level user input (the front-end and tests). Queued to the window's thread like real input and
// ignored there unless the window takes user input. Returns false when the window does not exist.
bool userCloseWindow(HWND hwnd);
bool userMoveWindow(HWND hwnd, int32_t x, int32_t y, int32_t width, int32_t height);
// A click into the window: it becomes active (WA_CLICKACTIVE) unless it is disabled.
bool userActivateWindow(HWND hwnd);

// What a front-end or a test sees of the windows, in creation order.
struct windowInfo {
    HWND hwnd;
    std::u16string className;
    std::u16string title;
    UINT style;
    rect r; // screen coordinates
    HWND parent;
    HWND owner;
    bool enabled;
    bool visible;
    uint32_t threadId;
};
std::vector<windowInfo> listWindows();

// Test seams: the next `count` registrations or creations fail with ERROR_NOT_ENOUGH_MEMORY.
void failClassRegistrations(int count);
void failWindowCreations(int count);
// Forgets every window, class, timer and queued message (no messages are sent), and the program's end:
// a program starts anew. Tests only.
void resetWindowing();

} // namespace platform
