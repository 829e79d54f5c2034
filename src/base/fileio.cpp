/*
 * Writes timestamped lines to two logs in a settable folder: fdk.log for reports, messages and hex
 * dumps, and fdk_terminal.log for traces. Each line is built whole in a stack buffer, cut to fit
 * and ended with CR LF. The file is then opened for appending, written and closed again under that
 * file's lock. The folder path is shared state behind its own lock. Until setLogsFolder runs, the
 * names are relative to the current directory.
 */
#include "fileio.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

// Writers on different threads must each write a whole line; one lock per file serialises them.
std::mutex programLogLock;
std::mutex traceLogLock;
// Guards logsFolderPath, which setLogsFolder writes while any thread may read it.
std::mutex folderLock;
std::string logsFolderPath;

constexpr size_t lineCapacity = 10240;
constexpr size_t traceCapacity = 1024;

// Returns a copy, so the lock is held only while the strings are joined.
std::string logPath(const char* name) {
    std::lock_guard<std::mutex> guard(folderLock);
    return logsFolderPath + name;
}

// Writes "[dd.mm.yyyy hh:mm:ss] " in local time, which is normally 22 characters. It returns what
// is actually in the buffer: 0 on a format error, or capacity-1 when the text is cut.
int timePrefix(char* buffer, size_t capacity) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    int n = snprintf(buffer, capacity, "[%02d.%02d.%d %02d:%02d:%02d] ", local.tm_mday, local.tm_mon + 1,
                     local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return n < 0 ? 0 : (size_t(n) >= capacity ? int(capacity - 1) : n);
}

// Formats after `used` characters, cutting at the buffer's end; returns the new length.
size_t appendFormat(char* buffer, size_t capacity, size_t used, const char* format, va_list args) {
    // No room for one more character beside the terminator: the text stays as it is.
    if (used + 1 >= capacity) return used;
    int n = vsnprintf(buffer + used, capacity - used, format, args);
    if (n < 0) {
        buffer[used] = 0;
        return used;
    }
    // vsnprintf returns the uncut length. For example, capacity 1024, used 22 and n 2000 give
    // 1023, the terminator's index.
    return size_t(n) >= capacity - used ? capacity - 1 : used + size_t(n);
}

// Appends CR LF as far as it fits, always leaving the text terminated.
size_t appendCrLf(char* buffer, size_t capacity, size_t used) {
    for (char c : {'\r', '\n'}) {
        if (used + 1 >= capacity) break;
        buffer[used++] = c;
    }
    buffer[used] = 0;
    return used;
}

// Loops over short writes. An error or a zero-byte write gives false, with the data partly
// written.
bool writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n <= 0) return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

// Opens, writes and closes fdk.log for one line; a log that cannot be opened loses the line silently.
int writeProgramLog(const char* line, size_t length) {
    std::string path = logPath("fdk.log");
    std::lock_guard<std::mutex> guard(programLogLock);
    // Reopening for each line means a changed logs folder takes effect from the next line.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    bool ok = writeAll(fd, line, length);
    close(fd);
    return ok ? 1 : 0;
}

int vwriteLine(const char* level, const char* sourceFile, int line, bool withPlace, const char* format,
               va_list args) {
    char buffer[lineCapacity];
    size_t used = size_t(timePrefix(buffer, sizeof buffer));
    if (withPlace) {
        // The file name is right-aligned in 20 columns and the line number in 5. A level, when
        // given, follows between dashes.
        int n = level ? snprintf(buffer + used, sizeof buffer - used, "%20s (%5d): -- %s -- ", sourceFile, line,
                                 level)
                      : snprintf(buffer + used, sizeof buffer - used, "%20s (%5d): ", sourceFile, line);
        // snprintf returns the uncut length, so this clamp keeps used inside the buffer when a
        // long file name was cut.
        if (n > 0) used = std::min(sizeof buffer - 1, used + size_t(n));
    }
    used = appendFormat(buffer, sizeof buffer, used, format, args);
    used = appendCrLf(buffer, sizeof buffer, used);
    return writeProgramLog(buffer, used);
}

} // namespace

int reportError(const char* level, const char* sourceFile, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // A null file becomes empty text, so the %s never receives null.
    int result = vwriteLine(level, sourceFile ? sourceFile : "", line, true, format, args);
    va_end(args);
    return result;
}

int printMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vwriteLine(nullptr, nullptr, 0, false, format, args);
    va_end(args);
    return result;
}

// errno is saved first, reported, and restored afterwards, so the caller sees it unchanged by the
// logging.
int internalError(const char* module, int line) {
    int error = errno;
    int result = reportError("ERROR", module, line, "INTERNAL ERROR (%d). Please, contact Norvex tech support.", error);
    errno = error;
    return result;
}

int traceTerminal(const char* format, ...) {
    char buffer[traceCapacity];
    size_t used = size_t(timePrefix(buffer, sizeof buffer));
    va_list args;
    va_start(args, format);
    used = appendFormat(buffer, sizeof buffer, used, format, args);
    va_end(args);
    used = appendCrLf(buffer, sizeof buffer, used);

    std::string path = logPath("fdk_terminal.log");
    if (path.size() >= 260) path.resize(259);
    std::lock_guard<std::mutex> guard(traceLogLock);
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        // An open failure reports two internal errors to fdk.log and returns -1. Otherwise the
        // result is close's.
        internalError("fstream", 397);
        internalError("fileio", 169);
        return -1;
    }
    // A failed write is reported, yet the file is still closed and close's result returned.
    if (!writeAll(fd, buffer, used)) internalError("fileio", 170);
    return close(fd);
}

// Holds fdk.log's lock for the whole dump, so no other line lands between its rows. Nothing is
// written for null data, a length below 1 or a log that cannot be opened.
void logHexDump(const void* data, int length) {
    if (length < 1 || !data) return;
    std::string path = logPath("fdk.log");
    std::lock_guard<std::mutex> guard(programLogLock);
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (int offset = 0; offset < length; offset += 16) {
        char row[128];
        // For example, offset 16 gives "00000010:" followed by up to sixteen " xx" pieces: 9 + 48
        // = 57 characters.
        size_t used = size_t(snprintf(row, sizeof row, "%08x:", unsigned(offset)));
        for (int i = offset; i < length && i < offset + 16; ++i) {
            char piece[32];
            snprintf(piece, sizeof piece, " %02x", bytes[i]);
            size_t n = strnlen(piece, sizeof piece);
            if (used + n >= sizeof row) n = sizeof row - 1 - used;
            memcpy(row + used, piece, n);
            used += n;
            row[used] = 0;
        }
        used = appendCrLf(row, sizeof row, used);
        writeAll(fd, row, used);
    }
    close(fd);
}

void setLogsFolder(const char* folder) {
    std::lock_guard<std::mutex> guard(folderLock);
    logsFolderPath = folder ? folder : "";
}

// A thread_local copy keeps the pointer valid on this thread until its next call, even if
// setLogsFolder runs meanwhile.
const char* logsFolder() {
    std::lock_guard<std::mutex> guard(folderLock);
    thread_local std::string copy;
    copy = logsFolderPath;
    return copy.c_str();
}
