/*
 * Reads and writes small whole files, named either by a UTF-16 path or by a name within a folder
 * listing. Every write goes through writeWholeFile, which hands the bytes to an atomic replace and
 * turns any failure into an internal error report. Reads look at no more than 63 bytes. The head
 * readers fill a 64-byte buffer, firstLineOf ends it at the first line break, and the IPv4 and
 * number readers parse that text. A leading UTF-16LE mark makes the 8-bit readers refuse the file.
 */
#include "smallFiles.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "atomicFile.h"
#include "clock.h"
#include "fileSystem.h"
#include "folderFiles.h"
#include "programEnd.h"
#include "programLog.h"
#include "fstream.h"
#include "ipv4.h"
#include "lineReader.h"
#include "nativePath.h"
#include "textFormat.h"
#include "boundedText.h"
#include "textNumbers.h"

namespace {

bool writeWholeFile(const char16_t* path, const void* data, size_t length) {
    if (!path || !platform::writeFileAtomic(toNativePath(path), data, length)) {
        internalError("fstream", 397);
        return false;
    }
    return true;
}

bool startsWithUtf16Mark(const char* bytes, int n) {
    // FF FE at the very start is the UTF-16LE byte-order mark.
    return n >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE;
}

// The first line of a file's head as readFileHead gives it (n bytes, -1 for a UTF-16LE file).
bool firstLineOf(char* out64, int n) {
    if (n < 1) return false;
    // n is at most 63, so this terminator stays inside the 64 bytes. A count of 0 or -1 was
    // already refused above.
    out64[n] = 0;
    // strcspn gives the length before the first BEL, LF or CR; when there is none it is the whole
    // text, so this write changes nothing.
    out64[strcspn(out64, "\a\n\r")] = 0;
    return true;
}

bool ipFromLine(const char* line, uint32_t* ip) {
    if (ipFromTextA(line, ip)) return true;
    internalError("misc3", 660);
    return false;
}

} // namespace

bool fileExists(const char16_t* path) {
    return path && platform::pathExists(toNativePath(path));
}

bool fileExists(const platform::folderFiles& folder, const char* name) {
    const platform::folderEntry* entry = folder.find(name);
    // A link counts by its target, as for a path.
    return entry && (!entry->isLink || entry->isFile || entry->isDirectory);
}

bool writeTextFile(const char16_t* path, const char* text) {
    // A null text writes an empty file.
    return writeWholeFile(path, text ? text : "", text ? strlen(text) : 0);
}

bool writeWideTextFile(const char16_t* path, const char16_t* text) {
    std::string bytes = "\xFF\xFE";
    // Each unit is written low byte first, so 'A' (0x0041) becomes 41 00. A null or empty text
    // leaves only the mark.
    for (const char16_t* p = text; p && *p; ++p) {
        bytes += char(*p & 0xFF);
        bytes += char(*p >> 8);
    }
    return writeWholeFile(path, bytes.data(), bytes.size());
}

bool writeLineFile(const char16_t* path, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsprintfA(line, sizeof line, format, args); // a long text is cut at the buffer's end
    va_end(args);
    appendLineFeed256(line);
    return writeWholeFile(path, line, strlen(line));
}

int readFileHead(fstream& file, char* out64) {
    if (!file.isOpen()) return -1;
    int n = file.read(out64, 2);
    // With 0 or 1 byte the count is returned unchanged; firstLineOf then refuses 0 and accepts 1.
    if (n < 2) return n;
    if (startsWithUtf16Mark(out64, n)) return -1;
    // 2 plus 61 gives at most 63 bytes, which leaves room for firstLineOf's NUL. A failed second
    // read counts as no extra bytes.
    int more = file.read(out64 + 2, 61);
    return 2 + (more > 0 ? more : 0);
}

bool readFirstLine(const char16_t* path, char* out64) {
    if (!fileExists(path)) return false;
    fstream file;
    if (!file.openRead(path)) return false;
    return firstLineOf(out64, readFileHead(file, out64));
}

bool readFirstLine(const platform::folderFiles& folder, const char* name, char* out64) {
    uint32_t n = 0;
    // At most 63 bytes are read, again leaving room for the NUL.
    fileReadResult read = readFileStart(folder, name, out64, 63, n);
    if (read == fileReadResult::missing) return false;
    if (read != fileReadResult::ok) {
        internalError("fstream", 339);
        return false;
    }
    // A marked file is passed on as -1, the same value readFileHead gives for one.
    return firstLineOf(out64, startsWithUtf16Mark(out64, int(n)) ? -1 : int(n));
}

bool readIpFile(const char16_t* path, uint32_t* ip) {
    char line[64];
    return readFirstLine(path, line) && ipFromLine(line, ip);
}

bool readIpFile(const platform::folderFiles& folder, const char* name, uint32_t* ip) {
    char line[64];
    return readFirstLine(folder, name, line) && ipFromLine(line, ip);
}

int32_t readNumberFile(bool decimal, bool wait, const char16_t* path) {
    char text[64];
    fstream file;
    int n;
    if (!wait) {
        if (!fileExists(path) || !file.openRead(path)) return -1;
        // At most 63 bytes are read, so text[n] below stays within the buffer.
        n = file.read(text, 63);
        if (n < 1) return -1;
    } else {
        if (!file.openReadRetry(path)) {
            if (!platform::programEnding()) internalError("misc3", 534); // else the end cut the retries
            return -1;
        }
        // The writer may still be on its way: an empty file gets ten more looks, 10 ms apart.
        for (int reads = 1;; ++reads) {
            n = file.read(text, 63);
            if (n > 0) break;
            // EAGAIN and EWOULDBLOCK count as "nothing written yet" and lead to another look. Any
            // other read error is reported.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                internalError("misc3", 556);
                return -1;
            }
            if (reads == 11) {
                internalError("misc3", 543);
                return -1;
            }
            if (!platform::pauseUntilEnd(10)) return -1;
        }
    }
    text[n] = 0;
    // strlen stops at an embedded NUL, so a file that starts with a NUL byte counts as empty and
    // is reported.
    size_t length = strlen(text);
    if (length == 0) {
        internalError("misc3", 586);
        return -1;
    }
    // Only one trailing LF is removed before parsing.
    if (text[length - 1] == '\n') text[length - 1] = 0;
    if (decimal) {
        int32_t value;
        if (parseIntA(text, &value) != 2) {
            internalError("misc3", 592);
            return -1;
        }
        return value;
    }
    uint32_t value;
    if (parseHexA(text, &value) != 2) {
        internalError("misc3", 596);
        return -1;
    }
    // A hexadecimal value above 7FFFFFFF comes back negative after this conversion.
    return int32_t(value);
}

int32_t readNumberFileF(bool decimal, bool wait, const char16_t* format, ...) {
    char16_t path[260];
    va_list args;
    va_start(args, format);
    // A path longer than the 260-unit buffer is cut by the bounded formatter.
    vswprintfN(path, 260, format, args);
    va_end(args);
    return readNumberFile(decimal, wait, path);
}
