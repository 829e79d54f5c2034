// Small files that hold one text, one line, one number or one address; recursive folder deletion;
// the ARP table lookups; the name a list shows for a terminal.
#pragma once

#include <cstdint>

#include "MAC.h"
#include "stroka.h"

class fstream;

// True when a file or folder exists at the path.
bool fileExists(const char16_t* path);
// True when a handle is neither null nor the invalid handle (all ones).
bool handleIsValid(const void* handle);

// Whole-file saves: the text's bytes (no byte-order mark, no line end added), or FF FE and the
// text's UTF-16LE units. The old file is replaced only by a complete new one. A file that cannot be
// written is an internal error report and false.
bool writeTextFile(const char16_t* path, const char* text);
bool writeWideTextFile(const char16_t* path, const char16_t* text);
// The formatted text (at most 255 bytes) and LF as far as it fits, as the whole file.
bool writeLineFile(const char16_t* path, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The first line of an 8-bit text file (up to BEL, LF or CR; at most 63 bytes) into 64 bytes.
// False for a missing or empty file and for a UTF-16LE file.
bool readFirstLine(const char16_t* path, char* out64);
// Reads up to 63 bytes of an open stream into `out64`: fewer than 2 bytes gives that count, a
// UTF-16LE byte-order mark gives -1, else the count read. -1 for a closed stream.
int readFileHead(fstream& file, char* out64);
// The first line as a dotted IPv4 address (the whole line).
bool readIpFile(const char16_t* path, uint32_t* ip);
// The number in a file: the whole text (one trailing LF allowed) as a signed decimal or
// hexadecimal number. `wait` retries the open and waits for a file that is still being written.
// -1 on any failure.
int32_t readNumberFile(bool decimal, bool wait, const char16_t* path);
// The same with the path formatted into 260 units.
int32_t readNumberFileF(bool decimal, bool wait, const char16_t* format, ...);

// Deletes the folder's files except those named in `keep` (a null-terminated list, may be null) and
// its sub-folders, then the folder. Links are removed, never followed. Failures are logged unless
// quiet. True when the folder itself is gone.
bool deleteFolderTree(const char16_t* folder, bool quiet, const char16_t* const* keep);

// The one IPv4 address the ARP table holds for a MAC; false when there is none or more than one.
bool findIpOfMac(const MAC& mac, uint32_t* ip);
// The first MAC that can be a terminal's holding the address in the ARP table.
bool findMacOfIp(MAC* mac, uint32_t ip);

// The text a list shows for a terminal: the boot media's names, the group's name for a group
// pseudo-terminal (true for these), else the MAC with ':' (false).
bool terminalDisplayName(const MAC& mac, strokaW& out);
// The groups live above this library; they install how a group pseudo-terminal is named.
using groupNameSource = void (*)(const MAC& mac, strokaW& out);
void setGroupNameSource(groupNameSource source);

// "norvex.iso" into a 260-unit buffer.
void defaultImageName(char16_t* out260);
