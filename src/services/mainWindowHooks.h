// What the log routing, the boot services and the setup wizard ask of the main window, which lives
// above this library: it installs these at start. Until then (and in tests of this library) a hook
// left null does nothing, except that a terminal is still registered.
#pragma once

#include "MAC.h"

class terminal;

struct mainWindowHooks {
    // Adds a record to the registry and, in terminals mode, to the terminals list. A record the registry
    // did not take stays the caller's.
    void (*terminalsList_addTerminal)(terminal* record) = nullptr;
    // Renders the record's entry of the terminals list again.
    void (*terminalsList_updateTerminal)(terminal* record) = nullptr;
    // The main window shows the terminals mode (not the tools mode).
    bool (*inTerminalsMode)() = nullptr;
    // The current terminal's DHCP panel and version selection, filled again.
    void (*fillTerminalDHCPPanel)() = nullptr;
    void (*fillVersionSelect)() = nullptr;
    // A terminal was seen or changed: find or create its record and show it (the WM_APP+11 handler).
    terminal* (*refreshTerminalByMAC)(const MAC& mac) = nullptr;
    // Settles the current terminal's unsaved changes; false when the user cancelled.
    bool (*askSaveTerminalChanges)() = nullptr;
    void (*refreshTerminalRow)(terminal* record) = nullptr;
    void (*refreshTerminalPanels)() = nullptr;
    // The tools page shown (`utilityID`), 0 for none.
    int (*utilityID)() = nullptr;
};

extern mainWindowHooks windowHooks;
