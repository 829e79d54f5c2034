// The console's record of one terminal: the in-memory cache of the terminal's folder (identity, DHCP
// settings, hidden flag, comment, configuration, wake-on-LAN port) and what lives only in memory
// (the version's plug-in, the remote-control session and the terminal's log). The registry owns the
// records; the UI thread uses them, the remote-control pipe reader only its session.
#pragma once

#include <cstdint>

#include "GUIConfigFile.h"
#include "logBuffer.h"
#include "basic_terminal.h"
#include "viewerSession.h"
#include "versionPlugins.h"

struct logConnection;

class terminal : public basic_terminal {
  public:
    GUIConfigFile config;  // time: the last load or save of config.fdk
    versionPlugin* plugin; // of the terminal's version; not owned, null when unknown
    uint16_t wolPort;      // 0 and 7 both mean the default port 7
    // viewerReadPipe, viewerWritePipe and remotePassword, shared with the session's pipe reader.
    dexlinkSession session;
    logBuffer log;
    ::logConnection* logConnection; // the open log connection, freed by its own end handler

    // What the add and find dialogs hold: the host is not stored when it is a default name.
    terminal(const MAC& mac, uint32_t ip, const char* host, const char16_t* comment);
    // A terminal first met on the network, in a log line or by the setup wizard.
    terminal(const MAC& mac, uint32_t ip);
    // A terminal folder about to be loaded.
    explicit terminal(const MAC& mac);
    terminal(const terminal&) = delete;
    terminal& operator=(const terminal&) = delete;
    // Closes no handle and leaves the log connection and the plug-in alone.
    ~terminal() = default;
    void deleteThis();

    // Port 0 or 7 deletes the file; another is written as FF FE and its decimal in UTF-16LE.
    bool saveWOLport();
    // The first logical line of the UTF-16LE file as a number; nothing changes when it is missing.
    void loadWOLport();
    void setWOLport(uint16_t port) { wolPort = port; }
    // Writes config.fdk and stamps the configuration's time.
    bool saveConfig();
    // Identity, DHCP settings, hidden flag, comment, WOLport, then config.fdk unless the
    // configuration is empty (an existing file then stays as it is).
    bool save();
    // A deep copy of the source, normalised to have its screens.
    void setConfig(const GUIConfigFile& source);
    // 0: stored (only in memory), or ip was 0 and nothing was stored; 1: the broadcast address;
    // 2: another terminal has it; 3: outside the DHCP service's subnets (unless forced).
    int setIP(uint32_t ip, bool force);
    // The plug-in and the version file follow it; null clears the version.
    void setVersion(versionPlugin* versionPluginOrNull);
    // At most 15 characters; null empties the version.
    void copyVersionName(const char* text);
    // Re-reads the record from its folder: identity, DHCP settings, hidden flag, comment, WOLport,
    // plug-in, configuration. At start `terminals` is the terminals folder as read once, among whose
    // entries the folder is found.
    void reloadConfig(const platform::folderFiles* terminals = nullptr);

  private:
    void loadWOLportFrom(const platform::folderFiles& folder);
};

// Whether an address lies in the subnet of an interface the DHCP service listens on. The services
// install it; without one no interface serves any address.
using ipSubnetCheck = bool (*)(uint32_t ip);
void setIpSubnetCheck(ipSubnetCheck check);

// Lookups over the registered records in load order. A probe's usable keys: a MAC that passes
// macIsReal, an address other than 0 and 255.255.255.255, a non-empty host and (by fields only) a
// non-empty comment. Each record is judged by the first key that it and the probe both have.
terminal* findTerminalByFields(const terminal& probe);
bool findTerminalByKey(const terminal& probe, terminal** found);
bool isIpUsedByOther(uint32_t ip, const terminal* record);

// The terminal whose page the main window shows; null before the first page and after a removal.
extern terminal* currentTerminal;

// Deletes the current terminal's folder with everything in it and its stored remote-control
// password. A folder that cannot be deleted is shown to the user and gives false. The record stays.
bool deleteCurrentTerminalFiles();
// Registers and shows the record.
bool registerTerminal(terminal* record);
// At most 63 units; false when the text was cut.
bool setCurrentTerminalComment(const char16_t* text);
// The first option of the code, the others keep their order.
void removeCurrentTerminalDhcpOption(uint32_t code);
// Boot type 0 and boot_type deleted.
void resetCurrentTerminalBootType();
// A non-automatic option 12 becomes the host name, and the host file is saved.
void syncCurrentTerminalHostFromDhcp();
