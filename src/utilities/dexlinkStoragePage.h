// Tools page 1: how the console keeps the remote-control passwords it stores: under the installation's
// key, or also under a master password the user chooses, which is never stored; saving that mode sets
// the master key and writes the key-check file.
#pragma once

#include <cstdint>

#include "pageElements.h"

pageText utility_dexlinkPage();
// The radios: the master-password block follows the master-password radio.
void dexlink_onSaveType(HELEMENT radio);
// Stores the chosen mode (with the master-password mode, the new master key and its check file first)
// and builds the page again; a mode the registry does not take is told in a box, and the page stays.
void saveDexlinkStorageSettings();
// Checks the two entries and sets the master key; false (with the box shown) when they do not do.
bool dexlinkMasterPassword_check();
// passwordHash of the text's first 16 bytes; false for a byte above 0x7F.
bool hashMasterPassword(const char* text, uint8_t (&out)[16]);
