// What the windows below the main window ask of the windows composed above them: the tools pages,
// the password window and the pages' links reach the main window's page and the remote-control
// sessions only through these. The main window installs them at start; until then each does nothing.
#pragma once

class terminal;

struct mainPageHooks {
    // The main page's body again, for the mode in mainState (terminals or tools).
    void (*buildMainPageBody)() = [] {};
    // The tools page of mainState.utilityID again.
    void (*renderUtilityPage)() = [] {};
    // The tools mode with the page of mainState.utilityID, once the current terminal's unsaved changes
    // are settled (nothing when the user cancels).
    void (*openUtilityFromButton)() = [] {};
    // The terminals mode with the record's entry selected and current.
    void (*showTerminalInList)(terminal* record) = [](terminal*) {};
    // A remote-control session of the terminal (a page's link "dexlink:").
    void (*startDexlinkSession)(terminal& record) = [](terminal&) {};
};

extern mainPageHooks pageHooks;
