// The logs tab of a terminal's page: the terminal's own log stream in the log view, the button that
// starts it, and the command buttons with the wake-on-LAN port. UI thread only.
#pragma once

#include "pageElements.h"

// Generating it makes the log view show the current terminal's log.
pageText logsPanelHtml();
void startTerminalLog();
void refreshLogsPanel();
