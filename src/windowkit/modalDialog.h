// The construction every modal dialog of the console shares: its window at the main window's centre
// less fixed offsets, the modal loop that keeps the main window disabled while the dialog lives, and
// its page (the dialog's style sheets, the shared edit menus, a body built in code).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "pageElements.h"
#include "window.h"

// Popup, caption, system menu and minimise box; the resizable form adds a sizing frame and a maximise
// box.
constexpr UINT dialogStyle =
    platform::WS_POPUP | platform::WS_CAPTION | platform::WS_SYSMENU | platform::WS_MINIMIZEBOX;
constexpr UINT sizableDialogStyle = dialogStyle | platform::WS_THICKFRAME | platform::WS_MAXIMIZEBOX;

constexpr UINT WM_DIALOG_NOOP = platform::WM_USER + 100;

struct dialogWindow {
    const char16_t* className;
    platform::WNDPROC proc;
    pageText title;
    UINT style;
    int32_t width, height;
    int32_t dx, dy;     // the window's corner lies this far left of and above the main window's centre
    const char* module; // names the failure in the internal-error box
    const char* function;
};

// The window procedure every dialog shares: the engine first; WM_CREATE installs the engine's
// callback, keeps the handle, builds the page and attaches the dialog's handler; WM_DESTROY clears the
// handle, which ends the modal loop; WM_CLOSE enables the main window and destroys the dialog unless the
// dialog closes its own way; WM_ERASEBKGND gives 1 (the engine paints it all), WM_USER + 100 gives 0.
struct dialogProcedure {
    HWND* handle;
    void (*buildPage)(HWND hwnd);
    ElementEventProc handler;
    UINT subscription;
    // WM_CLOSE; null: the main window enabled and the dialog destroyed, result 0.
    LRESULT (*onClose)(HWND hwnd) = nullptr;
    // Messages of the dialog's own, after the engine's: true when handled, with the result.
    bool (*onMessage)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = nullptr;
};
LRESULT modalDialogProc(const dialogProcedure& d, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// KEY_DOWN in the bubbling phase: Enter runs the dialog's primary action, Esc its way out; true when
// one of them ran.
bool dialogKeyDown(void* keyParams, void (*enter)(), void (*escape)());

// Registers the class, creates the window and runs the modal loop until *handle is cleared (the
// window procedure sets it on WM_CREATE and clears it on WM_DESTROY). False, after the internal-error
// box, when the window could not be made.
bool runModalDialog(const dialogWindow& d, HWND* handle);
// The same with the window's rectangle given.
bool runModalDialogAt(const dialogWindow& d, int32_t left, int32_t top, HWND* handle);

// Loads the dialog's document: its style sheets and then dialog.css, which every dialog shares (an
// unreadable one adds nothing), an empty menu and body; the edit menus go into the menu. False when
// the page could not be loaded.
bool loadDialogDocument(HWND hwnd, std::initializer_list<const char16_t*> styleSheets, bool closeHtml = true);
// The body's content becomes the text, then the body is updated.
bool setDialogBody(HWND hwnd, const pageText& body);

// The first element of the dialog's document that matches, or null.
HELEMENT dialogElement(HWND hwnd, const char* selector);
HELEMENT dialogRoot(HWND hwnd);

// A modified dialog enables its apply and restore buttons and gives the apply button a white glow.
void showModifiedButtons(HELEMENT apply, HELEMENT restore, bool on);

// A control's value (an input's text, a select's or list's choice, a plaintext's text).
std::u16string controlValueText(HELEMENT he);

// The input's text as UTF-8.
std::string inputTextUtf8(HELEMENT input);
// Sets an input's text as the program does (no edit event) and updates it.
void setInputText(HELEMENT input, const std::u16string& text);
