// The checks made when the user leaves a page of the boot-media wizard: the disk page (which also
// chooses the disk a USB disk or SD card write will use), the network page with static addresses and
// the configuration-source page with an explicit server. A failed check has told the user why, or
// stays silent, and leaves the page as it is.
#pragma once

#include <string>

#include "htmlayout.h"

bool USBwizard_checkCurrentPage();
bool USBwizard_getChosenDisk(HELEMENT root);
bool USBwizard_checkNetworkPage(HELEMENT root);
bool USBwizard_checkConfigPage(HELEMENT root);

// The address messages of the wizard and the CD page: caption "Error", the error icon.
void showFieldError(HWND owner, const char16_t* text);
// Reads an address field; an empty field is 0.0.0.0 unless `emptyIsZero` is false. False (the
// message shown) when the text is no address.
bool readAddressField(HELEMENT root, const char* selector, const char16_t* message, HWND owner, uint32_t& ip,
                      bool emptyIsZero = true);
// A field's text, cut to its first 63 characters (the pages' rule for every field they read).
std::u16string fieldText(HELEMENT field);
// The HTTP port field: 0 for an empty field or text that is no number; false (its message shown) for a
// number that is no port.
bool readHttpPortField(HELEMENT root, HWND owner, uint32_t& port);
