// The main window's program-wide state: its mode, the utility and tab shown, the baseline copy of the
// current terminal's configuration, the modified flags of the terminal page's sections, the boot mode
// and the width of the terminals column. The current terminal itself is `currentTerminal`
// (terminal.h). UI thread only.
#pragma once

#include <cstdint>

#include "GUIConfigFile.h"
#include "handles.h"

constexpr int uiModeTerminals = 0;
constexpr int uiModeTools = 1;

constexpr int bootModeTftp = 1;
constexpr int bootModeHttp = 2;

struct mainWindowState {
    HWND mainWindow = nullptr;
    int uiMode = uiModeTerminals;
    int utilityID = 1;
    int settingsTab = 0;
    uint8_t monitor2Context = 0;     // 1 while "panel-workplace2" is shown: ids take "M2_"
    uint8_t templateRowSelected = 0; // the current terminal is a pseudo-terminal
    uint8_t listFilterActive = 0;    // the text filter of the terminals list is applied
    uint8_t switching = 0;           // the save question is open: selections are ignored
    GUIConfigFile baseline;          // the current terminal's configuration as last selected or saved
    uint8_t configModified = 0;
    uint8_t screensModified = 0;
    uint8_t screensModifiedM2 = 0;
    uint8_t textModified = 0;
    uint8_t dhcpModified = 0;
    uint8_t hostModified = 0;
    int bootMode = bootModeTftp;
    int terminalsWidth = 300;
};

extern mainWindowState mainState;

// Back to the state of a program that has just started (the program starts once; tests many times).
void resetMainWindowState();
