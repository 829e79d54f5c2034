/*
 * Keeps the master key in one file-scope array and proves keys right against the key-check file.
 * deriveDexlinkMasterKey and setDexlinkMasterKey fill the array and clearDexlinkMasterKey wipes
 * it. A key is checked by encrypting the fixed verifier phrase under it and comparing the result
 * with the file's 48 bytes. ensureDexlinkMasterKey reads the file once, then asks through
 * NVMasterDialog, which leaves the derived key in the array, until the comparison matches or the
 * user gives up.
 */
#include "masterPassword.h"

#include <cerrno>
#include <cstring>

#include "appMessage.h"
#include "desktop.h"
#include "installPaths.h"
#include "keyFiles.h"
#include "passwordWindows.h"
#include "programLog.h"

namespace {

constexpr const char* fdkModule = "dexlink_master_password";

constexpr uint32_t verifierLength = sizeof dexlinkVerifierPhrase - 1;
static_assert(verifierLength == 42);
// The phrase's ciphertext: 42 bytes padded to whole blocks.
constexpr uint32_t keyCheckSize = 48;

uint8_t dexlinkMasterKey[passwordHashSize];

void showNotice(const char16_t* text) {
    platform::messageBox(mainWindowHandle, text, u"Norvex", platform::MB_OK);
}

} // namespace

bool dexlinkMasterKeyKnown() {
    return usableKey(dexlinkMasterKey);
}

void clearDexlinkMasterKey() {
    explicit_bzero(dexlinkMasterKey, sizeof dexlinkMasterKey);
}

bool deriveDexlinkMasterKey(const char* utf8) {
    // Hashed into a local first so that a failed hash leaves the stored key as it was; the local
    // is wiped after the copy.
    uint8_t key[passwordHashSize];
    if (!passwordHash(utf8, key)) return false;
    memcpy(dexlinkMasterKey, key, sizeof key);
    explicit_bzero(key, sizeof key);
    return true;
}

int setDexlinkMasterKey(const uint8_t* source, uint32_t length) {
    if (!source || length > passwordHashSize) {
        clearDexlinkMasterKey();
        return source ? ERANGE : EINVAL;
    }
    memcpy(dexlinkMasterKey, source, length);
    return 0;
}

bool encryptVerifierWithKey(const uint8_t* key, uint8_t* out256, uint32_t* length) {
    if (!usableKey(key)) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    *length = verifierLength;
    return aesEncrypt(key, reinterpret_cast<const uint8_t*>(dexlinkVerifierPhrase), out256, length);
}

bool encryptVerifierWithMasterKey(uint8_t* out256, uint32_t* length) {
    if (!dexlinkMasterKeyKnown()) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    return encryptVerifierWithKey(dexlinkMasterKey, out256, length);
}

bool encryptWithMasterKey(const uint8_t* in, uint8_t* out256, uint32_t* length) {
    return aesEncrypt(dexlinkMasterKey, in, out256, length);
}

bool decryptWithMasterKey(const uint8_t* in, uint8_t* out256, uint32_t* length) {
    return aesDecrypt(dexlinkMasterKey, in, out256, length);
}

bool dexlinkKeyCheckFile(char16_t* out260) {
    out260[0] = 0;
    const strokaW& keys = installFolders.folder(folderKeys);
    if (keys.empty()) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    folderFilePath(out260, keys, "dexlink_key.fdk");
    return true;
}

bool readDexlinkKeyCheckFile(uint8_t (&buffer)[256], uint32_t& n) {
    // Cleared here as well, since dexlinkKeyCheckFile can fail before readKeyFile would clear the
    // buffer.
    memset(buffer, 0, sizeof buffer);
    n = 0;
    char16_t path[260];
    return dexlinkKeyCheckFile(path) && readKeyFile(path, buffer, n);
}

bool writeDexlinkKeyCheck() {
    uint8_t check[aesBufferSize] = {};
    uint32_t length = 0;
    char16_t path[260];
    if (!encryptVerifierWithMasterKey(check, &length) || !dexlinkKeyCheckFile(path)) return false;
    return writeKeyFile(path, check, length, false);
}

int verifyDexlinkMasterKey(const uint8_t* candidate) {
    if (!usableKey(candidate)) return -1;
    uint8_t file[256];
    uint32_t n = 0;
    // Covers both an unknown keys folder and a read the user cancelled; a missing file reads as 0
    // bytes and ends at -3.
    if (!readDexlinkKeyCheckFile(file, n)) return -2;
    // Any 48 bytes are a check file: about one master password in 256 encrypts the phrase to a
    // first byte 0, and its file must count as well.
    if (n != keyCheckSize) return -3;
    uint8_t check[aesBufferSize];
    uint32_t length = 0;
    if (!encryptVerifierWithKey(candidate, check, &length)) return -4;
    return length == keyCheckSize && memcmp(check, file, keyCheckSize) == 0 ? 1 : 0;
}

bool ensureDexlinkMasterKey(bool reading) {
    if (dexlinkMasterKeyKnown()) return true;
    uint8_t file[256];
    uint32_t n = 0;
    // A missing file (0 bytes) or one of any length but 48 leaves nothing to check a typed
    // password against, so the user is sent to set one.
    if (!readDexlinkKeyCheckFile(file, n) || n != keyCheckSize) {
        clearDexlinkMasterKey();
        showNotice(u"Указано шифровать пароли при сохранении, но не задан пароль шифрования паролей. "
                   u"Задайте пароль в Утилиты > Хранение паролей удаленного управления");
        return false;
    }
    for (;;) {
        // NVMasterDialog reports whether a key is known afterwards; here the key was unknown
        // before it opened, so false means it ended without a derived key.
        if (!NVMasterDialog(reading)) return false;
        uint8_t check[aesBufferSize];
        uint32_t length = 0;
        if (!encryptVerifierWithMasterKey(check, &length)) {
            showNotice(u"Произошла ошибка при шифровании ключа.");
            clearDexlinkMasterKey();
            return false;
        }
        if (length == keyCheckSize && memcmp(check, file, keyCheckSize) == 0) return true;
        showNotice(u"Введен неправильный пароль шифрования паролей.");
        // The wrong key is wiped before the dialog opens again, so a cancel there ends the loop
        // with false.
        clearDexlinkMasterKey();
    }
}
