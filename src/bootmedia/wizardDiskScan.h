// The disk page's one-second scan of the volumes that can take a boot medium, the page states that
// follow from it and from the choice of medium, and the list of removable disks of the tools mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "htmlayout.h"
#include "usbWizardState.h"

// The volumes the scan counts: those whose boot sector can be read. Readers without a medium are left
// out silently, other failures logged (once, until they change).
std::vector<listedDisk> countedVolumes(bool allDisks);
// "%0.2f GB" above 1 GiB, else whole MB.
std::u16string diskSizeText(uint64_t totalBytes);

void USBwizard_scanDisks();
void USBwizard_applyMediaType();
// The "show all disks" box; true (handled).
bool USBwizard_onShowAllDisksClick(HELEMENT box);

// The main window's one-second timer: in the tools mode, while a page holding widget#USBdisk is
// shown, the list gets one option per removable volume whenever the set changes; otherwise nothing
// happens.
void refreshUSBDiskList();
void refreshUSBDiskListIn(HWND mainWindow);
// Forgets the set of the last call (a new program state).
void resetUSBDiskList();
