#include "basic_terminal.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "fileio.h"
#include "fstream.h"
#include "misc3.h"
#include "nativePath.h"
#include "terminalDHCP.h"
#include "textHelpers.h"

namespace {

bool endsStoredLine(char16_t unit) {
    return unit == 7 || unit == 10 || unit == 13;
}

// A missing file is no error.
bool deleteIfPresent(const char16_t* path) {
    return unlink(toNativePath(path).c_str()) == 0 || errno == ENOENT;
}

} // namespace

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
    char16_t path[260];
    if (!filePath(path, "comment")) {
        FDK_INTERNAL_ERROR();
        return;
    }
    comment[0] = 0;
    if (!fileExists(path)) return;
    fstream file;
    if (!file.openRead(path)) return;
    // Two bytes decide about the mark, then up to 124 more: 63 units, or 62 after the mark.
    uint8_t bytes[126];
    int n = file.read(bytes, 2);
    if (n != 2) return;
    int start = bytes[0] == 0xFF && bytes[1] == 0xFE ? 2 : 0;
    int more = file.read(bytes + 2, 124);
    if (more < 0) return;
    n += more;
    int units = 0;
    for (int i = start; i + 1 < n; i += 2) {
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
    char16_t path[260];
    hidden = filePath(path, "hidden") && fileExists(path) ? 1 : 0;
}

int basic_terminal::configFileState() const {
    char16_t path[260];
    if (!filePath(path, "config.fdk")) {
        FDK_INTERNAL_ERROR();
        return 0;
    }
    if (fileExists(path)) return 1;
    wcsAppendAscii260(path, ".broken");
    return fileExists(path) ? 2 : 0;
}

bool basic_terminal::loadDhcp() {
    char16_t folder[260];
    if (!folderPath(folder) || !loadDhcpOptions(dhcpOptions, folder)) return false;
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
    terminalID::load();
    if (!loadDhcp()) FDK_INTERNAL_ERROR();
    loadHidden();
    loadComment();
}

bool basic_terminal::saveBasic() {
    if (terminalID::save() && saveDhcp() && saveHidden() && saveComment()) return true;
    FDK_INTERNAL_ERROR();
    return false;
}
