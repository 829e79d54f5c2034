// The password of the HTTPS service's user "admin", set from the HTTPS service page: its hash as 32
// lower-case hex digits, encrypted under the installation's stored-secret key, in HTTPS_key.fdk of the
// keys folder ("0" and the 48 bytes of ciphertext). The console never reads the file back.
#pragma once

#include <cstdint>

#include "pageElements.h"

// The block of the HTTPS page; disabled unless `enabled`.
pageText httpsPasswordBlockHtml(bool enabled);
// Shows or hides the password field as the check box says.
void toggleHttpsPasswordBlock(HELEMENT checkbox);
void onSaveHttpsPassword();
// Writes the file for the password's bytes (at most the first 16, up to a NUL); true when written whole.
bool saveHttpsPassword(const uint8_t* password, uint32_t n);

constexpr uint32_t httpsKeyFileSize = 49;
