#include "fileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct platform::folderSearch {
    std::vector<folderEntry> read;             // the folder's entries, when the search read them itself
    std::vector<const folderEntry*> matching; // the entries the mask selects, in order
    size_t next = 0;
};

namespace platform {

namespace {

char foldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// The names in an open folder (the descriptor stays the caller's), in the stable order.
bool namesIn(int folderFd, std::vector<std::string>& names) {
    std::vector<folderEntry> entries;
    if (!listFolder(folderFd, entries)) return false;
    for (folderEntry& e : entries)
        names.push_back(std::move(e.name));
    return true;
}

bool isDotName(const std::string& name) {
    return name == "." || name == "..";
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

// Names equal ignoring case sit side by side in the stable order; this finds where their run starts.
bool foldedBefore(const folderEntry& entry, std::string_view name) {
    size_t n = std::min(entry.name.size(), name.size());
    for (size_t i = 0; i < n; ++i) {
        char a = foldAscii(entry.name[i]), b = foldAscii(name[i]);
        if (a != b) return uint8_t(a) < uint8_t(b);
    }
    return entry.name.size() < name.size();
}

// The spelling `name` has in the folder: its own when it exists so, else that of the first entry
// equal to it ignoring case, else its own.
std::string spellingIn(const std::string& folder, const std::string& name) {
    struct stat st;
    if (name.empty() || isDotName(name) || lstat((folder + name).c_str(), &st) == 0) return name;
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return name;
    std::vector<folderEntry> entries;
    listFolder(fd, entries);
    close(fd);
    const folderEntry* found = findIgnoringCase(entries, name);
    return found ? found->name : name;
}

// What a directory entry is, from the type the directory read gave; a link, or an entry whose type
// the file system leaves open, is looked at.
bool describeEntry(int folderFd, const char* name, unsigned char type, folderEntry& entry) {
    entry.isLink = type == DT_LNK;
    entry.isDirectory = type == DT_DIR;
    entry.isFile = type == DT_REG;
    if (type != DT_LNK && type != DT_UNKNOWN) return true;
    struct stat st;
    if (type == DT_UNKNOWN) {
        if (fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false; // gone meanwhile
        entry.isLink = S_ISLNK(st.st_mode);
        entry.isDirectory = S_ISDIR(st.st_mode);
        entry.isFile = S_ISREG(st.st_mode);
    }
    if (entry.isLink && fstatat(folderFd, name, &st, 0) == 0) {
        entry.isDirectory = S_ISDIR(st.st_mode);
        entry.isFile = S_ISREG(st.st_mode);
    }
    return true;
}

// The entries of a search's folder that the mask selects; false when there are none.
bool selectMatching(folderSearch* search, const std::vector<folderEntry>& entries, const std::string& mask) {
    search->matching.reserve(entries.size());
    for (const folderEntry& entry : entries)
        if (maskMatches(mask.c_str(), entry.name.c_str())) search->matching.push_back(&entry);
    return !search->matching.empty();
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

bool beforeInOrder(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return uint8_t(foldAscii(a[i])) < uint8_t(foldAscii(b[i]));
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

bool listFolder(int folderFd, std::vector<folderEntry>& entries) {
    // The descriptor is read as it is, without a second one or a stream around it.
    constexpr size_t bufferSize = 32768;
    std::unique_ptr<char[]> block(new char[bufferSize]); // aligned for any entry
    char* buffer = block.get();
    for (;;) {
        ssize_t n = getdents64(folderFd, buffer, bufferSize);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
            at += e->d_reclen;
            folderEntry entry;
            if (!describeEntry(folderFd, e->d_name, e->d_type, entry)) continue;
            entry.name = e->d_name;
            entries.push_back(std::move(entry));
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const folderEntry& a, const folderEntry& b) { return beforeInOrder(a.name, b.name); });
    if (entries.capacity() - entries.size() > 64) entries.shrink_to_fit(); // a large folder's list is kept
    return true;
}

const folderEntry* findIgnoringCase(const std::vector<folderEntry>& entries, std::string_view name) {
    auto it = std::lower_bound(entries.begin(), entries.end(), name, foldedBefore);
    const folderEntry* first = nullptr;
    for (; it != entries.end() && sameNameIgnoringCase(it->name, name); ++it) {
        if (it->name == name) return &*it;
        if (!first) first = &*it;
    }
    return first;
}

folderSearch* folderSearchOpen(const std::string& folder, const std::string& mask) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto* search = new folderSearch;
    bool listed = listFolder(fd, search->read);
    int listError = errno;
    close(fd);
    if (!listed || !selectMatching(search, search->read, mask)) {
        delete search;
        errno = listed ? ENOENT : listError;
        return nullptr;
    }
    return search;
}

folderSearch* folderSearchOver(const std::vector<folderEntry>& entries, const std::string& mask) {
    auto* search = new folderSearch;
    if (selectMatching(search, entries, mask)) return search;
    delete search;
    errno = ENOENT;
    return nullptr;
}

bool folderSearchNext(folderSearch* search, folderEntry& entry) {
    if (!search || search->next >= search->matching.size()) return false;
    entry = *search->matching[search->next++];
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
