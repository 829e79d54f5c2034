/*
 * Holds the single main-window state and resets it to the values of a fresh start: the defaults
 * the struct declares, a default baseline configuration, and no current terminal or main window
 * handle.
 */
#include "mainWindowState.h"

#include "appMessage.h"
#include "terminal.h"

mainWindowState mainState;

void resetMainWindowState() {
    mainState.mainWindow = nullptr;
    mainState.uiMode = uiModeTerminals;
    mainState.utilityID = 1;
    mainState.settingsTab = 0;
    mainState.monitor2Context = 0;
    mainState.templateRowSelected = 0;
    mainState.listFilterActive = 0;
    mainState.switching = 0;
    mainState.baseline = GUIConfigFile();
    mainState.configModified = mainState.screensModified = mainState.screensModifiedM2 = 0;
    mainState.textModified = mainState.dhcpModified = mainState.hostModified = 0;
    mainState.bootMode = bootModeTftp;
    mainState.terminalsWidth = 300;
    currentTerminal = nullptr;
    mainWindowHandle = nullptr;
}
