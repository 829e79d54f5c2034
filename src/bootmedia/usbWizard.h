// The boot-media wizard: a modal HTML window with a tab strip of pages that prepares a bootable USB
// disk or an ISO image for PCs, or an SD card for Raspberry Pi. Each page is checked when the user
// leaves it; the last page's button writes the medium.
#pragma once

#include "htmlayout.h"
#include "window.h"

// Opens the wizard and returns when its window is gone.
void USBwizardDialog(bool raspberryPi);
// What USBwizardDialog does before its modal loop: the state reset for a new opening, the class and
// the window with its document. The window, or null when it could not be created (the internal-error
// box has been shown).
HWND USBwizard_open(bool raspberryPi);

LRESULT USBwizard_wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void USBwizard_buildDocument();
void USBwizard_goToIndex(int target);
bool USBwizard_onTabActivated(HELEMENT tab);
void USBwizard_updateButtons();
bool USBwizard_onKey(KEY_PARAMS& params);
bool USBwizard_onBehaviorEvent(BEHAVIOR_EVENT_PARAMS& params);
bool USBwizard_onClick(HELEMENT he);

// The disk scan's timer.
constexpr platform::UINT_PTR wizardDiskTimer = 5;
