/*
 * A thin POSIX layer for building a medium in a local folder. Every failure passes through failed,
 * which logs the action, the path and the current errno, and returns false. That lets each
 * function end in `ok || failed(...)`. The write and copy paths save errno around close, so the
 * logged errno belongs to the failing write or read rather than to close.
 */
#include "mediumFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileSystem.h"
#include "programLog.h"

namespace {

constexpr const char* fdkModule = "USBwizard";

// Always false. It reads errno when called, so it has to run before any other system call
// overwrites errno.
bool failed(const std::string& what, const std::string& path) {
    reportError("ERROR", fdkModule, __LINE__, "Cannot %s %s (errno %d).", what.c_str(), path.c_str(), errno);
    return false;
}

bool writeAt(const std::string& path, const std::string& bytes, int flags) {
    // Mode 0644 applies only to a newly created file; `flags` adds either truncation or appending.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    if (fd < 0) return failed("open", path);
    bool ok = platform::writeAllBytes(fd, bytes.data(), bytes.size());
    // The write's errno is kept across close. A failing close also counts as a failed write.
    int e = errno;
    if (close(fd) != 0) ok = false;
    errno = e;
    return ok || failed("write", path);
}

} // namespace

bool makeMediumFolder(const std::string& path, bool mustBeNew) {
    if (mkdir(path.c_str(), 0755) == 0) return true;
    struct stat st;
    // An existing path is accepted only without mustBeNew and only when it is a directory; a plain
    // file of that name fails.
    if (errno == EEXIST && !mustBeNew && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    return failed("create the folder", path);
}

bool writeMediumFile(const std::string& path, const std::string& bytes) {
    return writeAt(path, bytes, O_TRUNC);
}

bool appendMediumFile(const std::string& path, const std::string& bytes) {
    return writeAt(path, bytes, O_APPEND);
}

bool readMediumFile(const std::string& path, std::string& bytes) {
    // Cleared first so that a reused string does not keep earlier content.
    bytes.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failed("open", path);
    char chunk[65536];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, size_t(n));
    close(fd);
    // A return of 0 from read means end of file; a negative return logs a read failure.
    return n == 0 || failed("read", path);
}

bool copyMediumFile(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return failed("open", from);
    // O_EXCL makes an existing target fail; copyFolderFiles unlinks the target first so it can
    // replace files.
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        close(in);
        return failed("create", to);
    }
    char chunk[65536];
    ssize_t n;
    bool ok = true;
    // The loop stops at end of file (0) or at the first error. A negative n or a short write sets
    // ok to false.
    while (ok && (n = read(in, chunk, sizeof chunk)) != 0)
        ok = n > 0 && platform::writeAllBytes(out, chunk, size_t(n));
    int e = errno;
    close(in);
    if (close(out) != 0) ok = false;
    errno = e;
    return ok || failed("copy to", to);
}

bool copyFolderFiles(const std::string& from, const std::string& to, bool recursive) {
    platform::folderSearch* search = platform::folderSearchOpen(from, "*");
    if (!search) return failed("read the folder", from);
    platform::folderEntry entry;
    bool ok = true;
    while (ok && platform::folderSearchNext(search, entry)) {
        // Links are skipped, neither followed nor copied, as are the entries for the folder itself
        // and its parent.
        if (entry.name == "." || entry.name == ".." || entry.isLink) continue;
        std::string source = from + entry.name, target = to + entry.name;
        if (entry.isDirectory) {
            // Without `recursive`, sub-folders are passed over silently.
            if (recursive)
                ok = makeMediumFolder(target, false) && copyFolderFiles(source + "/", target + "/", true);
            continue;
        }
        // Result ignored: a missing target is the normal case, and the unlink only clears the way
        // for the exclusive create.
        unlink(target.c_str());
        ok = copyMediumFile(source, target);
    }
    // The search is closed on every path once it has been opened, including after the first
    // failing entry stops the loop.
    platform::folderSearchClose(search);
    return ok;
}

bool mediumPathExists(const std::string& path) {
    return platform::pathExists(path);
}
