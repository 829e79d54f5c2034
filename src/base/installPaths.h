// The installation's folders, read once from HKLM Software\Norvex, the program's registry DWORD
// settings and the path helpers built on the folders. Every folder path ends in '/'.
#pragma once

#include <cstdint>
#include <vector>

#include "registry.h"
#include "stroka.h"

// Indexes of the folder table.
enum installFolder : int {
    folderProgram = 0,
    folderData = 1,
    folderBin = 2,
    folderSkin = 3,
    folderProgramData = 4,
    folderDocs = 5,
    folderBootFiles = 6, // tftpdroot: one folder per installed operating-system version
    folderConnections = 7,
    folderEveryone = 8,
    folderKeys = 9,
    folderLogs = 10,
    folderTemplates = 11,
    folderTerminals = 12,
    folderDhcp = 13,
    folderAudit = 14,
    folderGraphic = 15,
    folderChrome = 16,
    folderVlc = 17,
    folderNvs = 18,
    folderUpdateImages = 19,
    folderServer = 20,
};
constexpr int installFolderCount = 21;

class installPaths {
  public:
    bool loaded;
    strokaW path[installFolderCount];
    installPaths* self;
    strokaW* pathOf[installFolderCount];

    installPaths();
    installPaths(const installPaths&) = delete;
    installPaths& operator=(const installPaths&) = delete;

    // Reads `Programs` (or the key's default value) and `Data` and builds the table; later calls
    // return true at once. False when the installation's values cannot be read; then the next
    // call tries again. Points the program log at the logs folder.
    bool load();
    // The folder of an index (0 to 20); empty before load.
    const strokaW& folder(int index) const;
};

// The program-wide folder table.
extern installPaths installFolders;

// DWORD values. A value that cannot be read gives `defaultValue` and found false; its bytes are
// taken whatever its type, when there are at most 4 of them. A key that cannot be opened is an
// internal error, unless it does not exist yet.
uint32_t regGetDword(platform::regRoot root, const char* subkey, const char* name, uint32_t defaultValue,
                     bool* found);
// Creates the key when missing and writes a REG_DWORD; false with errno (registry.h) when it was not
// stored, which the caller tells (a failed close is an internal error: the value is stored all the same).
bool regSetDword(platform::regRoot root, const char* subkey, const char* name, uint32_t value);
// The user's settings under HKCU Software\Norvex\Fleetdesk; a missing value reads as 1.
uint32_t regGetUserDword(const char* name);
bool regSetUserDword(const char* name, uint32_t value);
// Several of them in one write: all stored or none (errno as above).
bool regSetUserValues(const std::vector<platform::regValue>& values);
// The installation's values under HKLM Software\Norvex.
uint32_t regGetMachineDword(const char* name, uint32_t defaultValue, bool* found);
bool regSetMachineDword(const char* name, uint32_t value);

// Appends '/' unless the text ends in '/' or '\' already.
void appendFolderSeparator(strokaW& text);
// `folder` (ending in '/') followed by `name` in a 260-unit buffer (bounded); returns it. The data
// folder was made for a file system that ignores letter case: each part of `name` ('/' between
// parts) that does not exist as written takes the spelling of an entry that differs from it only in
// ASCII case, so reads, writes and deletions reach the file that is there; a name that exists in no
// case stays as written.
char16_t* folderFilePath(char16_t* out260, const char16_t* folder, const char* name);
char16_t* folderFilePath(char16_t* out260, const strokaW& folder, const char* name);
// True when a name is not safe inside a folder: it starts with '/' or '\', holds "..", or holds a
// character other than letters, digits and ()-/[\]_~. (an empty name is safe).
bool isUnsafeName(const char* name);
// Separators written as '\' become this system's '/', in place.
void toNativeSeparators(char* text);
// The path of a file the boot services serve: names under chrome, connections, everyone, graphic,
// listincludes, templates, terminals or vlc (any letter case) lie in the data folder, the others in
// the boot-files root, each part found ignoring case as folderFilePath finds it. An unsafe name gives
// an empty path and false.
bool bootFilePath(char16_t* out260, const char* name);
