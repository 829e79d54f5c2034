// What a terminal's folder holds besides its identity: the terminal's own DHCP options and boot
// type, its hidden flag and the administrator's comment, with the online countdown of the list.
#pragma once

#include <cstdint>

#include "dhcpOptionFiles.h"
#include "terminalID.h"

constexpr uint32_t terminalCommentSize = 64; // 63 units and the NUL

// Deletes a file of a terminal folder; a missing file is no error, another failure is an internal
// error report and false.
bool deleteIfPresent(const char16_t* path);

class basic_terminal : public terminalID {
  public:
    uint32_t bootType;         // 0: the server-wide boot type applies (file boot_type)
    dhcpOptionSet dhcpOptions; // the terminal's own DHCP options, one per code
    uint8_t hidden;            // 1: left out of the terminals list (file hidden)
    char16_t comment[terminalCommentSize];
    uint8_t onlineCountdown; // 3 after an announcement, counted down once a minute; 0 = offline

    explicit basic_terminal(const MAC& mac);

    // An empty comment deletes the file; a failed write is an internal error report and false.
    bool saveComment();
    // The UTF-16LE file, FF FE skipped, at most 63 units (62 after the mark), ended at unit 7, 10 or
    // 13; a missing, unreadable, one-byte or empty file empties the comment.
    void loadComment();
    // Not hidden deletes the file, hidden writes "1".
    bool saveHidden();
    void loadHidden();
    // 1: config.fdk exists; else 2: config.fdk.broken exists; else 0.
    int configFileState() const;

    // The DHCP option files of the folder, then boot_type; false (boot type kept) when the options
    // cannot be read.
    bool loadDhcp();
    // boot_type when the boot type is set (a failed write stops here), then the option files.
    bool saveDhcp();

    // Identity, DHCP options with the boot type, hidden flag and comment from the folder.
    void load();
    // Identity, DHCP settings, hidden flag and comment; stops at the first failure.
    bool saveBasic();

  protected:
    // The folder path ending in '/', created when missing; false for a MAC that keys no folder.
    bool folderPath(char16_t* out260) const;
    // load from the folder read once into `files`, leaving its path (ending in '/') in out260 for the
    // caller's further items; false (reported) when the folder cannot be had. With `terminals`, the
    // terminals folder as read once, the folder is found among its entries.
    bool loadFolder(platform::folderFiles& files, char16_t* out260, const platform::folderFiles* terminals);
    bool loadDhcpFrom(const platform::folderFiles& folder);
    void loadHiddenFrom(const platform::folderFiles& folder);
    void loadCommentFrom(const platform::folderFiles& folder);

  private:
    bool openFolder(platform::folderFiles& files, char16_t* out260, const platform::folderFiles* terminals) const;
};
