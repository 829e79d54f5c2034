// The master password: stored remote-control passwords may be encrypted under key material derived
// from a password the user chooses, which is never written anywhere. The key lives in memory only; a
// typed master password is proved right by the key-check file, a fixed phrase encrypted under the key.
// UI thread only (the storage utility and the sessions' password requests both run there).
#pragma once

#include <cstdint>

#include "storedSecrets.h"

// What the key-check file encrypts: the same in every installation and every run, 42 characters.
inline constexpr char dexlinkVerifierPhrase[] = "Fleetdesk master key check, remote control";

// Modes of the master-password window.
constexpr bool masterPasswordReading = true; // a stored password is to be decrypted
constexpr bool masterPasswordSaving = false; // a password is about to be stored

// The key counts as known when its first byte is not 0.
bool dexlinkMasterKeyKnown();
void clearDexlinkMasterKey();
// Key := passwordHash of the text's first 16 bytes. False, the key unchanged, for a byte above 0x7F.
bool deriveDexlinkMasterKey(const char* utf8);
// Copies `length` bytes (at most 16) into the key: 0; a null source clears the key and gives 22
// (EINVAL), a length above 16 clears it and gives 34 (ERANGE).
int setDexlinkMasterKey(const uint8_t* source, uint32_t length);

// aesEncrypt of the verifier phrase under the key material into a 256-byte buffer; key material that
// begins with 0 (no key) is an internal error report and false.
bool encryptVerifierWithKey(const uint8_t* key, uint8_t* out256, uint32_t* length);
bool encryptVerifierWithMasterKey(uint8_t* out256, uint32_t* length);
// aesEncrypt and aesDecrypt under the master key; `length` in and out.
bool encryptWithMasterKey(const uint8_t* in, uint8_t* out256, uint32_t* length);
bool decryptWithMasterKey(const uint8_t* in, uint8_t* out256, uint32_t* length);

// The keys folder + "dexlink_key.fdk" into 260 units; false when the keys folder is unknown.
bool dexlinkKeyCheckFile(char16_t* out260);
// The key-check file's bytes (a missing file reads as empty); false when reading was cancelled.
bool readDexlinkKeyCheckFile(uint8_t (&buffer)[256], uint32_t& n);
// The verifier phrase encrypted under the master key, as the key-check file; a failure to write is
// shown (OK only) and gives false.
bool writeDexlinkKeyCheck();
// -1: the candidate begins with 0; -2: the key-check file cannot be read; -3: it does not hold exactly
// 48 bytes; -4: the phrase cannot be encrypted under the candidate; 1: the candidate wrote the file;
// 0: another master password did.
int verifyDexlinkMasterKey(const uint8_t* candidate);
// Makes the master key known, asking for the master password in the given mode until it matches the
// key-check file or the user gives up. False when no valid key-check file exists (shown to the user)
// or the user cancelled.
bool ensureDexlinkMasterKey(bool reading);
