/*
 * Builds the program-wide folder table from two registry text values: folders 0 to 6 are derived
 * from the program folder, and folders 7 to 20 are found under the data folder under whatever
 * letter case they have on disk. Also reads and writes DWORD settings under the user and machine
 * keys, and resolves file names inside folders by ignoring case. bootFilePath chains isUnsafeName,
 * a prefix test, toNativeSeparators and folderFilePath.
 */
#include "installPaths.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "boundedText.h"
#include "fileSystem.h"
#include "nativePath.h"
#include "programLog.h"
#include "textCompare.h"

using platform::regResult;
using platform::regRoot;

installPaths installFolders;

namespace {

constexpr const char* fdkModule = "installPaths";

const char machineKey[] = "Software\\Norvex";
const char userKey[] = "Software\\Norvex\\Fleetdesk";

// Names of folders 7 to 20 under the data folder.
const char* const dataFolderNames[] = {"connections", "everyone", "keys",         "logs",    "templates",
                                       "terminals",   "dhcp",     "audit",        "graphic", "chrome",
                                       "vlc",         "nvs",      "updateimages", "server"};

// A text value of at most 260 units, whatever its stored type. Empty values count as missing.
bool readPathValue(platform::regKey* key, const char* name, strokaW& out) {
    // 520 bytes hold 260 UTF-16 units. Units are read little-endian and stop at the first NUL. An
    // odd trailing byte is dropped.
    uint8_t bytes[520];
    uint32_t size = sizeof bytes;
    if (platform::regQueryValue(key, name, nullptr, bytes, &size) != regResult::ok) return false;
    char16_t units[261];
    uint32_t n = 0;
    for (; n < size / 2 && n < 260; ++n) {
        units[n] = char16_t(bytes[2 * n] | bytes[2 * n + 1] << 8);
        if (!units[n]) break;
    }
    // units has one more slot than the loop can fill, so there is always room for this terminator.
    units[n] = 0;
    if (n == 0) return false;
    out.assignW(units);
    return true;
}

void buildFolder(strokaW& out, const strokaW& base, const char* name) {
    out.assignFrom(base);
    out.appendNarrowZ(name);
    out.appendNarrowZ("/");
}

// Prefix test only, with no separator required: "chromeX/a" matches "chrome". A text shorter than
// the word fails when its NUL meets a letter of the word.
bool startsWithNoCase(const char* text, const char* word) {
    for (; *word; ++text, ++word)
        if (asciiToUpper(*text) != asciiToUpper(*word)) return false;
    return true;
}

} // namespace

installPaths::installPaths() : loaded(false), self(this) {
    for (int i = 0; i < installFolderCount; ++i)
        pathOf[i] = &path[i];
}

bool installPaths::load() {
    // Once the table is loaded, the registry is not read again.
    if (loaded) return true;
    platform::regKey* key = platform::regOpenKey(regRoot::localMachine, machineKey);
    if (!key) return false;
    strokaW text;
    // A null value name reads the key's default value.
    if (!readPathValue(key, "Programs", text) && !readPathValue(key, nullptr, text)) {
        platform::regCloseKey(key);
        return false;
    }
    path[folderProgram].assignFrom(text);
    appendFolderSeparator(path[folderProgram]);
    buildFolder(path[folderBin], path[folderProgram], "bin");
    buildFolder(path[folderSkin], path[folderBin], "skin");
    buildFolder(path[folderProgramData], path[folderProgram], "data");
    buildFolder(path[folderDocs], path[folderProgram], "docs");
    buildFolder(path[folderBootFiles], path[folderProgram], "tftpdroot");

    // Without Data the program folders stay filled, but loaded stays false, so the next call
    // rebuilds everything.
    if (!readPathValue(key, "Data", text)) {
        platform::regCloseKey(key);
        return false;
    }
    path[folderData].assignFrom(text);
    appendFolderSeparator(path[folderData]);
    // A failed close also leaves loaded false, even though the table is complete.
    if (!platform::regCloseKey(key)) {
        internalError("fileio", 72);
        return false;
    }
    // The folders of the data folder under the names they have there, letter case ignored.
    std::string data = toNativePath(path[folderData].text);
    // Index i takes dataFolderNames[i - 7]. For example, folderLogs (10) takes entry 3, "logs".
    // The name on disk replaces it when the two differ only in case.
    for (int i = folderConnections; i < installFolderCount; ++i)
        path[i].assignW(
            fromNativePath(platform::pathIgnoringCase(data, dataFolderNames[i - folderConnections]) + "/")
                .c_str());
    loaded = true;
    // The log is pointed at the folder only after loaded is set.
    setLogsFolder(toNativePath(path[folderLogs].text).c_str());
    return true;
}

const strokaW& installPaths::folder(int index) const {
    // For an index out of range, the error is reported and this shared empty text is returned
    // instead of reading past the table.
    static const strokaW none;
    if (index < 0 || index >= installFolderCount) {
        FDK_INTERNAL_ERROR();
        return none;
    }
    return path[index];
}

uint32_t regGetDword(regRoot root, const char* subkey, const char* name, uint32_t defaultValue, bool* found) {
    if (found) *found = false;
    platform::regKey* key = platform::regOpenKey(root, subkey);
    if (!key) {
        // A key not written yet (a user's first run) holds no value: only a key that cannot be read
        // is a fault.
        if (errno != ENOENT) internalError("fileio", 105);
        return defaultValue;
    }
    // A stored value shorter than 4 bytes leaves the high bytes zero. For example, a 2-byte value
    // gives its 16 bits.
    uint8_t bytes[4] = {};
    uint32_t size = sizeof bytes;
    uint32_t result = defaultValue;
    if (platform::regQueryValue(key, name, nullptr, bytes, &size) == regResult::ok) {
        result = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                 uint32_t(bytes[3]) << 24;
        if (found) *found = true;
    }
    platform::regCloseKey(key);
    return result;
}

bool regSetDword(regRoot root, const char* subkey, const char* name, uint32_t value) {
    platform::regKey* key = platform::regCreateKey(root, subkey);
    if (!key) return false;
    bool written = platform::regSetDwordValue(key, name, value);
    // errno from the write is kept, so a close that changes it does not hide why the write failed.
    int error = errno;
    if (!platform::regCloseKey(key)) internalError("fileio", 141);
    errno = error;
    return written;
}

uint32_t regGetUserDword(const char* name) {
    // The user key always passes 1 as the default and never reports whether the value was found.
    return regGetDword(regRoot::currentUser, userKey, name, 1, nullptr);
}

bool regSetUserDword(const char* name, uint32_t value) {
    return regSetDword(regRoot::currentUser, userKey, name, value);
}

bool regSetUserValues(const std::vector<platform::regValue>& values) {
    return platform::regSetValues(regRoot::currentUser, userKey, values);
}

uint32_t regGetMachineDword(const char* name, uint32_t defaultValue, bool* found) {
    return regGetDword(regRoot::localMachine, machineKey, name, defaultValue, found);
}

bool regSetMachineDword(const char* name, uint32_t value) {
    return regSetDword(regRoot::localMachine, machineKey, name, value);
}

void appendFolderSeparator(strokaW& text) {
    // An empty text gets "/" as well.
    if (text.length && (text.text[text.length - 1] == u'/' || text.text[text.length - 1] == u'\\')) return;
    text.appendNarrowZ("/");
}

char16_t* folderFilePath(char16_t* out260, const char16_t* folder, const char* name) {
    std::string native = toNativePath(folder);
    // A null name is treated as empty, which gives the folder itself as resolved by
    // pathIgnoringCase.
    wcsCopy260(out260, fromNativePath(platform::pathIgnoringCase(native, name ? name : "")).c_str());
    return out260;
}

char16_t* folderFilePath(char16_t* out260, const strokaW& folder, const char* name) {
    return folderFilePath(out260, folder.text, name);
}

bool isUnsafeName(const char* name) {
    if (!name || !*name) return false;
    // ".." is refused anywhere in the name, even inside a part such as "a..b". '/' and '\' are
    // still allowed after the first character.
    if (name[0] == '/' || name[0] == '\\' || strstr(name, "..")) return true;
    for (const char* p = name; *p; ++p) {
        char c = *p;
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       strchr("()-/[\\]_~.", c) != nullptr;
        if (!allowed) return true;
    }
    return false;
}

void toNativeSeparators(char* text) {
    for (; text && *text; ++text)
        if (*text == '\\') *text = '/';
}

bool bootFilePath(char16_t* out260, const char* name) {
    static const char* const dataPrefixes[] = {"chrome",       "connections", "everyone",  "graphic",
                                               "listincludes", "templates",   "terminals", "vlc"};
    // The buffer is emptied first, so callers that ignore a false return see an empty path.
    out260[0] = 0;
    // A name must never lead outside the two folders.
    if (!name || isUnsafeName(name)) return false;
    int base = folderBootFiles;
    // A matching prefix sends the name to the data folder root; the prefix stays part of the
    // relative name. Example: "Terminals/a.cfg" goes under the data folder, while "os1/boot.img"
    // stays under tftpdroot.
    for (const char* prefix : dataPrefixes)
        if (startsWithNoCase(name, prefix)) base = folderData;
    std::string relative = name;
    // '\' becomes '/' before the lookup, because folderFilePath splits parts only on '/'.
    toNativeSeparators(relative.data());
    folderFilePath(out260, installFolders.folder(base), relative.c_str());
    return true;
}
