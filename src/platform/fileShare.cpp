#include "fileShare.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int openDenyWrite(const std::string& path, bool write, bool append) {
    int flags = O_CLOEXEC | (write ? (O_WRONLY | O_CREAT | (append ? O_APPEND : 0)) : O_RDONLY);
    int fd = open(path.c_str(), flags, 0644);
    if (fd < 0) return -1;
    int error = 0;
    struct stat st;
    if (fstat(fd, &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (flock(fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
        error = errno == EWOULDBLOCK ? EACCES : errno;
    // Truncate only once no other open can see it: a refused open leaves the file as it was.
    else if (write && !append && ftruncate(fd, 0) != 0)
        error = errno;
    if (error != 0) {
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace platform
