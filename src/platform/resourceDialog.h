// Resource dialogs: a small modal window with a caption and one static text, driven by a dialog
// procedure (WM_INITDIALOG, WM_TIMER, WM_COMMAND and whatever is sent to it) until endDialog.
#pragma once

#include "handles.h"

#include <cstdint>
#include <string>

namespace platform {

using DLGPROC = intptr_t (*)(HWND, UINT, WPARAM, LPARAM);

// The class name of every resource dialog.
inline constexpr char16_t dialogClassName[] = u"#32770";

struct dialogTemplate {
    std::u16string caption;
    std::u16string text; // the one static text
    int widthDlu = 0;    // dialog units of the 8-point dialog font
    int heightDlu = 0;
};

// Runs the dialog centred on the primary monitor with `owner` disabled meanwhile, pumping the calling
// thread's messages; returns the endDialog result, or -1 when the window cannot be made, is destroyed
// (with its owner) or the program ends meanwhile (programEnd.h). The procedure
// returns nonzero for what it handled; WM_CLOSE (the close box of its system menu) and the Esc key
// (WM_KEYDOWN) it leaves alone become WM_COMMAND IDCANCEL.
intptr_t dialogBox(HWND owner, const dialogTemplate& t, DLGPROC proc, LPARAM param);
// On the dialog's own thread (its procedure, or a message sent to it).
bool endDialog(HWND dialog, intptr_t result);
std::u16string dialogText(HWND dialog);

} // namespace platform
