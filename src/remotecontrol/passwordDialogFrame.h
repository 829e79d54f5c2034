// What the password window and the master-password window share: the modal dialog frame of the
// console's dialogs around an HTML page of their own, placed at the main window's centre less fixed
// offsets, with the common styles and the edit menus in its head.
#pragma once

#include <string>

#include "htmlayout.h"
#include "window.h"

struct passwordDialog {
    const char16_t* className;
    const char16_t* title;
    int32_t width, height; // the window's size
    int32_t dx, dy;        // from the main window's centre to the window's top-left corner
    const char* module;    // of its error reports
    const char* function;  // its opening operation, for the internal-error box
    HWND* handle;          // set while the window exists
    void (*buildBody)(HWND window);
    // Enter and the button "password_ok"; Esc and the button "password_cancel".
    void (*onOK)(HWND window);
    void (*onCancel)(HWND window);
    // A click on a button with another id; false when the id is none of the dialog's. May be null.
    bool (*onClick)(HWND window, const std::u16string& id);
};

// Creates the window, runs it modally until its handle is cleared; false when it could not be made
// (after the internal-error box).
bool runPasswordDialog(const passwordDialog& dialog, platform::WNDPROC proc);
// The window procedure of the frame, to be called from each dialog's own.
LRESULT passwordDialogProc(const passwordDialog& dialog, HWND window, UINT message, WPARAM wParam,
                           LPARAM lParam);
// Closes the dialog from one of its handlers: the main window enabled, the window destroyed.
void closePasswordDialog(HWND window);

// The first element of the window's document that matches; null when none.
HELEMENT findInDialog(HWND window, const char* selector);
// Sets the page's body and gives the password input (input#<inputId>) the focus. `module` names the
// dialog in error reports.
void showDialogBody(HWND window, const std::u16string& html, const char* inputId, const char* module);
// The text of the password input at OK; null when the input is missing (an internal error report) or
// empty (the box "Не указан пароль для удаленного управления.", owned by the dialog, which stays).
const char* enteredPassword(HWND window, const char* inputId, const char* module);
