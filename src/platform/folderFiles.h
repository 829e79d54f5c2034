// A folder read once: its entries in the stable order of folder searches, a name found among them as a
// file system that ignores letter case finds it, and its files opened through the folder's descriptor by
// the names found. Reading a folder's files this way costs one directory read and one open per file,
// with no look-up of a name that the directory read has already answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fileSystem.h"

namespace platform {

class folderFiles {
  public:
    folderFiles() = default;
    ~folderFiles() { close(); }
    folderFiles(const folderFiles&) = delete;
    folderFiles& operator=(const folderFiles&) = delete;

    // Opens the folder at `path` (UTF-8), or the sub-folder `name` of an open folder, and reads its
    // entries; false (errno set, nothing listed) when it cannot be opened or read.
    bool open(const std::string& path);
    bool open(const folderFiles& parent, const std::string& name);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // The folder's path as opened, without a trailing '/'.
    const std::string& path() const { return path_; }

    // Every entry but "." and "..", in the stable order (by name ignoring ASCII case, then by bytes).
    const std::vector<folderEntry>& entries() const { return entries_; }
    // The entry `name` names when ASCII letter case is ignored: the entry spelt so, else the first in
    // the stable order that differs from it only in case; null when there is none. This is the rule
    // of pathIgnoringCase.
    const folderEntry* find(std::string_view name) const;

    // Opens the entry's file for reading (close-on-exec); -1 with errno: EISDIR for a folder, ENOENT
    // for a link that leads nowhere, EINVAL for an entry that is no file.
    int openFile(const folderEntry& entry) const;
    // The folder's last-write time (by its path when it could not be opened); false (errno) when it
    // cannot be learnt.
    bool lastWriteTime(int64_t& seconds, int64_t& nanoseconds) const;

  private:
    int fd_ = -1;
    std::string path_;
    std::vector<folderEntry> entries_;

    bool list();
};

// Reads up to `capacity` bytes from an open file's position: the count, which is less than `capacity`
// only at the end of the file; -1 with errno when a read fails.
long readUpTo(int fd, void* buffer, size_t capacity);

} // namespace platform
