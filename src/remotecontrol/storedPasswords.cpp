/*
 * Keeps each terminal's accepted password on disk under one of two keys and reads it back when the
 * viewer asks. The two registry settings are re-read before each load or store, so a change made
 * elsewhere takes effect at the next request. A load decides the mode from the file's size and
 * first byte, decrypts, and trusts the result only if it looks like a password hash. A store
 * writes the mode byte first, then the ciphertext.
 */
#include "storedPasswords.h"

#include <cstring>

#include "basic_terminal.h"
#include "keyFiles.h"
#include "masterPassword.h"
#include "programLog.h"
#include "registry.h"
#include "sessionLink.h"
#include "storedSecrets.h"

namespace {

constexpr const char* fdkModule = "dexlink_win";
constexpr const char* settingsKey = "Software\\Norvex\\Fleetdesk";

// The 32 hex digits without their NUL; this is what is encrypted and what a decryption must give
// back.
constexpr uint32_t hexLength = remotePasswordSize - 1;
// A stored file holds exactly this many ciphertext bytes, either alone or after one mode byte.
constexpr uint32_t cipherLength = 48;
constexpr char builtInKeyMode = '0';
constexpr char masterKeyMode = '1';

// Only lower-case hex counts, so text in upper case is refused too.
bool isPasswordText(const uint8_t* text, uint32_t n) {
    if (n != hexLength) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f'))) return false;
    return true;
}

// Four bytes of a value; false when it cannot be read as such.
bool readDword(platform::regKey* key, const char* name, uint32_t& value) {
    uint8_t bytes[4] = {};
    uint32_t size = sizeof bytes;
    if (platform::regQueryValue(key, name, nullptr, bytes, &size) != platform::regResult::ok || size != 4)
        return false;
    // The four bytes are put together little-endian: bytes 01 00 00 00 give 1.
    value =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

} // namespace

dexlinkSaveSettings dexlinkSettings;

void readDexlinkSaveSettings() {
    platform::regKey* key = platform::regOpenKey(platform::regRoot::currentUser, settingsKey);
    if (!key) return;
    uint32_t value = 0;
    // Only the low byte decides: a stored 0x100 reads as off, and so does a value that is missing
    // or not four bytes long.
    dexlinkSettings.savePasswords = readDword(key, "Dexlink_savePasswords", value) && (value & 0xFF) != 0;
    // A missing or unreadable type falls back to 1, the master key.
    dexlinkSettings.saveType = readDword(key, "Dexlink_saveType", value) ? value : 1;
    platform::regCloseKey(key);
}

bool saveDexlinkSaveSettings(const dexlinkSaveSettings& wanted) {
    // One choice, one write: a key made without its values would read as the master-key mode.
    if (!platform::regSetValues(platform::regRoot::currentUser, settingsKey,
                                {platform::regDword("Dexlink_savePasswords", wanted.savePasswords ? 1 : 0),
                                 platform::regDword("Dexlink_saveType", wanted.saveType)}))
        return false;
    dexlinkSettings = wanted;
    return true;
}

bool ensureMasterKeyForViewer(sessionLink& link) {
    if (dexlinkMasterKeyKnown()) return true;
    // The viewer is let go first, since the master-password window keeps the UI thread for as long
    // as the user takes.
    link.detachViewer();
    return ensureDexlinkMasterKey(masterPasswordReading);
}

bool loadDexlinkPassword(sessionLink& link, char* out33) {
    memset(out33, 0, remotePasswordSize);
    char16_t path[260];
    if (!dexlinkPasswordFile(link.mac, path)) return false;
    uint8_t file[keyFileBufferSize];
    uint32_t n = 0;
    if (!readKeyFile(path, file, n)) return false;
    if (n == 0) {
        deleteIfPresent(path);
        return false;
    }
    char mode;
    const uint8_t* cipher;
    // A 48-byte file has no mode byte and is read as a master-key file; a 49-byte file names its
    // mode in the first byte.
    if (n == cipherLength) {
        mode = masterKeyMode;
        cipher = file;
    } else if (n == cipherLength + 1) {
        mode = char(file[0]);
        cipher = file + 1;
    } else {
        return false;
    }
    // Another mode character is no file of ours: nothing to answer the viewer with.
    if (mode != builtInKeyMode && mode != masterKeyMode) return false;
    readDexlinkSaveSettings();

    uint8_t plain[aesBufferSize];
    // Passed in as the ciphertext length; the decryption leaves the plaintext length here for the
    // check below.
    uint32_t length = cipherLength;
    bool decrypted;
    if (mode == builtInKeyMode) {
        uint8_t key[passwordHashSize];
        decrypted = deriveStoredKey(key) && aesDecrypt(key, cipher, plain, &length);
        explicit_bzero(key, sizeof key);
    } else {
        decrypted = ensureMasterKeyForViewer(link) && decryptWithMasterKey(cipher, plain, &length);
    }
    // A wrong key is not detected by the cipher: what it gives must be a password hash, or it would go
    // to the viewer as one.
    bool ok = decrypted && isPasswordText(plain, length);
    // out33 was zeroed at the start, so the 33rd byte stays the NUL.
    if (ok) memcpy(out33, plain, hexLength);
    explicit_bzero(plain, sizeof plain);
    explicit_bzero(file, sizeof file);
    return ok;
}

void storeDexlinkPassword(const MAC& mac, const char* password33) {
    readDexlinkSaveSettings();
    if (!dexlinkSettings.savePasswords) return;
    // Only 0 asks for the installation's key; other values than 0 and 1 are taken for 1.
    bool master = dexlinkSettings.saveType != 0;
    if (master && !ensureDexlinkMasterKey(masterPasswordSaving)) return;

    // One byte for the mode, then room for the ciphertext.
    uint8_t file[1 + aesBufferSize] = {};
    // Goes in as the length of the plaintext and comes back as the ciphertext length written after
    // the mode byte.
    uint32_t length = hexLength;
    const uint8_t* plain = reinterpret_cast<const uint8_t*>(password33);
    bool encrypted;
    if (master) {
        encrypted = encryptWithMasterKey(plain, file + 1, &length);
    } else {
        uint8_t key[passwordHashSize];
        encrypted = deriveStoredKey(key) && aesEncrypt(key, plain, file + 1, &length);
        explicit_bzero(key, sizeof key);
    }
    if (!encrypted) return;
    if (length < 1) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // The mode byte is set only once encryption has succeeded, so the write always pairs it with
    // matching ciphertext.
    file[0] = uint8_t(master ? masterKeyMode : builtInKeyMode);
    char16_t path[260];
    if (dexlinkPasswordFile(mac, path)) writeKeyFile(path, file, 1 + length, true);
    explicit_bzero(file, sizeof file);
}
