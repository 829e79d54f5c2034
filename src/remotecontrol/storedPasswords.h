// Stored remote-control passwords: one file per terminal in the keys folder, the mode character ("0":
// the installation's key, "1": the master key) and the AES ciphertext of the 32 hex digits, written
// when the terminal accepts a password and read when its viewer asks; and the two user settings that
// govern storing. UI thread only.
#pragma once

#include <cstdint>

#include "MAC.h"
#include "viewerSession.h"

class sessionLink;

// HKCU Software\Norvex\Fleetdesk: Dexlink_savePasswords (REG_DWORD, a non-zero low byte stores
// accepted passwords; missing: off) and Dexlink_saveType (REG_DWORD, 1 the master key, 0 the
// installation's key; missing: 1).
struct dexlinkSaveSettings {
    bool savePasswords = false;
    uint32_t saveType = 0;
};
extern dexlinkSaveSettings dexlinkSettings;

// Refreshes both settings from the registry; when the key cannot be opened both keep their values.
void readDexlinkSaveSettings();
// Writes both settings in one write and makes them the settings in memory; false with errno (registry.h)
// when they were not stored, and then neither the registry nor memory has changed.
bool saveDexlinkSaveSettings(const dexlinkSaveSettings& wanted);

// The terminal's stored password into out33 (32 hex digits and a NUL). Only a file that decrypts to
// 32 lower-case hex digits gives one: a file of another size or mode, or one written under another
// key, is left in place and gives none, so the user is asked. A master-key file needs the master key:
// without it the reader's viewer is detached and the master password asked for. An empty file is
// deleted.
bool loadDexlinkPassword(sessionLink& link, char* out33);
// Encrypts and writes the password when storing is on; with the master key, only once the master key
// is known (asked for in saving mode). Nothing is written on any failure.
void storeDexlinkPassword(const MAC& mac, const char* password33);
// The master key is known, or the reader's viewer is detached and the master password asked for.
bool ensureMasterKeyForViewer(sessionLink& link);
