// A terminal's identity and its folder: the folder named by the MAC in the terminals folder, the small
// identity files in it (ip, version, host, lastlogin, platform, isnorvex) with a trace line in
// fdk_terminal.log for every change, the merge of what a terminal reports about itself (which asks the
// DHCP service, dhcpLeaseQuery.h), and the MAC values that stand for pseudo-terminals.
#pragma once

#include <cstdint>

#include "MAC.h"

namespace platform {
class folderFiles;
}

// Hardware platform codes; each has the text its `platform` file holds.
enum terminalPlatform : uint32_t {
    platformNone = 0,
    platformX86 = 1,
    platformUefi = 2,
    platformPi2B = 3,
    platformPi64bit = 4,
    platformWindows = 100,
};
// "platform-none", "x86", "uefi", "Pi2B", "Pi64bit", "Windows", or "platform-error" for other codes.
const char* terminalPlatformText(uint32_t platform);
// The five names compared ignoring ASCII case; any other text (null included) gives 0.
uint32_t terminalPlatformFromText(const char* text);

// Kinds of MAC: a real terminal, or a pseudo-terminal that holds the configuration of boot media or
// of a subnet group.
constexpr int macKindTerminal = 0;
constexpr int macKindBootUSB = 1; // BB:BB:BB:BB:BB:BB
constexpr int macKindBootCD = 2;  // CD:CD:CD:CD:CD:CD
constexpr int macKindGroup = 3;   // FF:FF:FF:FF:FF:nn, nn the group number
constexpr int macKindBootSD = 4;  // 5D:5D:5D:5D:5D:5D
int macKind(const MAC& mac);
// Kinds 1 to 4.
bool macIsSpecial(const MAC& mac);
// False for all 00, all 44 and all FF, which are never terminals; only such a MAC keys a folder.
bool macIsReal(const MAC& mac);

// "NVX" and exactly 12 hex digits (either case): the name a terminal has before anyone names it.
// A null text is an internal error and false.
bool isDefaultHostName(const char* text);

// Windows file time (100-ns intervals since 1601-01-01 UTC), the unit of `lastSeen`.
using fileTime = uint64_t;

class terminalID {
  public:
    uint32_t ip;       // network byte order; 0 = none
    uint32_t platform; // terminalPlatform; 0 = none
    MAC mac;           // the key, never changed
    char host[32];
    char version[16];
    uint8_t isNorvex; // 1 once a validly signed hello or announcement came
    char16_t lastlogin[64];
    fileTime lastSeen; // last-write time of the folder

    // The MAC set, every other field cleared.
    explicit terminalID(const MAC& mac);

    // The folder path (without a trailing '/'), or with `name` the path of that file in it, into 260
    // units; the folder is created when missing. False for a MAC that cannot key a folder, a name
    // that is not a plain file name, or a folder that cannot be created. The folder and the file keep
    // the names they have on disk, letter case ignored (the MAC's hex digits may be in either case).
    bool filePath(char16_t* out260, const char* name) const;
    // The folder path as filePath gives it, without creating the folder; false (no report) for a MAC
    // that cannot key a folder or when the folder table is not loaded.
    bool folderOnDisk(char16_t* out260) const;

    // Reads the identity files into the record; a missing file empties its item.
    void load();
    // The same from the record's folder as read once.
    void loadFrom(const platform::folderFiles& folder);
    // Writes every item that is set and differs from the stored one, tracing each change; always moves
    // the folder's last-write time (and `lastSeen`) to now. False only when the folder path fails.
    bool save();
    // The same for one item; false also when the write fails.
    bool saveVersion();
    bool saveHost();
    bool saveIP();
    // Empty the item and delete its file, tracing the deletion.
    void clearVersion();
    void clearHost();
    void clearIP();

    // Copies the name (at most 31 characters) unless it is a terminal's default name.
    void setHost(const char* text);
    // True when the text is a MAC with ':' equal to this one; a text that is no MAC is an internal
    // error and false.
    bool hasMacText(const char16_t* text) const;
    // The folder's last-write time := now, kept in `lastSeen`.
    void touchFolder(const char16_t* path);
    // `lastSeen` := the folder's last-write time (0 when it cannot be read).
    void loadLastSeen(const char16_t* path);

    // Merges a terminal's report: when the DHCP service serves this MAC and lists `tag1Address`, the
    // report only fills missing items; otherwise it replaces version, host and ip. The platform is
    // always taken. The caller saves afterwards.
    void updateFromHello(uint32_t tag1Address, uint32_t ip, const char* host, const char* version,
                         uint32_t platform);
};

// The main window's clear operations on the current terminal's identity (null is an internal error).
void clearCurrentTerminalHost(terminalID* current);
void clearCurrentTerminalIP(terminalID* current);
