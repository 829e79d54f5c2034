// The setup wizard link over the Remote Desktop channel: when the console runs inside the remote
// session of a terminal that was just set up with its own setup wizard, one poll asks the terminal for
// its request, receives the settings it booted with, fetches its log of that boot, and offers to store
// the settings in the terminal's configuration. UI thread; the main window's wizard timer polls.
#pragma once

#include <string>

#include "MAC.h"

class vChannel;

// What the last poll learnt; cleared at every poll. The main window shows the MAC and the version.
struct wizardState {
    MAC mac;
    char version[16] = {};
    std::u16string settings;
    bool logFetchFailed = false;     // once set, no log is fetched again in this run
    bool wrongVersionLogged = false; // "Wrong version from %s." is written once a run
};
extern wizardState setupWizard;

// The settings text stops growing here, and a log fetch takes at most one full log of lines: a peer
// that keeps sending cannot hold the console for ever.
constexpr size_t wizardSettingsMaxUnits = 65536;
constexpr uint32_t wizardLogMaxLines = 10240;

void pollSetupWizard();
// Waits up to 3000 ms for the terminal's request; true with the wizard's MAC and version set.
bool readWizardRequest(vChannel& channel);
// Fetches the terminal's log of its setup boot into the terminal's log (versions 5.4.80 and later).
void readLogOverChannel(vChannel& channel);
