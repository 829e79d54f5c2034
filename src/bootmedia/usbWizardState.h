// The boot-media wizard's process-wide state: what it makes, its page sequence, the disks its disk page
// lists, and the disk the disk page's check chose. The wizard's window is `usbWizardWindow` and its
// target (the chosen volume's device, or the ISO image's staging folder while it exists)
// `usbWizardTarget` (formReaders.h). UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "removableDisks.h"
#include "volumeInfo.h"

constexpr int wizardModePi = 0;
constexpr int wizardModePc = 1;
constexpr int wizardMediaUsb = 0;
constexpr int wizardMediaIso = 1;
constexpr int wizardMediaSd = 2;
constexpr int configSourceTftp = 0;
constexpr int configSourceHttp = 1;
constexpr int configSourceLocal = 2;

// A volume the disk page lists, with what its boot sector said at the scan.
struct listedDisk {
    platform::diskVolume volume;
    platform::volumeInfo info;
};

struct usbWizardRecord {
    int mode = wizardModePc;
    int media = wizardMediaUsb;
    int configSource = configSourceTftp;
    int setupType = 0;
    uint8_t pages[10] = {};
    uint8_t pageCount = 0;
    int pageIndex = 0;
    // The volumes the disk list shows, by name, as of its last rebuild (empty at opening).
    std::vector<std::string> diskNames;
    std::vector<listedDisk> listed;
    bool allDisks = false;
    // Each opening of the wizard has its own number; a disk chosen in an earlier one is never written.
    uint32_t opening = 0;
    std::optional<platform::diskVolume> chosenDisk;
    uint32_t chosenOpening = 0;
};

extern usbWizardRecord usbWizardState;

// The page shown (0 when the index is outside the sequence).
int wizardShownPage();
// The index of a page in the sequence, or -1.
int wizardPageIndexOf(int page);
// Rebuilds the sequence from mode, medium and configuration source, keeping the page shown.
void USBwizard_buildPageSequence();
// The disk the disk page's check chose in this opening of the wizard, or null.
const platform::diskVolume* wizardChosenDisk();
