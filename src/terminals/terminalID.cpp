#include "terminalID.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

#include "DHCPIgnoreMACs.h"
#include "boundedText.h"
#include "clock.h"
#include "dhcpLeaseQuery.h"
#include "folderFiles.h"
#include "hexDigits.h"
#include "installPaths.h"
#include "ipv4.h"
#include "lineReader.h"
#include "nativePath.h"
#include "programLog.h"
#include "smallFiles.h"
#include "textCompare.h"
#include "textConversions.h"
#include "textFormat.h"

namespace {

constexpr const char* fdkModule = "terminalID";

const char traceSource[] = "configurator";
constexpr size_t loginTraceCut = 54;

// The UI thread, the announce listener and the log threads may save the same terminal at once. Each
// save compares the stored files with its record and writes the differences; one at a time per
// terminal, so that every trace line states a change that really happened to the files, while the
// folders of different terminals are saved side by side.
constexpr size_t identityLockCount = 256;
std::mutex identityFilesLocks[identityLockCount];

std::mutex& identityFilesLock(const MAC& mac) {
    size_t h = 0;
    for (uint8_t b : mac.bytes)
        h = h * 31 + b;
    return identityFilesLocks[h % identityLockCount];
}

const struct {
    uint32_t code;
    const char* text;
} platformTexts[] = {
    {platformNone, "platform-none"}, {platformX86, "x86"},         {platformUefi, "uefi"},
    {platformPi2B, "Pi2B"},          {platformPi64bit, "Pi64bit"}, {platformWindows, "Windows"},
};

bool allBytes(const MAC& mac, uint8_t value, int count) {
    for (int i = 0; i < count; ++i)
        if (mac.bytes[i] != value) return false;
    return true;
}

// Where a stored one-line item ends when read back.
bool endsStoredLine(unsigned unit) {
    return unit == 7 || unit == 10 || unit == 13;
}

// Texts from the network end at the first control character: a stored item is one line, and its
// trace line must not break into several.
template <typename U> void keepOneLine(U* text) {
    for (; *text; ++text)
        if (std::make_unsigned_t<U>(*text) < 0x20 || *text == 0x7F) {
            *text = 0;
            return;
        }
}

fileTime unixToFileTime(int64_t seconds, int64_t nanoseconds) {
    constexpr int64_t secondsFrom1601To1970 = 11644473600;
    return fileTime((seconds + secondsFrom1601To1970) * 10000000 + nanoseconds / 100);
}

void joinPath(char16_t* out260, const char16_t* folder, const char* name) {
    char16_t withSeparator[260];
    wcsCopy260(withSeparator, folder);
    appendBackslash260(withSeparator);
    folderFilePath(out260, withSeparator, name);
}

// One name inside the folder, never a way out of it.
bool isPlainFileName(const char* name) {
    if (!*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    return !strchr(name, '/') && !strchr(name, '\\');
}

// "[MAC] <event> Source: configurator."
void traceIdentity(const MAC& mac, const char* format, ...) __attribute__((format(printf, 2, 3)));
void traceIdentity(const MAC& mac, const char* format, ...) {
    char event[1024];
    va_list args;
    va_start(args, format);
    vsprintfA(event, sizeof event, format, args);
    va_end(args);
    char macText[macTextSize];
    traceTerminal("[%s] %s Source: %s.", mac.macToTextInto(macText, false), event, traceSource);
}

// The small-file rule: at most `cap` bytes, refused when they start FF FE, ended at BEL, LF or CR.
// A missing, refused or empty file gives an empty text.
void readSmallFile(const platform::folderFiles& folder, const char* name, char* out, int cap) {
    out[0] = 0;
    uint32_t n = 0;
    fileReadResult read = readFileStart(folder, name, out, uint32_t(cap), n);
    if (read != fileReadResult::ok) {
        if (read != fileReadResult::missing) internalError("fstream", 339);
        return;
    }
    if (n >= 2 && uint8_t(out[0]) == 0xFF && uint8_t(out[1]) == 0xFE) n = 0;
    out[n] = 0;
    for (char* p = out; *p; ++p)
        if (endsStoredLine(uint8_t(*p))) *p = 0;
}

// UTF-16LE, a leading FF FE skipped, at most 63 units, ended at unit 7, 10 or 13. The mark is read
// beyond the 63 units: a login of 63 units is written with the mark, and reading back only 62 of them
// would make every later save see a change, rewrite the file and trace it.
void readLoginFile(const platform::folderFiles& folder, char16_t* out64) {
    out64[0] = 0;
    uint8_t bytes[128];
    uint32_t n = 0;
    fileReadResult read = readFileStart(folder, "lastlogin", bytes, sizeof bytes, n);
    if (read != fileReadResult::ok) {
        if (read != fileReadResult::missing) internalError("fstream", 339);
        return;
    }
    if (n < 2) return; // a file of one byte is refused
    uint32_t i = bytes[0] == 0xFF && bytes[1] == 0xFE ? 2 : 0;
    int units = 0;
    for (; i + 1 < n && units < 63; i += 2) {
        char16_t unit = char16_t(bytes[i] | bytes[i + 1] << 8);
        if (!unit || endsStoredLine(unit)) break;
        out64[units++] = unit;
    }
    out64[units] = 0;
}

uint32_t readIpItem(const platform::folderFiles& folder) {
    uint32_t ip = 0;
    return readIpFile(folder, "ip", &ip) ? ip : 0;
}

uint32_t readPlatformItem(const platform::folderFiles& folder) {
    char text[16];
    readSmallFile(folder, "platform", text, 15);
    return terminalPlatformFromText(text);
}

// A folder of a save, read for what it stores.
struct storedFolder : platform::folderFiles {
    explicit storedFolder(const char16_t* path) { open(toNativePath(path)); }
};

bool writeItem(const char16_t* folder, const char* name, const char* text) {
    char16_t path[260];
    joinPath(path, folder, name);
    if (writeTextFile(path, text)) return true;
    FDK_INTERNAL_ERROR();
    return false;
}

// The login's UTF-8 for a trace: cut once 54 bytes are reached, and then ended by "...".
const char* loginForTrace(char* out64, const char16_t* text) {
    size_t used = 0;
    out64[0] = 0;
    for (const char16_t* p = text; *p; ++p) {
        used += size_t(utf8EncodeUnit(*p, out64 + used));
        out64[used] = 0;
        if (used >= loginTraceCut) {
            strAppendN(out64, "...", 64);
            break;
        }
    }
    return out64;
}

bool loginEqualNoCase(const char16_t* a, const char16_t* b) {
    for (; *a && asciiToUpperW(*a) == asciiToUpperW(*b); ++a, ++b) {}
    return asciiToUpperW(*a) == asciiToUpperW(*b);
}

// The steps of a save, one item each: a set item that differs from the stored one is written and
// traced. A failed write is reported and traced all the same; the result says whether it was written.

bool saveIpItem(const terminalID& id, const char16_t* folder, uint32_t stored) {
    if (id.ip == 0 || id.ip == stored) return true;
    char text[16], old[16];
    bool ok = writeItem(folder, "ip", ipToTextA(text, id.ip));
    traceIdentity(id.mac, "Changed IP %s => %s.", ipToTextA(old, stored), text);
    return ok;
}

bool saveTextItem(const terminalID& id, const char16_t* folder, const char* name, const char* label,
                  const char* value, const char* stored) {
    if (!*value || strEqualNoCase(value, stored)) return true;
    bool ok = writeItem(folder, name, value);
    traceIdentity(id.mac, "Changed %s '%s' => '%s'.", label, stored, value);
    return ok;
}

bool saveVersionItem(const terminalID& id, const char16_t* folder) {
    char stored[16];
    readSmallFile(storedFolder(folder), "version", stored, 15);
    return saveTextItem(id, folder, "version", "version", id.version, stored);
}

bool saveHostItem(const terminalID& id, const char16_t* folder) {
    char stored[32];
    readSmallFile(storedFolder(folder), "host", stored, 31);
    return saveTextItem(id, folder, "host", "host", id.host, stored);
}

void saveLoginItem(const terminalID& id, const char16_t* folder, const char16_t* stored) {
    if (!id.lastlogin[0] || loginEqualNoCase(id.lastlogin, stored)) return;
    char16_t path[260];
    joinPath(path, folder, "lastlogin");
    if (!writeWideTextFile(path, id.lastlogin)) FDK_INTERNAL_ERROR();
    char old[64], text[64];
    traceIdentity(id.mac, "Changed last login '%s' => '%s'.", loginForTrace(old, stored),
                  loginForTrace(text, id.lastlogin));
}

void savePlatformItem(const terminalID& id, const char16_t* folder, uint32_t stored) {
    if (id.platform == 0 || id.platform == stored) return;
    writeItem(folder, "platform", terminalPlatformText(id.platform));
    traceIdentity(id.mac, "Changed platform %s => %s.", terminalPlatformText(stored),
                  terminalPlatformText(id.platform));
}

void saveNorvexItem(const terminalID& id, const char16_t* folder) {
    if (!id.isNorvex || fileExists(storedFolder(folder), "isnorvex")) return;
    writeItem(folder, "isnorvex", "1");
    traceIdentity(id.mac, "Set isnorvex flag.");
}

// Whatever wrote into the record, only one line of each text reaches the files.
void keepItemsOneLine(terminalID& id) {
    keepOneLine(id.host);
    keepOneLine(id.version);
    keepOneLine(id.lastlogin);
}

// The folder path of a save or clear; its failure is reported.
bool savingFolder(const terminalID& id, char16_t* folder) {
    if (id.filePath(folder, nullptr)) return true;
    FDK_INTERNAL_ERROR();
    return false;
}

// A save or clear of single items: under the lock, with the folder touched first.
template <typename F> bool changeItems(terminalID& id, F step) {
    std::lock_guard<std::mutex> guard(identityFilesLock(id.mac));
    char16_t folder[260];
    if (!savingFolder(id, folder)) return false;
    id.touchFolder(folder);
    return step(folder);
}

// Deletes an item's file when it exists and traces the deletion.
void clearItem(terminalID& id, const char* name, const char* event) {
    changeItems(id, [&](const char16_t* folder) {
        char16_t path[260];
        joinPath(path, folder, name);
        if (!fileExists(path)) return true;
        if (unlink(toNativePath(path).c_str()) != 0) {
            FDK_INTERNAL_ERROR();
            return false;
        }
        traceIdentity(id.mac, "%s", event);
        return true;
    });
}

} // namespace

// ---- Platforms, MAC kinds, default names

const char* terminalPlatformText(uint32_t platform) {
    for (const auto& entry : platformTexts)
        if (entry.code == platform) return entry.text;
    return "platform-error";
}

uint32_t terminalPlatformFromText(const char* text) {
    if (!text) return platformNone;
    for (const auto& entry : platformTexts)
        if (entry.code != platformNone && strEqualNoCase(text, entry.text)) return entry.code;
    return platformNone;
}

int macKind(const MAC& mac) {
    if (allBytes(mac, 0xCD, 6)) return macKindBootCD;
    if (allBytes(mac, 0xBB, 6)) return macKindBootUSB;
    if (allBytes(mac, 0xFF, 5)) return macKindGroup;
    if (allBytes(mac, 0x5D, 6)) return macKindBootSD;
    return macKindTerminal;
}

bool macIsSpecial(const MAC& mac) {
    return macKind(mac) != macKindTerminal;
}

bool macIsReal(const MAC& mac) {
    return !allBytes(mac, 0x00, 6) && !allBytes(mac, 0x44, 6) && !allBytes(mac, 0xFF, 6);
}

bool isDefaultHostName(const char* text) {
    if (!text) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    if (strLenBounded(text, 16) != 15 || asciiToUpper(text[0]) != 'N' || asciiToUpper(text[1]) != 'V' ||
        asciiToUpper(text[2]) != 'X')
        return false;
    uint8_t digit;
    for (int i = 3; i < 15; ++i)
        if (!hexDigitA(text[i], &digit)) return false;
    return true;
}

// ---- The record

terminalID::terminalID(const MAC& mac)
    : ip(0), platform(platformNone), mac(mac), host{}, version{}, isNorvex(0), lastlogin{}, lastSeen(0) {}

bool terminalID::folderOnDisk(char16_t* out260) const {
    out260[0] = 0;
    const strokaW& terminals = installFolders.folder(folderTerminals);
    if (!macIsReal(mac) || terminals.empty()) return false;
    char16_t macText[macTextSize];
    char name[macTextSize];
    wideToNarrow(mac.macToPathText(macText), name, sizeof name);
    folderFilePath(out260, terminals, name);
    return true;
}

bool terminalID::filePath(char16_t* out260, const char* name) const {
    out260[0] = 0;
    if ((name && !isPlainFileName(name)) || !folderOnDisk(out260)) {
        out260[0] = 0;
        FDK_INTERNAL_ERROR();
        return false;
    }
    if (!fileExists(out260)) {
        if (mkdir(toNativePath(out260).c_str(), 0755) == 0) {
            traceIdentity(mac, "Created.");
        } else if (int error = errno; !fileExists(out260)) {
            char pathText[utf8BufferSize];
            printMessage("Fauled to create directory '%s', errno %d.", wideToUtf8(pathText, out260), error);
            return false;
        }
    }
    if (name) joinPath(out260, out260, name); // the folder is copied before the path is written
    return true;
}

void terminalID::load() {
    char16_t folder[260];
    if (!filePath(folder, nullptr)) {
        FDK_INTERNAL_ERROR();
        return;
    }
    loadFrom(storedFolder(folder));
}

void terminalID::loadFrom(const platform::folderFiles& folder) {
    ip = readIpItem(folder);
    readSmallFile(folder, "version", version, 15);
    readSmallFile(folder, "host", host, 31);
    readLoginFile(folder, lastlogin);
    platform = readPlatformItem(folder);
    if (fileExists(folder, "isnorvex")) isNorvex = 1;
    int64_t seconds = 0, nanoseconds = 0;
    if (folder.lastWriteTime(seconds, nanoseconds)) {
        lastSeen = unixToFileTime(seconds, nanoseconds);
        return;
    }
    int error = errno;
    lastSeen = 0;
    printMessage("Unable to open %s. Error %d.", folder.path().c_str(), error);
}

bool terminalID::save() {
    return changeItems(*this, [this](const char16_t* folder) {
        keepItemsOneLine(*this);
        terminalID stored(mac);
        stored.load();
        saveIpItem(*this, folder, stored.ip);
        saveTextItem(*this, folder, "version", "version", version, stored.version);
        saveTextItem(*this, folder, "host", "host", host, stored.host);
        saveLoginItem(*this, folder, stored.lastlogin);
        savePlatformItem(*this, folder, stored.platform);
        saveNorvexItem(*this, folder);
        return true; // a failed write is reported, the save goes on
    });
}

bool terminalID::saveVersion() {
    return changeItems(*this, [this](const char16_t* folder) {
        keepOneLine(version);
        return saveVersionItem(*this, folder);
    });
}

bool terminalID::saveHost() {
    return changeItems(*this, [this](const char16_t* folder) {
        keepOneLine(host);
        return saveHostItem(*this, folder);
    });
}

bool terminalID::saveIP() {
    return changeItems(*this, [this](const char16_t* folder) {
        return saveIpItem(*this, folder, readIpItem(storedFolder(folder)));
    });
}

void terminalID::clearVersion() {
    version[0] = 0;
    clearItem(*this, "version", "Clear version.");
}

void terminalID::clearHost() {
    host[0] = 0;
    clearItem(*this, "host", "Clear host.");
}

void terminalID::clearIP() {
    ip = 0;
    clearItem(*this, "ip", "Clear IP.");
}

void clearCurrentTerminalHost(terminalID* current) {
    if (current)
        current->clearHost();
    else
        FDK_INTERNAL_ERROR();
}

void clearCurrentTerminalIP(terminalID* current) {
    if (current)
        current->clearIP();
    else
        FDK_INTERNAL_ERROR();
}

void terminalID::setHost(const char* text) {
    if (!text) {
        FDK_INTERNAL_ERROR();
        return;
    }
    if (isDefaultHostName(text)) return;
    strCopy32(host, text);
    keepOneLine(host);
}

bool terminalID::hasMacText(const char16_t* text) const {
    MAC parsed;
    if (!text || !parsed.macFromTextW(text, u':')) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    return parsed == mac;
}

void terminalID::touchFolder(const char16_t* path) {
    int64_t now = platform::systemTimeMs();
    timespec times[2] = {{0, UTIME_OMIT}, {now / 1000, now % 1000 * 1000000}};
    if (utimensat(AT_FDCWD, toNativePath(path).c_str(), times, 0) != 0) {
        int error = errno;
        char pathText[utf8BufferSize];
        printMessage("Unable to open %s. Error %d.", wideToUtf8(pathText, path), error);
        return;
    }
    lastSeen = unixToFileTime(now / 1000, now % 1000 * 1000000);
}

void terminalID::loadLastSeen(const char16_t* path) {
    struct stat st;
    if (stat(toNativePath(path).c_str(), &st) != 0) {
        int error = errno;
        lastSeen = 0;
        char pathText[utf8BufferSize];
        printMessage("Unable to open %s. Error %d.", wideToUtf8(pathText, path), error);
        return;
    }
    lastSeen = unixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// ---- Merging a report

namespace {

// Whether the DHCP service vouches for the reported tag-1 address: it serves this MAC and lists it.
bool dhcpListsAddress(const MAC& mac, uint32_t tag1Address) {
    ignoreMacList ignored;
    ignored.load();
    if (!macIsReal(mac) || ignored.ignores(mac)) return false;
    uint8_t leases[dhcpLeaseBufferSize] = {};
    if (!queryDhcpLeases(leases)) return false;
    for (uint32_t i = 0; i < dhcpLeaseBufferSize / 4; ++i) {
        uint32_t entry;
        memcpy(&entry, leases + 4 * i, 4);
        if (entry == 0) break;
        if (entry == tag1Address) return true;
    }
    return false;
}

void copyVersion(char* out16, const char* text) {
    strCopyN(out16, text ? text : "", 16);
    keepOneLine(out16);
}

} // namespace

void terminalID::updateFromHello(uint32_t tag1Address, uint32_t reportedIp, const char* reportedHost,
                                 const char* reportedVersion, uint32_t reportedPlatform) {
    platform = reportedPlatform;
    if (dhcpListsAddress(mac, tag1Address)) {
        if (!version[0] && reportedVersion) copyVersion(version, reportedVersion);
        if (!host[0]) setHost(reportedHost);
        if (ip == 0) ip = reportedIp;
        return;
    }
    copyVersion(version, reportedVersion);
    setHost(reportedHost);
    ip = reportedIp;
}
