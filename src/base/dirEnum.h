// Folder enumerators: walk the entries of one folder that match a mask, in a stable order, and stop
// at those that the class's `accept` takes.
#pragma once

#include <cstdint>
#include <string>

#include "fileSystem.h"

namespace platform {
class folderFiles;
}

constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400; // the entry is a link

// The current entry as the folder search gives it.
struct findDataW {
    uint32_t attributes;
    char16_t fileName[260];
};

class dirEnum {
  public:
    findDataW findData;
    platform::folderSearch* search;
    char16_t folder[260]; // always ends in '/'
    char mask[32];
    const char16_t* namePtr;
    char16_t path[260]; // folder + name of the current entry
    const char16_t* const& name;
    const char16_t* const pathRef;
    // The current entry's path as its bytes are on disk: a name that is not UTF-8 reads as U+FFFD in
    // `path`, which names no file.
    std::string nativePath;
    const platform::folderFiles* folderRead; // null: the folder is read when the search starts

    // A null mask gives an empty one; a mask is cut at 31 characters.
    dirEnum(const char16_t* folder, const char* mask);
    // The entries of `folder` as `folderRead` (open on that folder) has read them.
    dirEnum(const platform::folderFiles& folderRead, const char16_t* folder, const char* mask);
    dirEnum(const dirEnum&) = delete;
    dirEnum& operator=(const dirEnum&) = delete;
    virtual ~dirEnum();

    // Decides whether next() stops at an entry; this one takes every entry.
    virtual bool accept(const findDataW& entry);

    // Moves to the next accepted entry; false at the end (the search is then closed).
    bool next();
    void close();
    bool isDirectory() const { return (findData.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool isNotDirectory() const { return !isDirectory(); }
};

// Entries that are not folders.
class filesEnum : public dirEnum {
  public:
    filesEnum(const char16_t* folder, const char* mask) : dirEnum(folder, mask) {}
    bool accept(const findDataW& entry) override;
};

// Folders named like an operating-system version ("?.?.??").
class directoriesEnum : public dirEnum {
  public:
    explicit directoriesEnum(const char16_t* folder) : dirEnum(folder, "?.?.??") {}
    bool accept(const findDataW& entry) override;
};

// The terminal folders of the terminals folder: folders named by a MAC in the '.' form.
class terminalsDirEnum : public dirEnum {
  public:
    terminalsDirEnum();
    // Over the terminals folder as already read.
    explicit terminalsDirEnum(const platform::folderFiles& terminalsRead);
    bool accept(const findDataW& entry) override;
};

// The graphic themes of the graphic folder: folders named with letters, digits, '_' and blanks that
// hold a menu, wait or popup picture.
class graphicDirEnum : public dirEnum {
  public:
    graphicDirEnum();
    bool accept(const findDataW& entry) override;
};
