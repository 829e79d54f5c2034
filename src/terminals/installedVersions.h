// The installed operating-system versions: one folder per version under the boot-files root,
// scanned once at start into a table sorted newest first.
#pragma once

#include <cstdint>

// What a version folder holds boot files for.
enum : int32_t { versionKindBoth = 0, versionKindPc = 1, versionKindPi = 2 };

struct versionInfo {
    char* name;      // folder name; allocated once, kept for the life of the program
    char16_t* nameW; // the same, wide
    uint32_t packed; // major << 16 | minor << 8 | build
    int32_t kind;

    // Fills the entry from a folder name; false when the name is not a version.
    bool set(const char16_t* folderName);
};

constexpr int maxVersions = 128;

// Digit "." digit "." digit with an optional second build digit; the characters used (5 or 6) or -1.
// What follows is not looked at.
int parseVersion(const char16_t* text, int* major, int* minor, int* build);

// `folder` followed by `name` in a 260-unit buffer; false (and an internal error report) when it
// does not fit, since a cut path would name another file.
bool versionFolderPath(char16_t* out260, const char16_t* folder, const char* name);

// Start-up scan of the boot-files root; a second call is an internal error and does nothing.
void loadVersions();
// Empties the table (program end; tests start again with it).
void resetVersions();

int getVersionsCount();
// Entry `index`, 0 the newest; out of range: internal error, null.
const char* getVersionName(int index);
const char16_t* getVersionNameW(int index);
// Versions with PC boot files, and with Raspberry Pi boot files.
int countPcVersions();
int countPiVersions();
