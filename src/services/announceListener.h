// Terminal discovery on UDP port 779: the one-byte probe the console broadcasts, and the listener
// thread that takes the terminals' announcements, merges each into the terminal's identity files and
// tells the main window (WM_APP+11).
#pragma once

#include <cstdint>

#include "MAC.h"

constexpr uint16_t terminalPort = 779;
// Room for a boot storm: every terminal of a full fleet answering the same probe at once.
constexpr uint32_t announceReceiveBuffer = 4u << 20;

// Binds the program-wide socket to 0.0.0.0:779, starts the listener thread, then sends the first
// probe. Called once, when the main window is created. A port that another socket holds (a copy this
// one took over from, still ending) is waited for on the listener's thread, up to 10 seconds, watching
// the stop and the end; the probe goes once the port is had.
void startAnnounceListener();
// The probe to 255.255.255.255:779, then to the directed broadcast of every local interface. False
// when the first send fails.
bool broadcastTerminalProbe();
// Ends the listener and the merge threads (announcements still waiting are dropped), waits for them,
// then closes the program-wide socket. Nothing happens when discovery does not run.
void stopAnnounceListener();
// The listener thread's body; it ends when stopAnnounceListener asks it to.
void announceListenerThread();
// Parses and merges one announcement and notifies the main window.
void handleAnnounce(const uint8_t* data, uint32_t length, uint32_t source);

// Sends a heap copy of the MAC with the message (WM_APP+10 or +11) to the main window, which frees
// it; without a main window the copy is freed here. Nothing is sent once the program's end is asked
// (programEnd.h).
void sendMacToMainWindow(unsigned message, const MAC& mac);
