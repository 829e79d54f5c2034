// The network tab of a terminal's page: every DHCP option the DHCP service gives the terminal with
// its value and where it comes from, the terminal's own options (added and edited in the DHCP options
// dialog, removed here), its boot type, host name, comment and address. UI thread only.
#pragma once

#include <cstdint>

#include "pageElements.h"

pageText networkPanelHtml();
void fillTerminalDHCPPanel();
void selectTerminalDHCPRow(uint32_t code);
bool saveTerminalDHCP();
bool restoreTerminalDHCP();
void addTerminalDHCPOption();
void editTerminalDHCPOption();
void removeTerminalDHCPOption();
void editDefaultDHCPOptions();
void changeTerminalIP();
void syncHostNameOption(const char* host);
