/*
 * Appends timestamped lines to two files in the logs folder: fdk.log takes error reports, messages
 * and hex dumps, and fdk_terminal.log takes terminal traces. Each write opens its file for
 * appending, writes whole lines and closes it again while holding that file's mutex, so lines from
 * different threads never interleave and no descriptor stays open between writes. The folder path
 * is shared state behind its own lock, and logPath copies it and drops that lock before any file
 * lock is taken. Static initialisation also installs this file's reporter for broken invariants.
 */
#include "programLog.h"

#include "fileSystem.h"
#include "invariant.h"

#include "boundedText.h"
#include "textFormat.h"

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
std::mutex folderLock;
std::string logsFolderPath;

constexpr size_t lineCapacity = 10240; // the size appendCrLf10240 works on
// A trace line, timestamp and CRLF included, is bounded by this buffer, and longer text is cut by
// the bounded formatters.
constexpr size_t traceCapacity = 1024;

std::string logPath(const char* name) {
    std::lock_guard<std::mutex> guard(folderLock);
    return logsFolderPath + name;
}

// The "[dd.mm.yyyy hh:mm:ss] " prefix; returns its length.
size_t timePrefix(char* buffer, size_t capacity) {
    time_t now = time(nullptr);
    struct tm local;
    // The reentrant localtime_r is used because several threads may build prefixes at once, and
    // the shared result of plain localtime would be unsafe for that.
    localtime_r(&now, &local);
    // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900 that give the calendar
    // month and year.
    sprintfN(buffer, capacity, "[%02d.%02d.%d %02d:%02d:%02d] ", local.tm_mday, local.tm_mon + 1,
             local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return strLenBounded(buffer, capacity);
}

// Opens, writes and closes fdk.log for one line; a log that cannot be opened loses the line silently.
int writeProgramLog(const char* line, size_t length) {
    std::string path = logPath("fdk.log");
    std::lock_guard<std::mutex> guard(programLogLock);
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // An open failure only returns 0 and is not reported anywhere.
    if (fd < 0) return 0;
    bool ok = platform::writeAllBytes(fd, line, length);
    close(fd);
    return ok ? 1 : 0;
}

int vwriteLine(const char* level, const char* sourceFile, int line, bool withPlace, const char* format,
               va_list args) {
    char buffer[lineCapacity];
    size_t used = timePrefix(buffer, sizeof buffer);
    if (withPlace) {
        if (level)
            sprintfN(buffer + used, sizeof buffer - used, "%20s (%5d): -- %s -- ", sourceFile, line, level);
        else
            sprintfN(buffer + used, sizeof buffer - used, "%20s (%5d): ", sourceFile, line);
        // Moving used past the place part makes the message text follow it, not overwrite it.
        used += strLenBounded(buffer + used, sizeof buffer - used);
    }
    vsprintfA(buffer + used, sizeof buffer - used, format, args);
    // The total length is measured again from the start of the buffer, so text that the formatter
    // cut short is still counted correctly.
    used = appendCrLf10240(buffer);
    return writeProgramLog(buffer, used);
}

} // namespace

int reportError(const char* level, const char* sourceFile, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // A null source file becomes "" so that the %20s field always receives a string.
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

int internalError(const char* module, int line) {
    // errno is saved before logging and restored afterwards, so the caller still sees the error it
    // reported even if writing the log changed errno.
    int error = errno;
    int result = reportError("ERROR", module, line,
                             "INTERNAL ERROR (%d). Please, contact Norvex tech support.", error);
    errno = error;
    return result;
}

int traceTerminal(const char* format, ...) {
    char buffer[traceCapacity];
    size_t used = timePrefix(buffer, sizeof buffer);
    va_list args;
    va_start(args, format);
    vsprintfA(buffer + used, sizeof buffer - used, format, args);
    va_end(args);
    used = strAppendN(buffer, "\r\n", sizeof buffer);

    std::string path = logPath("fdk_terminal.log");
    // The path is cut to 259 characters before it is opened.
    if (path.size() >= 260) path.resize(259);
    std::lock_guard<std::mutex> guard(traceLogLock);
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        internalError("fstream", 397);
        internalError("fileio", 169);
        return -1;
    }
    if (!platform::writeAllBytes(fd, buffer, used)) internalError("fileio", 170);
    return close(fd);
}

void logHexDump(const void* data, int length) {
    if (length < 1 || !data) return;
    std::string path = logPath("fdk.log");
    // The lock is held for the whole dump, so its rows cannot interleave with reportError lines
    // from other threads.
    std::lock_guard<std::mutex> guard(programLogLock);
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // One row per 16 bytes. For example, 20 bytes give "00000000:" followed by 16 pairs, then
    // "00000010:" followed by 4 pairs.
    for (int offset = 0; offset < length; offset += 16) {
        char row[128];
        sprintf128(row, "%08x:", unsigned(offset));
        for (int i = offset; i < length && i < offset + 16; ++i) {
            char piece[32];
            sprintf32(piece, " %02x", bytes[i]);
            strAppendN(row, piece, sizeof row);
        }
        size_t used = appendCrLf128(row);
        platform::writeAllBytes(fd, row, used);
    }
    close(fd);
}

void setLogsFolder(const char* folder) {
    std::lock_guard<std::mutex> guard(folderLock);
    logsFolderPath = folder ? folder : "";
}

const char* logsFolder() {
    std::lock_guard<std::mutex> guard(folderLock);
    // The thread-local copy keeps the returned pointer valid after the lock is released, until the
    // same thread calls this function again.
    thread_local std::string copy;
    copy = logsFolderPath;
    return copy.c_str();
}

namespace {

// In a release build a broken invariant of any layer becomes an error line of the program log.
void reportInvariant(const char* file, int line, const char* what) {
    // Only the part of the path after the last '/' goes into the report.
    const char* name = std::strrchr(file, '/');
    reportError("ERROR", name ? name + 1 : file, line, "INTERNAL ERROR: %s.", what);
}
// The comma expression makes the registration run during static initialisation of this file; the
// bool itself is never read.
const bool invariantsReported = (platform::setInvariantReporter(reportInvariant), true);

} // namespace
