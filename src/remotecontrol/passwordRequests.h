// What a session's viewer asks of the console besides log lines: a password, and what the terminal said
// of it. Each runs on the UI thread for the session's pipe reader, which waits for the answer: true
// means the reader goes on reading, false that it ends.
#pragma once

#include <cstdint>

#include "resourceDialog.h"

class sessionLink;

// The tick of no wrong-password report: no wait before a new viewer.
constexpr uint32_t noWrongPasswordTick = 0xFFFFFFFFu;
// A new viewer never starts earlier than this after a wrong-password report.
constexpr uint32_t wrongPasswordPause = 11000;

// Answers a password request from memory, the stored file or the user; a password that needed a
// window goes to a new viewer, since the asking one was detached for the window.
bool sendDexlinkPassword(sessionLink& link);
// Detaches the viewer and asks the user; the password becomes the terminal's. After a wrong-password
// report at `wrongPasswordTick`, waits in the wait dialog until the pause has passed.
bool askDexlinkPassword(sessionLink& link, uint32_t wrongPasswordTick);
// The terminal took the password: stored when storing is on.
bool onDexlinkPasswordAccepted(sessionLink& link);
// The terminal refused it: forgotten, and asked for again unless the user cancels.
bool onDexlinkWrongPassword(sessionLink& link);

// The wait dialog: its template, and its procedure, which closes it when the wait time has passed.
const platform::dialogTemplate& dexlinkWaitDialog();
intptr_t dexlinkWaitDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
