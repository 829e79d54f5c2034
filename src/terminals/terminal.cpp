/*
 * Builds terminal records, saves their WOLport and config.fdk files, sets their IP and version,
 * and looks records up in terminalRegistry.all. A lookup judges each record by the first key that
 * it and the probe both have, in the order MAC, IP, host, then comment. The functions for the
 * current terminal start from requireCurrentTerminal, which reports an internal error and gives
 * null when no terminal is current, so they then do nothing or return false. setIP checks a new
 * address against the other records and against the subnet check installed through
 * setIpSubnetCheck.
 */
#include "terminal.h"

#include <cerrno>

#include "boundedText.h"
#include "desktop.h"
#include "folderFiles.h"
#include "folderTree.h"
#include "installPaths.h"
#include "nativePath.h"
#include "optionsDHCPText.h"
#include "programLog.h"
#include "smallFiles.h"
#include "terminalDHCP.h"
#include "terminalRegistry.h"
#include "textCompare.h"
#include "textConfigFile.h"
#include "textNumbers.h"
#include "window.h"

terminal* currentTerminal = nullptr;

namespace {

constexpr const char* fdkModule = "terminal";

// Null until setIpSubnetCheck runs, and while null, setIP refuses every unforced address with 3.
ipSubnetCheck subnetCheck = nullptr;

constexpr uint32_t broadcastAddress = 0xFFFFFFFFu;

bool usableIp(uint32_t ip) {
    return ip != 0 && ip != broadcastAddress;
}

// The first key both sides have decides; -1 when they share none.
int matchByFirstCommonKey(const terminal& probe, const terminal& record, bool byComment) {
    // A later key is never consulted once an earlier one decides. A probe and a record with
    // different real MACs but the same IP give 0.
    if (macIsReal(probe.mac) && macIsReal(record.mac)) return probe.mac == record.mac;
    if (usableIp(probe.ip) && usableIp(record.ip)) return probe.ip == record.ip;
    if (probe.host[0] && record.host[0]) return strEqualNoCase(probe.host, record.host);
    if (byComment && probe.comment[0] && record.comment[0]) return equalNoCase(probe.comment, record.comment);
    return -1;
}

terminal* findByProbe(const terminal& probe, bool byComment) {
    bool usable =
        macIsReal(probe.mac) || usableIp(probe.ip) || probe.host[0] || (byComment && probe.comment[0]);
    if (!usable) return nullptr;
    for (uint32_t i = 0; i < terminalRegistry.all.count; ++i) {
        terminal* record = terminalRegistry.all.items[i];
        if (record && matchByFirstCommonKey(probe, *record, byComment) == 1) return record;
    }
    return nullptr;
}

terminal* requireCurrentTerminal() {
    if (!currentTerminal) FDK_INTERNAL_ERROR();
    return currentTerminal;
}

HWND mainWindow() {
    return platform::findWindow(u"FleetdeskMain", nullptr);
}

} // namespace

// ---- Construction

terminal::terminal(const MAC& mac, uint32_t ipAddress, const char* hostText, const char16_t* commentText)
    : terminal(mac) {
    ip = ipAddress;
    setHost(hostText);
    // Unlike the two-argument constructor, this one leaves plugin null, and a longer comment is
    // cut at terminalCommentSize.
    wcsCopyN(comment, commentText, terminalCommentSize);
}

terminal::terminal(const MAC& mac, uint32_t ipAddress) : terminal(mac) {
    ip = ipAddress;
    // findVersionPlugin gives null for a null or empty version.
    plugin = findVersionPlugin(version);
}

terminal::terminal(const MAC& mac)
    : basic_terminal(mac), plugin(nullptr), wolPort(0), logConnection(nullptr) {}

void terminal::deleteThis() {
    // The caller must not use the pointer after this call.
    delete this;
}

// ---- Files of the record

bool terminal::saveWOLport() {
    char16_t path[260];
    if (!filePath(path, "WOLport")) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // Both spellings of the default port leave no file behind.
    if (wolPort == 0 || wolPort == 7) return deleteIfPresent(path);
    char16_t digits[12];
    return writeWideTextFile(path, utoaW(digits, wolPort));
}

void terminal::loadWOLport() {
    char16_t folder[260];
    if (!macIsReal(mac) || !folderPath(folder)) {
        FDK_INTERNAL_ERROR();
        return;
    }
    platform::folderFiles files;
    files.open(toNativePath(folder));
    loadWOLportFrom(files);
}

void terminal::loadWOLportFrom(const platform::folderFiles& folder) {
    utf16ConfigReader reader;
    // A missing or empty file leaves wolPort unchanged. The number is cut to 16 bits, so 65543
    // becomes 7.
    if (reader.open(folder, "WOLport") && reader.nextLine(false)) wolPort = uint16_t(wideToInt(reader.line.text));
}

bool terminal::saveConfig() {
    char16_t path[260];
    if (!macIsReal(mac)) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    if (!filePath(path, "config.fdk") || !config.save(path)) return false;
    // The time is stamped only after a successful write.
    config.time = currentFileTime();
    return true;
}

bool terminal::save() {
    if (!saveBasic()) return false;
    if (!saveWOLport()) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    if (config.isEmpty()) return true;
    return saveConfig();
}

void terminal::setConfig(const GUIConfigFile& source) {
    config = source;
    config.ensureScreens();
}

int terminal::setIP(uint32_t address, bool force) {
    if (address == 0) return 0;
    // The order of the checks matters: the broadcast address held by another record gives 2, not
    // 1, and force bypasses only the subnet check.
    if (isIpUsedByOther(address, this)) return 2;
    if (address == broadcastAddress) return 1;
    if (!force && !(subnetCheck && subnetCheck(address))) return 3;
    ip = address;
    return 0;
}

void terminal::setVersion(versionPlugin* versionPluginOrNull) {
    plugin = versionPluginOrNull;
    if (!plugin) {
        // clearVersion also deletes the stored version file.
        clearVersion();
        return;
    }
    copyVersionName(plugin->version);
    saveVersion();
}

void terminal::copyVersionName(const char* text) {
    // The text is cut to fit the version buffer.
    strCopyN(version, text ? text : "", sizeof version);
}

void setIpSubnetCheck(ipSubnetCheck check) {
    subnetCheck = check;
}

// ---- Lookups

terminal* findTerminalByFields(const terminal& probe) {
    return findByProbe(probe, true);
}

bool findTerminalByKey(const terminal& probe, terminal** found) {
    terminal* record = findByProbe(probe, false);
    // found is set even on a miss, so it becomes null then.
    if (found) *found = record;
    return record != nullptr;
}

bool isIpUsedByOther(uint32_t ip, const terminal* record) {
    for (uint32_t i = 0; i < terminalRegistry.all.count; ++i) {
        const terminal* other = terminalRegistry.all.items[i];
        // Address 0 can match records that have no IP, and setIP returns before reaching this
        // call.
        if (other && other != record && other->ip == ip) return true;
    }
    return false;
}

// ---- The current terminal

bool deleteCurrentTerminalFiles() {
    terminal* t = requireCurrentTerminal();
    if (!t) return false;
    char16_t folder[260];
    bool hasFolder = t->folderOnDisk(folder); // a MAC that keys no folder has none to delete
    // folderOnDisk leaves an empty path when there is no folder, so the separator is appended to
    // an empty path.
    appendBackslash260(folder);
    if (hasFolder && fileExists(folder) && !deleteFolderTree(folder, false, nullptr)) {
        // errno is read at once, before the message calls can overwrite it.
        int error = errno;
        char16_t number[12];
        strokaW text(u"Ошибка удаления каталога \"");
        text.appendZ(folder);
        text.appendZ(u"\": ");
        text.appendZ(itoaW(number, error));
        platform::messageBox(mainWindow(), std::u16string_view(text.text, text.length), u"Ошибка",
                             platform::MB_OK);
        return false;
    }
    char16_t passwordFile[260];
    // The password file is removed only after the folder delete has succeeded or was not needed.
    if (dexlinkPasswordFile(t->mac, passwordFile)) deleteIfPresent(passwordFile);
    return true;
}

bool registerTerminal(terminal* record) {
    return addTerminalRecord(record);
}

bool setCurrentTerminalComment(const char16_t* text) {
    terminal* t = requireCurrentTerminal();
    return t && wcsCopyN(t->comment, text, terminalCommentSize);
}

void removeCurrentTerminalDhcpOption(uint32_t code) {
    if (terminal* t = requireCurrentTerminal()) removeDhcpOption(t->dhcpOptions, code);
}

void resetCurrentTerminalBootType() {
    terminal* t = requireCurrentTerminal();
    if (!t) return;
    // The in-memory boot type is reset even if deleting the file then fails.
    t->bootType = bootTypeServer;
    char16_t folder[260];
    if (!macIsReal(t->mac) || !t->filePath(folder, nullptr)) {
        FDK_INTERNAL_ERROR();
        return;
    }
    appendBackslash260(folder);
    deleteBootType(folder);
}

void syncCurrentTerminalHostFromDhcp() {
    terminal* t = requireCurrentTerminal();
    if (!t) return;
    // DHCP option 12 is the host name option.
    const dhcpOption* host = findDhcpOption(t->dhcpOptions, 12);
    if (!host || host->isAuto) return;
    // setHost ignores default host names, yet saveHost still runs with the host unchanged.
    t->setHost(dhcpOptionText(*host, "").text);
    t->saveHost();
}
