// The tabs of a terminal's page: which one is shown, the guard that asks before leaving a panel with
// unsaved changes, the panel shown for a terminal without a configuration file with its action that
// creates one, and the HTML of the parameters-and-templates tab. UI thread only.
#pragma once

#include "pageElements.h"

// The settings tabs by `mainWindowState::settingsTab`.
constexpr int tabTemplates = 0;
constexpr int tabVideo = 1;
constexpr int tabWorkplace1 = 2;
constexpr int tabWorkplace2 = 3;
constexpr int tabText = 4;
constexpr int tabDhcp = 5;
constexpr int tabLogs = 6;
constexpr int tabNoConfig = 7;

// "div[panel=NAME]" of the terminal page, or null.
HELEMENT tabHeader(const char* panel);
// Shows the tab of the header as a click on it would (the tab strip's activate-child event, posted).
void activateTab(HELEMENT header);

void onSettingsTabShown(HELEMENT header);
void createTerminalConfig();
void showNoConfigMac();
pageText noConfigPanelHtml();
pageText templatesPanelHtml();
