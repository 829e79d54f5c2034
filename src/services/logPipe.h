// The log pipe that the boot services write to: the Listener serves "\\.\pipe\norvex_configurator"
// for the whole run, asks the services through their mailslots to connect, and reads each connected
// service on a thread of its own. A service's lines reach the log window as kind-1 records; its
// notices about terminals reach the main window as WM_APP+11.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MAC.h"

constexpr const char* logPipeName = "\\\\.\\pipe\\norvex_configurator";
constexpr uint32_t logPipeInstances = 8;
constexpr uint32_t logPipeReadBuffer = 4096;
constexpr size_t pipeMessageMin = 4;
constexpr size_t pipeMessageMax = 2000;
constexpr uint16_t pipeKindMacNotice = 50;
constexpr uint8_t pipeNoSource = 255;

// What one pipe message means for its connection. The connection's source is fixed by its first log
// message; errorLine is the line number of the protocol error that closes the connection.
struct pipeMessage {
    enum kind { logLines, macNotice, protocolError } what;
    int errorLine;       // 135 size, 144 notice size, 159 another source
    MAC mac;             // of a notice
    const uint8_t* text; // the log text and its length
    size_t n;
};
// Parses one message of a connection whose source is `source` (pipeNoSource before its first log
// message); a log message sets it.
pipeMessage parsePipeMessage(const uint8_t* bytes, size_t n, uint8_t& source);

// Starts the Listener; a thread that cannot be started ends the program. A pipe name that another
// process holds (a copy this one took over from, still ending) is waited for up to 10 seconds, watching
// the stop and the end; a name not had by then kills the Listener, as any failure of its pipe does.
void startListenerThread();
// Ends the Listener and its clients and waits for them (the program's end, tests).
void stopListenerThread();

// Posts a kind-1 record of the source with n bytes of text (n of -1: up to the NUL).
void postServiceLine(uint8_t source, const char* text, ptrdiff_t n);
// Formats at most 10240 bytes and posts them unless empty.
void postServiceLinef(uint8_t source, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Sends WM_APP+11 with a copy of the MAC to the main window, which frees it; waits until it is handled.
void postMacNotice(const MAC& mac);
