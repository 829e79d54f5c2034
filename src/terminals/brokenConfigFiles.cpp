#include "brokenConfigFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "atomicFile.h"
#include "boundedText.h"
#include "fileSystem.h"
#include "nativePath.h"
#include "programLog.h"
#include "textConfigFile.h"
#include "textConversions.h"

namespace {

constexpr uint32_t messageCapacity = 1024;

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A rename that never replaces an existing target, as the broken copies need.
bool renameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the flag: a hard link fails when the target exists.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    return unlink(from.c_str()) == 0;
}

// path + ".broken", under the name an existing broken copy has, letter case ignored.
std::string brokenCopyOf(const std::string& path) {
    size_t name = path.rfind('/') + 1; // npos + 1 is 0: a name without a folder
    return platform::pathIgnoringCase(path.substr(0, name), path.substr(name) + ".broken");
}

void appendUtf16le(std::string& out, const char16_t* units, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        out += char(units[i] & 0xFF);
        out += char(units[i] >> 8);
    }
}

} // namespace

bool iErrorLCFHandler::onLoadError(const char16_t* path, const char16_t* message) {
    markFileBroken(path);
    writeBrokenFileHeader(path, message);
    char pathText[utf8BufferSize], messageText[utf8BufferSize];
    printMessage("File: %s, error: %s.", wideToUtf8(pathText, path), wideToUtf8(messageText, message));
    internalError("errorCFHandler_rename", 65);
    return false;
}

void iErrorLCFHandler::markFileBroken(const char16_t* path) {
    markFileBroken(toNativePath(path));
}

void iErrorLCFHandler::markFileBroken(const std::string& path) {
    if (!exists(path)) return;
    char pathText[utf8BufferSize];
    printMessage("WARNING! Set broken file %s.", wideToUtf8(pathText, fromNativePath(path).c_str()));
    // An older broken copy stays; it receives the new header instead.
    renameNoReplace(path, brokenCopyOf(path));
}

bool iErrorLCFHandler::writeBrokenFileHeader(const char16_t* path, const char16_t* message) {
    std::string target = brokenCopyOf(toNativePath(path));
    if (!exists(target)) {
        internalError("errorCFHandler_rename", 35);
        return false;
    }
    // The whole old text is kept: the broken copy is all that is left of the file.
    strokaW old;
    if (!readWholeText(fromNativePath(target).c_str(), old)) {
        internalError("errorCFHandler_rename", 38);
        return false;
    }
    std::string bytes;
    appendUtf16le(bytes, u"# ", 2);
    appendUtf16le(bytes, message, strokaW::lengthOf(message));
    appendUtf16le(bytes, u"\r\n\r\n", 4);
    appendUtf16le(bytes, old.text, old.length);
    if (!platform::writeFileAtomic(target, bytes.data(), bytes.size())) {
        internalError("errorCFHandler_rename", 49);
        return false;
    }
    return true;
}

bool iErrorLCFHandler::failBadLine(const char16_t* path, const configTextReader& reader) {
    char16_t message[messageCapacity] = {0};
    wcsAppendAscii(message, "Failed to load line: ", messageCapacity);
    wcsAppendN(message, reader.line().text, messageCapacity);
    return onLoadError(path, message);
}

bool iErrorSCFHandler::saveLineError(const char16_t* path, const char16_t* line) {
    char16_t message[messageCapacity] = {0};
    wcsAppendAscii(message, "Failed to save line: ", messageCapacity);
    wcsAppendN(message, line, messageCapacity);
    wcsAppendN(message, u"\r\n", messageCapacity);
    return onSaveError(path, message);
}

bool iErrorSCFHandler::onSaveError(const char16_t* path, const char16_t* message) {
    char pathText[utf8BufferSize], messageText[utf8BufferSize];
    printMessage("File: %s, error: %s.", wideToUtf8(pathText, path), wideToUtf8(messageText, message));
    internalError("errorCFHandler_rename", 90);
    return false;
}
