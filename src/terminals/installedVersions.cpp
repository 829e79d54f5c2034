/*
 * Keeps the installed versions in a fixed table, filled once by loadVersions from the folders of
 * the boot-files root. A folder is kept only when its name parses as a version and it holds PC or
 * Pi boot files. Each kept folder is inserted so that the table stays sorted newest first.
 * resetVersions frees the names and allows another load. The getters index the table and report an
 * out-of-range index as an internal error.
 */
#include "installedVersions.h"

#include "allocator.h"
#include "dirEnum.h"
#include "programLog.h"
#include "installPaths.h"
#include "smallFiles.h"
#include "boundedText.h"

namespace {

constexpr const char* fdkModule = "versionController";

// Entries 0 .. versionsCount - 1 are in use, in descending packed order.
versionInfo versions[maxVersions];
int versionsCount = 0;
// Set before the scan starts, so a second load is refused even when the first one found nothing.
bool versionsLoaded = false;

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Sorted newest first; an equal version goes after the ones already there.
void insertVersion(const versionInfo& entry) {
    // Skips every entry at least as new; with 2.1.5 and 1.0.3 stored, another 2.1.5 lands at index
    // 1. The caller has checked that a slot is free.
    int at = 0;
    while (at < versionsCount && versions[at].packed >= entry.packed)
        ++at;
    for (int i = versionsCount; i > at; --i)
        versions[i] = versions[i - 1];
    versions[at] = entry;
    ++versionsCount;
}

void releaseNames(versionInfo& entry) {
    fdkheap::release(entry.name);
    fdkheap::release(entry.nameW);
    // Zeroes the entry so that no freed pointer is left in the table.
    entry = versionInfo{};
}

// What the version folder holds: PC files are norvex.pxe with packages, Pi files the pi2 folder;
// -1 for neither.
int32_t folderKind(const char16_t* folder) {
    char16_t pxe[260], packages[260], pi[260];
    if (!versionFolderPath(pxe, folder, "/norvex.pxe") || !versionFolderPath(packages, folder, "/packages") ||
        !versionFolderPath(pi, folder, "/pi2"))
        return -1;
    bool pc = fileExists(pxe) && fileExists(packages);
    bool raspberry = fileExists(pi);
    // A folder with both norvex.pxe and packages plus pi2 counts as both kinds; pi2 alone counts
    // as Pi; packages without norvex.pxe counts as neither.
    if (pc) return raspberry ? versionKindBoth : versionKindPc;
    return raspberry ? versionKindPi : -1;
}

const versionInfo* entryAt(int index) {
    if (index < 0 || index >= versionsCount) {
        FDK_INTERNAL_ERROR();
        return nullptr;
    }
    return &versions[index];
}

} // namespace

int parseVersion(const char16_t* text, int* major, int* minor, int* build) {
    if (!text || !isDigit(text[0]) || text[1] != u'.' || !isDigit(text[2]) || text[3] != u'.' ||
        !isDigit(text[4]))
        return -1;
    *major = text[0] - u'0';
    *minor = text[2] - u'0';
    *build = text[4] - u'0';
    // "1.2.34" gives build 34 and returns 6; "1.2.3x" keeps build 3 and returns 5.
    if (!isDigit(text[5])) return 5;
    *build = *build * 10 + (text[5] - u'0');
    return 6;
}

bool versionInfo::set(const char16_t* folderName) {
    int major, minor, build;
    if (parseVersion(folderName, &major, &minor, &build) < 0) return false;
    size_t n = 0;
    while (folderName[n])
        ++n;
    char* narrow = static_cast<char*>(fdkheap::allocate(n + 1));
    char16_t* wide = static_cast<char16_t*>(fdkheap::allocate((n + 1) * sizeof(char16_t)));
    if (!narrow || !wide) {
        FDK_INTERNAL_ERROR();
        fdkheap::release(narrow);
        fdkheap::release(wide);
        return false;
    }
    for (size_t i = 0; i <= n; ++i) {
        // The narrow name keeps only the low byte of each unit.
        narrow[i] = char(folderName[i] & 0xFF);
        wide[i] = folderName[i];
    }
    name = narrow;
    nameW = wide;
    // "1.2.34" packs to 0x010222; a build of at most 99 fits its byte, so packed order is version
    // order.
    packed = uint32_t(major) << 16 | uint32_t(minor) << 8 | uint32_t(build);
    return true;
}

bool versionFolderPath(char16_t* out260, const char16_t* folder, const char* name) {
    // A length other than the one expected means the append cut the path.
    size_t expected = wcsLenBounded(folder, 260) + strLength(name);
    if (!wcsCopy260(out260, folder) || wcsAppendAscii260(out260, name) != expected) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    return true;
}

void loadVersions() {
    if (versionsLoaded) {
        FDK_INTERNAL_ERROR();
        return;
    }
    versionsLoaded = true;
    directoriesEnum folders(installFolders.folder(folderBootFiles).text);
    while (folders.next()) {
        // Checked before each insert, so insertVersion never writes past the array.
        if (versionsCount >= maxVersions) {
            FDK_INTERNAL_ERROR();
            break;
        }
        int major, minor, build;
        if (parseVersion(folders.name, &major, &minor, &build) < 0) continue;
        versionInfo entry{};
        entry.kind = folderKind(folders.path);
        if (entry.kind < 0) {
            // A stray folder is reported and passed over: stopping here would hide every version
            // that comes after it.
            FDK_INTERNAL_ERROR();
            continue;
        }
        // set fails only on allocation failure here, because the name has already parsed; such a
        // folder is left out.
        if (entry.set(folders.name)) insertVersion(entry);
    }
}

void resetVersions() {
    for (int i = 0; i < versionsCount; ++i)
        releaseNames(versions[i]);
    versionsCount = 0;
    versionsLoaded = false;
}

int getVersionsCount() {
    return versionsCount;
}

const char* getVersionName(int index) {
    const versionInfo* entry = entryAt(index);
    return entry ? entry->name : nullptr;
}

const char16_t* getVersionNameW(int index) {
    const versionInfo* entry = entryAt(index);
    return entry ? entry->nameW : nullptr;
}

int countPcVersions() {
    int n = 0;
    // Both-kind folders count here and in countPiVersions.
    for (int i = 0; i < versionsCount; ++i)
        n += versions[i].kind != versionKindPi;
    return n;
}

int countPiVersions() {
    int n = 0;
    for (int i = 0; i < versionsCount; ++i)
        n += versions[i].kind != versionKindPc;
    return n;
}
