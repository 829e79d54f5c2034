// Files and folders as the program's folder searches, mapped files and tree deletion expect them.
// Paths are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// True when something exists at `path` (file or folder; a link counts by its target).
bool pathExists(const std::string& path);

// Name masks as the program writes them: '*' any run; '?' one character other than '.', or none at
// the end of the name or before a dot; a dot followed only by wildcards also matches a name without
// one ("*.*"). ASCII letters are compared ignoring case.
bool maskMatches(const char* mask, const char* name);

struct folderEntry {
    std::string name;
    bool isDirectory; // a folder, or a link to one
    bool isLink;
    bool isFile; // a regular file, or a link to one
};

// The stable order of folder searches: by name ignoring ASCII case, then by bytes.
bool beforeInOrder(std::string_view a, std::string_view b);
// The entries of a folder opened for this (the descriptor stays the caller's, read to its end), "."
// and ".." included, in the stable order; false (errno) when it cannot be read. The kind of an entry comes from the directory
// read itself; only a link, or an entry of a kind the file system does not tell, is looked at.
bool listFolder(int folderFd, std::vector<folderEntry>& entries);
// The entry that `name` names among entries in the stable order when ASCII letter case is ignored: the
// entry spelt so, else the first that differs from it only in case; null when there is none.
const folderEntry* findIgnoringCase(const std::vector<folderEntry>& entries, std::string_view name);

// A folder search: the entries of `folder` whose names match `mask`, "." and ".." included when
// they match, taken when the search opens and given in a stable order (by name ignoring ASCII case,
// then by bytes). Null when the folder cannot be read or nothing matches.
struct folderSearch;
folderSearch* folderSearchOpen(const std::string& folder, const std::string& mask);
// The same over the entries of a folder already read, in the stable order.
folderSearch* folderSearchOver(const std::vector<folderEntry>& entries, const std::string& mask);
bool folderSearchNext(folderSearch* search, folderEntry& entry);
void folderSearchClose(folderSearch* search);

// `relative` (names joined by '/') under `folder` (empty, or ending in '/') as a file system that
// ignores letter case finds it: each name that does not exist under its own spelling takes the
// spelling of an entry that differs from it only in ASCII letter case (the first in the stable
// order), and keeps its own when there is none, so that a new file gets the name as written.
std::string pathIgnoringCase(const std::string& folder, const std::string& relative);

// Writes every byte, going on after a short write or an interrupted one; false (errno set) when a
// write fails or writes nothing.
bool writeAllBytes(int fd, const void* data, size_t length);
// The size of an open file; false when it cannot be learnt.
bool fileSizeOf(int fd, uint64_t& size);
// Maps `size` bytes (not 0) of an open file read-only; null with errno on failure.
const uint8_t* mapReadOnly(int fd, size_t size);
void unmapView(const uint8_t* data, size_t size);
void closeFile(int fd);

// What deleteTree asks and tells its caller.
class treeDeleteHooks {
  public:
    virtual ~treeDeleteHooks() = default;
    // True leaves the file (or link) named `name` in place.
    virtual bool keepFile(const std::string& name) {
        (void)name;
        return false;
    }
    // A file or link that could not be removed; `error` is the errno.
    virtual void fileNotDeleted(const std::string& path, int error) { (void)path, (void)error; }
    // A sub-folder that could not be removed with all it held; `error` is the errno.
    virtual void folderNotDeleted(const std::string& path, int error) { (void)path, (void)error; }
};

// Deletes `folder` with everything in it, sub-folders first, except the files the hooks keep
// (hooks may be null). Links are removed, never followed: a folder is entered only through a
// handle opened without following links, so nothing outside the tree is touched even when
// entries are swapped for links meanwhile. True when `folder` itself is gone; a folder that is a
// link is not deleted.
bool deleteTree(const std::string& folder, treeDeleteHooks* hooks);

} // namespace platform
