// Small files that hold one text, one line, one number or one address, written whole and read from
// their first bytes.
#pragma once

#include <cstdint>

class fstream;
namespace platform {
class folderFiles;
}

// True when a file or folder exists at the path.
bool fileExists(const char16_t* path);
// The same for `name` in a folder read once, letter case ignored as folderFilePath ignores it.
bool fileExists(const platform::folderFiles& folder, const char* name);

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
bool readFirstLine(const platform::folderFiles& folder, const char* name, char* out64);
// Reads up to 63 bytes of an open stream into `out64`: fewer than 2 bytes gives that count, a
// UTF-16LE byte-order mark gives -1, else the count read. -1 for a closed stream.
int readFileHead(fstream& file, char* out64);
// The first line as a dotted IPv4 address (the whole line).
bool readIpFile(const char16_t* path, uint32_t* ip);
bool readIpFile(const platform::folderFiles& folder, const char* name, uint32_t* ip);
// The number in a file: the whole text (one trailing LF allowed) as a signed decimal or
// hexadecimal number. `wait` retries the open and waits for a file that is still being written.
// -1 on any failure.
int32_t readNumberFile(bool decimal, bool wait, const char16_t* path);
// The same with the path formatted into 260 units.
int32_t readNumberFileF(bool decimal, bool wait, const char16_t* format, ...);
