#include "fileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct platform::folderSearch {
    std::vector<folderEntry> entries;
    size_t next = 0;
};

namespace platform {

namespace {

char foldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

bool beforeInOrder(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return uint8_t(foldAscii(a[i])) < uint8_t(foldAscii(b[i]));
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// The names in an open folder (the descriptor stays the caller's), in the stable order.
bool namesIn(int folderFd, std::vector<std::string>& names) {
    int copy = dup(folderFd);
    DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0) close(copy);
        return false;
    }
    while (dirent* e = readdir(dir))
        names.push_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end(), beforeInOrder);
    return true;
}

bool isDotName(const std::string& name) {
    return name == "." || name == "..";
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

// The spelling `name` has in the folder: its own when it exists so, else that of the first entry
// equal to it ignoring case, else its own.
std::string spellingIn(const std::string& folder, const std::string& name) {
    struct stat st;
    if (name.empty() || isDotName(name) || lstat((folder + name).c_str(), &st) == 0) return name;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return name;
    std::string found;
    while (dirent* e = readdir(dir))
        if (sameNameIgnoringCase(e->d_name, name) && (found.empty() || beforeInOrder(e->d_name, found)))
            found = e->d_name;
    closedir(dir);
    return found.empty() ? name : found;
}

void deleteContents(int folderFd, const std::string& path, treeDeleteHooks& hooks) {
    std::vector<std::string> names;
    if (!namesIn(folderFd, names)) return;
    for (const std::string& name : names) {
        if (isDotName(name)) continue;
        struct stat st;
        if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue; // gone meanwhile
        if (S_ISDIR(st.st_mode)) {
            int sub = openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0 || (errno != ELOOP && errno != ENOTDIR)) {
                bool removed = false;
                if (sub >= 0) {
                    deleteContents(sub, path + name + "/", hooks);
                    close(sub);
                    removed = unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) == 0;
                }
                if (!removed) hooks.folderNotDeleted(path + name + "/", errno);
                continue;
            }
            // Swapped for a link since it was looked at: removed like a file below.
        }
        if (hooks.keepFile(name)) continue;
        if (unlinkat(folderFd, name.c_str(), 0) != 0) hooks.fileNotDeleted(path + name, errno);
    }
}

} // namespace

bool pathExists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

bool maskMatches(const char* mask, const char* name) {
    switch (*mask) {
    case 0:
        return *name == 0;
    case '*':
        return maskMatches(mask + 1, name) || (*name && maskMatches(mask, name + 1));
    case '?':
        // One character, but none at the end of the name or before a dot.
        if ((*name == 0 || *name == '.') && maskMatches(mask + 1, name)) return true;
        return *name && *name != '.' && maskMatches(mask + 1, name + 1);
    case '.':
        // A dot followed only by wildcards also matches the end of a name without one ("*.*").
        if (*name == 0) return strspn(mask + 1, "*?") == strlen(mask + 1);
        return *name == '.' && maskMatches(mask + 1, name + 1);
    default:
        return foldAscii(*mask) == foldAscii(*name) && maskMatches(mask + 1, name + 1);
    }
}

folderSearch* folderSearchOpen(const std::string& folder, const std::string& mask) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::vector<std::string> names;
    bool listed = namesIn(fd, names);
    int listError = errno;
    folderSearch* search = new folderSearch;
    for (const std::string& name : names) {
        if (!maskMatches(mask.c_str(), name.c_str())) continue;
        struct stat own, target;
        if (fstatat(fd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
        bool link = S_ISLNK(own.st_mode);
        bool directory = link ? fstatat(fd, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode)
                              : S_ISDIR(own.st_mode);
        search->entries.push_back(folderEntry{name, directory, link});
    }
    close(fd);
    if (!listed || search->entries.empty()) {
        delete search;
        errno = listed ? ENOENT : listError;
        return nullptr;
    }
    return search;
}

bool folderSearchNext(folderSearch* search, folderEntry& entry) {
    if (!search || search->next >= search->entries.size()) return false;
    entry = search->entries[search->next++];
    return true;
}

void folderSearchClose(folderSearch* search) {
    delete search;
}

bool fileSizeOf(int fd, uint64_t& size) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    size = uint64_t(st.st_size);
    return true;
}

const uint8_t* mapReadOnly(int fd, size_t size) {
    void* view = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    return view == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(view);
}

void unmapView(const uint8_t* data, size_t size) {
    if (data) munmap(const_cast<uint8_t*>(data), size);
}

void closeFile(int fd) {
    if (fd >= 0) close(fd);
}

bool deleteTree(const std::string& folder, treeDeleteHooks* hooks) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    treeDeleteHooks none;
    deleteContents(fd, path + "/", hooks ? *hooks : none);
    close(fd);
    return rmdir(path.c_str()) == 0;
}

std::string pathIgnoringCase(const std::string& folder, const std::string& relative) {
    std::string resolved = folder;
    for (size_t start = 0;;) {
        size_t end = relative.find('/', start);
        resolved +=
            spellingIn(resolved, relative.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) return resolved;
        resolved += '/';
        start = end + 1;
    }
}

bool writeAllBytes(int fd, const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

} // namespace platform
