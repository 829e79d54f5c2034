// A terminal's own log over TCP port 779: the console connects, the terminal sends a hello (version,
// host name, MAC, tagged fields, optionally signed), then framed messages whose text frames become
// lines of the terminal's log. One thread per open log, on a copy of the terminal's identity.
#pragma once

#include <cstdint>

#include "terminalID.h"

class fstream;

// The record of one open log: a copy of the terminal's identity taken when the log starts. The
// handler of WM_APP+10 frees it.
struct logConnection : public terminalID {
    explicit logConnection(const MAC& mac) : terminalID(mac) {}
};

constexpr uint32_t logHelloMaxLength = 127;
constexpr uint32_t logFrameMaxLength = 0x31FFFFF;
constexpr uint8_t logFrameText = 1;

// A terminal may stay silent between frames for as long as it likes (keep-alive notices a dead
// one), but a hello or a frame once begun must keep coming: this long without a byte ends the log.
constexpr uint32_t logStallLimitMs = 3000;

// Copies the current terminal's identity into `record` and starts its log thread. False (reported)
// when there is no current terminal or the thread cannot be started; the record stays the caller's.
bool startLogThread(logConnection* record);
// Ends every open log (its connection is shut down, so it ends as a closed one) and waits for the log
// threads; the program's end and tests. The records stay their owners'.
void stopLogThreads();
// The thread body: one connection, its failure code as a log line, then WM_APP+10.
void terminalLogThread(logConnection* record);
// One whole connection; 0 when it ended normally or with an explanatory log line.
int runLogConnection(logConnection* record);
// Receives and checks the hello; on success tells the main window (WM_APP+11).
int readLogHello(logConnection* record, fstream& stream);
// Parses and checks a hello body into `record`, merges it when asked, and saves the record.
int readNV5Hello(const uint8_t* body, uint32_t length, terminalID* record, bool merge);
// The head of a frame, its type byte and u32 length: 0, or 425 when the length is above the limit.
int readFrameHead(const uint8_t (&head)[5], uint8_t& type, uint32_t& length);
// A whole frame: a text frame of some length becomes a log record of the terminal, another type a
// line saying it is not supported.
void handleFrame(const MAC& mac, uint8_t type, const uint8_t* payload, uint32_t length);
// A text frame's payload as a log record of the terminal.
void postTerminalText(const MAC& mac, const uint8_t* bytes, uint32_t n);
