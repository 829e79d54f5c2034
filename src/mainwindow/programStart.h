// The program's entry: start-up in its fixed order, the message loop and shutdown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Exit codes: 0 normal end (also a copy that is refused or does not ask), 1 no installation or a thread
// that cannot start, 2 a window class that cannot be registered, 3 no main window, takenOverExitCode a
// copy that gave way to another.
int WinMain(int showCommand);
// A copy that gave way (its person said OK, or nothing, or it ended while a take-over request was under
// way) ended its own way too; this status tells whoever started it that the installation may be another
// copy's now (the demonstration then looks whether a console holds it before it leaves its boot services
// running).
inline constexpr int takenOverExitCode = 5;
// The two halves of WinMain: start-up up to the main window (-1 when it runs, else the exit code),
// then the message loop and shutdown (the exit code).
int startProgram(int showCommand);
// Why a name the console makes as it starts (or asks to take over) does not fit a local socket's path in
// the run-time folder, as a sentence: which folder, by how many bytes (`excess`), and the limit; empty
// when all fit.
// The start refuses such a folder, and so does `fdk --check-runtime-folder`, before anything starts.
std::string startingNamesProblem(size_t& excess);
int runProgram();
// Ends every thread the program has started and waits for each, on the UI thread: first the log
// pipe's Listener and clients and discovery (whose socket is then closed), which a copy taking over
// takes as it starts, then the hand-over's reader and question (the instance mailslot goes with them),
// the remote-control pipe readers and the viewers' reapers, the terminals' log threads and the
// service-connect threads. What they send to this thread meanwhile is served.
void endProgramThreads();

// The main window's placement as start-up reads it: stored values or defaults, at least 1200 x 950,
// moved onto the nearest monitor when its centre lies on none. False when the key could not be closed.
struct mainPlacement {
    int32_t x, y, width, height;
};
bool readMainPlacement(mainPlacement& out);
// What the libraries below the windows ask of the main window (the log routing, the boot services,
// the setup wizard).
void installMainWindowHooks();
// The program-wide bound-socket table: its sockets closed, then one entry per local address to serve
// on, each without a socket.
void resetInterfaceSockets();
// The boot mode from HKLM "httpboot": 2 when it is the DWORD 1, else 1.
int readBootMode();
