// Remote-control sessions: the viewer program started for a terminal with its two pipes, and the
// session's pipe reader, which shows the viewer's log lines in the terminal's log and has the UI
// thread answer everything else.
#pragma once

#include "terminal.h"

// The viewer's window class and title, as it shows a terminal.
inline constexpr char16_t dexlinkWindowClass[] = u"FleetdeskDexlink";

// UI thread. A terminal without a usable address gets a box. A terminal whose viewer runs gets that
// viewer's window brought up. Otherwise the viewer starts as "dexlink -w <main window> <address>",
// found in the program's bin folder first, then in PATH, with a pipe reader of its own; a failure
// is an internal error report and leaves no session behind.
void startDexlinkSession(terminal& t);

// Pipe readers still running (tests wait until they have ended).
int runningDexlinkReaders();
// Ends every pipe reader and waits for it (the program's end): its session lets go of the pipes as
// when the viewer has gone; the viewers themselves are asked to close apart.
void endDexlinkReaders();
