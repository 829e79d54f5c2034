/*
 * Opens a folder by path or through an open parent's descriptor, then lists it once with
 * listFolder and drops "." and "..". Later finds and file opens use those cached entries and the
 * open descriptor rather than looking names up again. list() closes the folder when the read fails
 * but keeps its errno, so a failed open leaves nothing open or listed.
 */
#include "folderFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool folderFiles::open(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    path_ = path;
    // Trailing slashes are trimmed, but a lone "/" is kept: "a/b//" becomes "a/b", so a
    // sub-folder's path joins with a single '/'.
    while (path_.size() > 1 && path_.back() == '/')
        path_.pop_back();
    return list();
}

bool folderFiles::open(const folderFiles& parent, const std::string& name) {
    close();
    fd_ = parent.isOpen() ? ::openat(parent.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    // openat was skipped here, so errno is set explicitly for list() to report.
    if (!parent.isOpen()) errno = EBADF;
    path_ = parent.path_ + "/" + name;
    return list();
}

bool folderFiles::list() {
    if (fd_ < 0) return false;
    if (!listFolder(fd_, entries_)) {
        // close() runs ::close, which may overwrite errno, so the read's code is saved and
        // restored.
        int error = errno;
        close();
        errno = error;
        return false;
    }
    std::erase_if(entries_, [](const folderEntry& e) { return e.name == "." || e.name == ".."; });
    return true;
}

void folderFiles::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    entries_.clear();
}

const folderEntry* folderFiles::find(std::string_view name) const {
    return findIgnoringCase(entries_, name);
}

int folderFiles::openFile(const folderEntry& entry) const {
    if (!entry.isFile) {
        errno = entry.isDirectory ? EISDIR : entry.isLink ? ENOENT : EINVAL;
        return -1;
    }
    return ::openat(fd_, entry.name.c_str(), O_RDONLY | O_CLOEXEC);
}

bool folderFiles::lastWriteTime(int64_t& seconds, int64_t& nanoseconds) const {
    struct stat st;
    // When no descriptor is open, the time is taken from the stored path instead.
    if (fd_ >= 0 ? fstat(fd_, &st) != 0 : stat(path_.c_str(), &st) != 0) return false;
    seconds = st.st_mtim.tv_sec;
    nanoseconds = st.st_mtim.tv_nsec;
    return true;
}

long readUpTo(int fd, void* buffer, size_t capacity) {
    size_t got = 0;
    while (got < capacity) {
        size_t wanted = capacity - got;
        ssize_t n = ::read(fd, static_cast<char*>(buffer) + got, wanted);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        got += size_t(n);
        if (size_t(n) < wanted) break; // a regular file gives less than asked only at its end
    }
    return long(got);
}

} // namespace platform
