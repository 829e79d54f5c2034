// The main window "Norvex Center": its class, creation and placement, its procedure with the four
// timers and the application messages, the refresh of a terminal that was seen on the network, and
// the caption of the in-session setup wizard's version.
#pragma once

#include "MAC.h"
#include "window.h"

class terminal;

inline constexpr char16_t mainWindowClassName[] = u"FleetdeskMain";
inline constexpr char16_t mainWindowTitle[] = u"Norvex Center";

// The timers of the main window and their periods.
constexpr platform::UINT_PTR timerUsbDisks = 1;       // 1 s
constexpr platform::UINT_PTR timerVersionCaption = 7; // 5 s
constexpr platform::UINT_PTR timerOnline = 11;        // 60 s
constexpr platform::UINT_PTR timerAccessTimes = 13;   // 1 h

bool registerMainWindowClass();
bool createMainWindow(int showCommand, int32_t x, int32_t y, int32_t height, int32_t width);
LRESULT mainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The window's rectangle and the terminals column's width under the user's key, in one write: all or
// none. False when they were not stored, which the log tells with its cause.
bool saveMainPlacement();
// A terminal was seen or changed (WM_APP+11): its record, created when unknown.
terminal* refreshTerminalByMAC(const MAC& mac);
void updateVersionCaption();
// Asks every window of the remote-control viewer to close.
void closeDexlinkViewers();
// Any thread (the end signals' own, the take-over's reader): the program ends the way closing the main
// window ends it, without the question about unsaved changes, which nobody can answer then. Every open
// question and dialog is declined, and later ones at once; the main window closes as soon as its loop
// takes the request (or once it exists); an outside tool the window's thread waits for is stopped.
void requestProgramEnd();
