// The log records (the lParam of WM_APP+1) that every log writer posts to the log window, which frees
// them. Kind 1: a line of a boot service, or about a terminal given by its IPv4; kind 2: a line of a
// terminal given by its MAC. Fields are unaligned; the IPv4 is in network order.
//   kind 1: [0] 1, [1] source, [2..5] IPv4, [6..] n bytes of 8-bit text, 0
//   kind 2: [0] 2, [1..6] MAC, [7..] n bytes of UTF-8 text, 0
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "MAC.h"
#include "handles.h"

constexpr uint8_t loggingRecordByAddress = 1;
constexpr uint8_t loggingRecordByMac = 2;
constexpr size_t loggingRecordAddressHeader = 6;
constexpr size_t loggingRecordMacHeader = 7;

// Who a kind-1 record comes from: the terminal given by the record's IPv4, or the boot service whose
// source the boot-service table gives.
constexpr uint8_t logSourceTerminal = 1;

// The log window once it has been created, else null.
extern std::atomic<HWND> logWindowHandle;

// Builds a record in one fdkheap block (n bytes of text and a 0). Null when the block cannot be had
// (reported).
uint8_t* newAddressRecord(uint8_t source, uint32_t ip, const char* bytes, size_t n);
uint8_t* newMacRecord(const MAC& mac, const char* bytes, size_t n);

// Posts a record to the log window; the window owns it from then on. Without a log window, or when
// the post fails, the record is freed here and the result is false.
// A sender on another thread than the window's waits while the records that wait for the window
// weigh this much (their text plus a share for each record), until half of it is left (at most a
// second, then it posts all the same): senders that write faster than the window stores slow down
// instead of filling the window's queue, so that the user's input behind them is answered soon.
constexpr uint32_t loggingQueueWeight = 96 * 1024;
constexpr uint32_t loggingRecordWeight = 64;
bool postLoggingRecord(uint8_t* record);
// The log window took a record from its queue; a new log window starts with none waiting.
void loggingRecordTaken(const uint8_t* record);
void loggingRecordsReset();

// A terminal's n bytes of UTF-8 text, as a kind-2 record (the terminal log stream, the viewer's lines).
bool logging_postTerminalLine(const MAC& mac, const char* bytes, size_t n);
// The same for a wide text, converted to UTF-8 first (at most 3 bytes a unit).
bool logging_postTerminalLineW(const MAC& mac, const char16_t* text);
