/*
 * Replaces a file in one step. The bytes go to a uniquely named temporary file beside the target,
 * which is flushed to disk and then renamed over the target.
 */
#include "atomicFile.h"

#include "fileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

bool writeFileAtomic(const std::string& path, const void* data, size_t length, unsigned newFileMode) {
    // The temporary file is beside the target, so the rename stays within one file system.
    std::string pattern = path + ".tmpXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;

    struct stat old;
    // An existing file's permission bits, setuid/setgid/sticky included, carry over; a new file
    // gets newFileMode.
    fchmod(fd, stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : newFileMode);

    bool ok = writeAllBytes(fd, data, length);
    // Flushed before the rename, so the new name never points at contents that are not on disk.
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && rename(name.data(), path.c_str()) != 0) ok = false;
    if (!ok) {
        // errno is kept across the unlink, so the caller sees why the write failed.
        int error = errno;
        unlink(name.data());
        errno = error;
    }
    return ok;
}

} // namespace platform
