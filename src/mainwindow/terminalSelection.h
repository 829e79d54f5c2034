// Choosing the current terminal in the list: the save question, the baseline copy of its
// configuration and the refresh of its page; the list's DHCP ignore marks and the MAC copy.
#pragma once

#include "MAC.h"
#include "htmlayout.h"

// The list's selection changed; reload re-reads the terminal from its folder (not for key presses).
void onTerminalSelected(HELEMENT widget, bool reload);
void refreshTerminalPanels();
void refreshAllPanels();
void setTerminalDHCPIgnored();
void setTerminalDHCPListened();
void copyTerminalMACToClipboard();
// Whether the DHCP service leaves this MAC alone, by the ignore list's files.
bool isIgnoredByDHCP(const MAC& mac);
