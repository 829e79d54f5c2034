#include "basic_terminal.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "boundedText.h"
#include "folderFiles.h"
#include "installPaths.h"
#include "lineReader.h"
#include "nativePath.h"
#include "programLog.h"
#include "smallFiles.h"
#include "terminalDHCP.h"
#include "textConversions.h"

namespace {

constexpr const char* fdkModule = "basic_terminal";

bool endsStoredLine(char16_t unit) {
    return unit == 7 || unit == 10 || unit == 13;
}

// The folder of a single item's load, read for what it stores.
struct itemFolder : platform::folderFiles {
    explicit itemFolder(const char16_t* path) { open(toNativePath(path)); }
};

} // namespace

bool deleteIfPresent(const char16_t* path) {
    if (unlink(toNativePath(path).c_str()) == 0 || errno == ENOENT) return true;
    FDK_INTERNAL_ERROR();
    return false;
}

basic_terminal::basic_terminal(const MAC& mac)
    : terminalID(mac), bootType(0), hidden(0), comment{}, onlineCountdown(0) {}

bool basic_terminal::folderPath(char16_t* out260) const {
    if (!filePath(out260, nullptr)) return false;
    appendBackslash260(out260);
    return true;
}

bool basic_terminal::saveComment() {
    char16_t path[260];
    if (!filePath(path, "comment")) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    if (!comment[0]) return deleteIfPresent(path);
    if (writeWideTextFile(path, comment)) return true;
    FDK_INTERNAL_ERROR();
    return false;
}

void basic_terminal::loadComment() {
    char16_t folder[260];
    if (!folderPath(folder)) {
        FDK_INTERNAL_ERROR();
        return;
    }
    loadCommentFrom(itemFolder(folder));
}

void basic_terminal::loadCommentFrom(const platform::folderFiles& folder) {
    comment[0] = 0;
    // Two bytes decide about the mark, then up to 124 more: 63 units, or 62 after the mark. The
    // comment is only ever replaced whole (a new file renamed over it), so a plain read sees one
    // version.
    uint8_t bytes[126];
    uint32_t n = 0;
    if (readFileStart(folder, "comment", bytes, sizeof bytes, n) != fileReadResult::ok || n < 2)
        return; // missing, unreadable, empty or a single byte
    int units = 0;
    for (uint32_t i = bytes[0] == 0xFF && bytes[1] == 0xFE ? 2 : 0; i + 1 < n; i += 2) {
        char16_t unit = char16_t(bytes[i] | bytes[i + 1] << 8);
        if (!unit || endsStoredLine(unit)) break;
        comment[units++] = unit;
    }
    comment[units] = 0;
}

bool basic_terminal::saveHidden() {
    char16_t path[260];
    if (!filePath(path, "hidden")) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    if (!hidden) return deleteIfPresent(path);
    if (writeTextFile(path, "1")) return true;
    FDK_INTERNAL_ERROR();
    return false;
}

void basic_terminal::loadHidden() {
    char16_t folder[260];
    if (folderPath(folder))
        loadHiddenFrom(itemFolder(folder));
    else
        hidden = 0;
}

void basic_terminal::loadHiddenFrom(const platform::folderFiles& folder) {
    hidden = fileExists(folder, "hidden") ? 1 : 0;
}

int basic_terminal::configFileState() const {
    // The list asks this of every terminal. A configuration under the names as written settles it at
    // one look: the folder and the file would be found under those very names, and nothing made.
    const strokaW& terminals = installFolders.folder(folderTerminals);
    if (macIsReal(mac) && !terminals.empty()) {
        char16_t macText[macTextSize];
        strokaW exact = terminals;
        exact.appendZ(mac.macToPathText(macText));
        exact.appendZ(u"/config.fdk");
        if (exact.length < 260 && fileExists(exact.text)) return 1;
    }
    // Else the folder is found (or made) once for both names, each searched for in any letter case.
    char16_t folder[260];
    if (!folderPath(folder)) {
        FDK_INTERNAL_ERROR();
        return 0;
    }
    char16_t path[260];
    if (fileExists(folderFilePath(path, folder, "config.fdk"))) return 1;
    return fileExists(folderFilePath(path, folder, "config.fdk.broken")) ? 2 : 0;
}

bool basic_terminal::loadDhcp() {
    char16_t folder[260];
    return folderPath(folder) && loadDhcpFrom(itemFolder(folder));
}

bool basic_terminal::loadDhcpFrom(const platform::folderFiles& folder) {
    if (!loadDhcpOptions(dhcpOptions, folder)) return false;
    bootType = loadBootType(folder);
    return true;
}

bool basic_terminal::saveDhcp() {
    char16_t folder[260];
    if (!macIsReal(mac) || !folderPath(folder)) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    if (bootType != bootTypeServer && !saveBootType(folder, bootType)) return false;
    return saveDhcpOptions(dhcpOptions, folder);
}

void basic_terminal::load() {
    platform::folderFiles files;
    char16_t folder[260];
    loadFolder(files, folder, nullptr);
}

bool basic_terminal::openFolder(platform::folderFiles& files, char16_t* out260,
                                const platform::folderFiles* terminals) const {
    if (terminals && macIsReal(mac)) {
        // The name the folder has among the entries, as folderOnDisk would find it.
        char16_t macText[macTextSize];
        char name[macTextSize];
        wideToNarrow(mac.macToPathText(macText), name, sizeof name);
        const platform::folderEntry* entry = terminals->find(name);
        if (entry && entry->isDirectory && files.open(*terminals, entry->name)) {
            wcsCopy260(out260, installFolders.folder(folderTerminals).text);
            wcsAppendN(out260, fromNativePath(entry->name).c_str(), 260);
            appendBackslash260(out260);
            return true;
        }
    }
    // Else by its path, the folder made when it is missing; one that cannot be read holds nothing.
    if (!folderPath(out260)) return false;
    files.open(toNativePath(out260));
    return true;
}

bool basic_terminal::loadFolder(platform::folderFiles& files, char16_t* out260,
                                const platform::folderFiles* terminals) {
    if (!openFolder(files, out260, terminals)) {
        FDK_INTERNAL_ERROR(); // neither identity, DHCP settings nor comment can be read
        hidden = 0;
        return false;
    }
    terminalID::loadFrom(files);
    if (!loadDhcpFrom(files)) FDK_INTERNAL_ERROR();
    loadHiddenFrom(files);
    loadCommentFrom(files);
    return true;
}

bool basic_terminal::saveBasic() {
    if (terminalID::save() && saveDhcp() && saveHidden() && saveComment()) return true;
    FDK_INTERNAL_ERROR();
    return false;
}
