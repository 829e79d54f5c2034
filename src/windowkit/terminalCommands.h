// Commands to a terminal: restart, shutdown, update and the question for its video modes, sent as an
// rsh request on TCP port 514. A command blocks the UI thread; it waits for its answer as long as the
// socket time-out allows.
#pragma once

#include <cstdint>
#include <string>

class terminal;

enum terminalCommand : int {
    terminalRestart = 0,
    terminalShutdown = 1,
    terminalUpdate = 2,
    terminalAskVideoModes = 3,
};

// The rsh request of a command: "0", the local and the remote user, the command, each ended by NUL.
std::string terminalCommandRequest(int command);
// Sends the command to the address (network order), and to the address the ARP table has for the
// terminal's MAC when that one cannot be reached. With `reply`, any answer is stored there and
// accepted; without, only the three answers a terminal gives to a command are, and they go to the
// terminal's log. Every failure is shown in a box. `target` is the terminal the command is for; null
// means the current terminal.
bool sendTerminalCommand(uint32_t ip, int command, std::string* reply = nullptr, terminal* target = nullptr);
