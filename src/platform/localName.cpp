#include "localName.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platformRoot.h"

namespace platform {

namespace {

constexpr size_t maxNameLength = 64;

// The socket's file name of an allowed name (lower case), or empty when the name is not allowed.
std::string socketFileName(const char* name, const char* prefix) {
    if (!name) return {};
    std::string text = name;
    std::string windowsPrefix = prefix;
    if (text.size() >= windowsPrefix.size() &&
        strncasecmp(text.c_str(), windowsPrefix.c_str(), windowsPrefix.size()) == 0)
        text.erase(0, windowsPrefix.size());
    if (text.empty() || text.size() > maxNameLength || text[0] == '.') return {};
    for (char& c : text) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.';
        if (!allowed) return {};
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    return text;
}

// Where an allowed name's socket lies: its folder and file name (empty when the name is not allowed).
struct socketPlace {
    std::string folder;
    std::string file;
};

socketPlace placeOf(const char* name, const char* prefix, const char* kind) {
    return {runtimeFolder() + kind + "/", socketFileName(name, prefix)};
}

// By how many bytes the place's path passes what a local socket's path may have.
size_t excessOf(const socketPlace& place) {
    size_t length = place.folder.size() + place.file.size();
    return length > maxLocalSocketPath ? length - maxLocalSocketPath : 0;
}

} // namespace

std::string localSocketPath(const char* name, const char* prefix, const char* kind) {
    socketPlace place = placeOf(name, prefix, kind);
    if (!place.file.empty() && excessOf(place) > 0) {
        errno = ENAMETOOLONG;
        return {};
    }
    if (place.file.empty() || !makePrivateFolder(place.folder)) {
        errno = EINVAL;
        return {};
    }
    return place.folder + place.file;
}

size_t localNameExcess(const char* name, const char* prefix, const char* kind) {
    socketPlace place = placeOf(name, prefix, kind);
    return place.file.empty() ? 0 : excessOf(place);
}

sockaddr_un localSocketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

namespace {

// Whether `lock` is an open file of the name's lock file as the path names it now: a lock taken on a
// file that is no longer the one at the path holds nothing, and a new holder may have the path's file.
bool isNameLock(const std::string& lockPath, int lock) {
    struct stat held, named;
    errno = 0;
    return fstat(lock, &held) == 0 && lstat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// The head of a file of /proc, where what the kernel says of a descriptor comes first; empty when it
// cannot be read.
std::string procText(const std::string& path) {
    std::string text(4096, '\0');
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t n = fd < 0 ? -1 : read(fd, text.data(), text.size());
    if (fd >= 0) close(fd);
    text.resize(n > 0 ? size_t(n) : 0);
    return text;
}

// The second lock of the name's holder, on the same open file as its flock: an open file's lock on the
// whole file, which travels with a handed descriptor as the flock does, and which a look can test
// without taking it (a flock can only be taken).
struct flock wholeFile() {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    return range;
}

// Takes the name's locks through `lock`: the flock first, which keeps out a copy of the build before,
// which takes only that one. Either one held through this open file already is kept.
bool lockName(int lock) {
    struct flock range = wholeFile();
    return flock(lock, LOCK_EX | LOCK_NB) == 0 && fcntl(lock, F_OFD_SETLK, &range) == 0;
}

} // namespace

int takeNameLock(const std::string& path) {
    std::string lockPath = path + ".lock";
    for (;;) {
        int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock < 0) return -1;
        if (!lockName(lock)) {
            int error = errno;
            close(lock);
            errno = error;
            return -1;
        }
        // The last holder removes the file before it lets go.
        if (isNameLock(lockPath, lock)) return lock;
        int error = errno;
        close(lock);
        // Removed (ENOENT) or made anew (no error) meanwhile: the path's file is taken afresh.
        if (error != 0 && error != ENOENT) {
            errno = error;
            return -1;
        }
    }
}

bool holdsNameLock(const std::string& path, int lock) {
    // A descriptor that shares the holder's open file holds its locks: taking them again changes nothing.
    // Any other open file of the lock file finds them taken.
    if (!isNameLock(path + ".lock", lock)) return false;
    if (!lockName(lock)) return false;
    return isNameLock(path + ".lock", lock);
}

bool nameLockHeld(const std::string& path) {
    // Read only, and only a plain file: a pipe put in its place holds no look, a link leads it nowhere.
    int fd = open((path + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    struct flock range = wholeFile();
    bool held = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_OFD_GETLK, &range) == 0 &&
                range.l_type != F_UNLCK;
    close(fd);
    return held;
}

void releaseNameLock(const std::string& path, int lock) {
    unlink((path + ".lock").c_str());
    close(lock);
}

bool processHoldsNameLock(const std::string& path, int pid) {
    struct stat named;
    if (pid <= 0 || lstat((path + ".lock").c_str(), &named) != 0) return false;
    std::string process = "/proc/" + std::to_string(pid);
    DIR* descriptors = opendir((process + "/fdinfo").c_str());
    if (!descriptors) return false;
    bool holds = false;
    while (dirent* entry = readdir(descriptors)) {
        if (entry->d_name[0] == '.') continue;
        // The kernel lists under a descriptor the locks held through its open file: only a descriptor
        // with one is looked up, so the process's other files are never touched.
        std::string info = procText(process + "/fdinfo/" + entry->d_name);
        if (info.find("\nlock:\t") == std::string::npos) continue;
        struct stat held;
        if (stat((process + "/fd/" + entry->d_name).c_str(), &held) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            holds = true;
            break;
        }
    }
    closedir(descriptors);
    return holds;
}

} // namespace platform
