// Routing of the log records the log window receives: a boot service's line goes to the service's log
// and, when it begins with a terminal's address in square brackets, to that terminal's log too; a
// service line with "] reread" makes the console read a terminal's identity again; a terminal's own
// lines go to its log. A terminal that a log names for the first time is created and registered.
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MAC.h"

class terminal;

// Handles one WM_APP+1 record and frees it.
void logging_handleRecord(uint8_t* record);

// "[address]" at the start of a line: a dotted IPv4 (127.0.0.1 refused) or a real MAC with ':' of at
// most 31 characters. The MAC is left empty for an IPv4, the IPv4 0 for a MAC; `bracketLength` is the
// address's length.
bool logging_parseLineAddress(const char* line, uint32_t* ip, MAC* mac, size_t* bracketLength);
// A service line that asks to re-read a terminal; true when the line was taken (it is stored nowhere).
bool logging_handleReread(const char* line);
// Copies a service line that names a terminal into the terminal's log, the service's name in place of
// the address. `line` is rewritten in place.
void logging_routeServiceLineToTerminal(char* line, const char* serviceName);
// The terminal of an address: by IPv4, by MAC, or by the MAC the ARP table has for the IPv4. A
// terminal known only through the ARP table takes the IPv4. When none is known but a real MAC is, a
// new record is made (not yet registered) and `created` set.
terminal* logging_terminalForAddress(uint32_t ip, const MAC& mac, bool* created);
// A line about the terminal of an IPv4 (source 1) to its log; dropped when there is none.
void logging_routeAddressLine(uint32_t ip, const char* text);
// Saves a new record's identity, reads its files back, hides the server's own MACs and registers it.
// False when it was not registered: the record is then still the caller's.
bool logging_registerNewTerminal(terminal* record);
// The first terminal of the registry with this IPv4, or null.
terminal* findTerminalByIp(uint32_t ip);
