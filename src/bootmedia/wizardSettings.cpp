/*
 * Stores and reads the wizard's last choices in one key under the current user's registry root. A
 * non-empty password hash is sealed with aesEncrypt under a key from deriveStoredKey and written
 * as a binary value, and an empty hash is written as an empty string. Loading opens the sealed
 * value and keeps it only when it is 32 lower-case hex digits. The network choice and country go
 * out in a single regSetValues call. Derived keys and decrypted text are wiped with
 * OPENSSL_cleanse after each use.
 */
#include "wizardSettings.h"

#include <cerrno>
#include <cstring>
#include <openssl/crypto.h>

#include "programLog.h"
#include "registry.h"
#include "settingNotStored.h"
#include "storedSecrets.h"
#include "utf.h"

namespace {

constexpr const char* fdkModule = "USBwizard";
// The country text is clipped to 49 bytes when saved and again when loaded, so the value and its
// NUL never pass 50 bytes.
constexpr uint32_t textValueLimit = 50; // bytes, the NUL included

// Exactly 32 characters, each 0-9 or a-f; an upper-case digit such as 'A' fails the check.
bool isHashText(const char* text, size_t n) {
    if (n != 32) return false;
    for (size_t i = 0; i < n; ++i)
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f'))) return false;
    return true;
}

// The key is closed in every case, and a failed close turns even a successful write into false.
bool closeKey(platform::regKey* key, bool ok) {
    if (!platform::regCloseKey(key)) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    return ok;
}

} // namespace

bool USBwizard_saveHash(const std::string& hashText) {
    platform::regKey* key = platform::regCreateKey(platform::regRoot::currentUser, wizardSettingsKey);
    if (!key) {
        FDK_SETTING_NOT_STORED("The wizard's setup password", errno);
        return false;
    }
    bool ok;
    // The empty hash is not sealed; loadHash later finds a string rather than a binary value and
    // returns an empty hash.
    if (hashText.empty()) {
        ok = platform::regSetString(key, "hash", "");
        if (!ok) FDK_SETTING_NOT_STORED("The wizard's setup password", errno);
    } else {
        uint8_t storedKey[passwordHashSize];
        uint8_t sealed[aesBufferSize];
        // On input this is the plaintext size; aesEncrypt sets it to the sealed size, which
        // becomes the stored value's length.
        uint32_t length = uint32_t(hashText.size());
        bool sealedOk =
            deriveStoredKey(storedKey) &&
            aesEncrypt(storedKey, reinterpret_cast<const uint8_t*>(hashText.data()), sealed, &length);
        // Wiped whether or not sealing succeeded.
        OPENSSL_cleanse(storedKey, sizeof storedKey);
        ok = sealedOk && platform::regSetValue(key, "hash", platform::REG_BINARY, sealed, length);
        // A sealing failure is an internal error; only a failed registry write is logged as a
        // setting not stored.
        if (!sealedOk)
            FDK_INTERNAL_ERROR();
        else if (!ok)
            FDK_SETTING_NOT_STORED("The wizard's setup password", errno);
    }
    return closeKey(key, ok);
}

bool USBwizard_loadHash(std::string& hashText) {
    hashText.clear();
    platform::regKey* key = platform::regOpenKey(platform::regRoot::currentUser, wizardSettingsKey);
    // No key: false with an empty hash.
    if (!key) return false;
    uint8_t sealed[aesBufferSize];
    uint32_t type = 0, size = sizeof sealed;
    bool read = platform::regQueryValue(key, "hash", &type, sealed, &size) == platform::regResult::ok;
    // The key is closed before decryption, and a failed close returns false with the hash still
    // empty.
    if (!closeKey(key, true)) return false;
    // A missing value, or one that is not binary, is not an error: true with an empty hash.
    if (!read || type != platform::REG_BINARY) return true;
    uint8_t storedKey[passwordHashSize];
    uint8_t plain[aesBufferSize];
    uint32_t length = size;
    // A failed derivation or decryption, or text that is not a hash, leaves hashText empty but
    // still returns true.
    if (deriveStoredKey(storedKey) && aesDecrypt(storedKey, sealed, plain, &length) &&
        isHashText(reinterpret_cast<const char*>(plain), length))
        hashText.assign(reinterpret_cast<const char*>(plain), length);
    OPENSSL_cleanse(storedKey, sizeof storedKey);
    OPENSSL_cleanse(plain, sizeof plain);
    return true;
}

bool USBwizard_saveNetworkChoice(uint32_t network, const std::u16string& country) {
    std::string text = platform::utf16ToUtf8(country);
    // 49 bytes at most, so the string and its NUL fit textValueLimit.
    if (text.size() > textValueLimit - 1) text.resize(textValueLimit - 1);
    // Both values in one write: the choice is never stored by halves.
    bool ok = platform::regSetValues(
        platform::regRoot::currentUser, wizardSettingsKey,
        {platform::regString("country", text.c_str()), platform::regDword("network", network)});
    if (!ok) FDK_SETTING_NOT_STORED("The wizard's network choice", errno);
    return ok;
}

bool USBwizard_loadNetworkChoice(uint32_t& network, std::u16string& country) {
    network = 0;
    country.clear();
    platform::regKey* key = platform::regOpenKey(platform::regRoot::currentUser, wizardSettingsKey);
    if (!key) return false;
    // The network is taken only as a 4-byte DWORD; any other type or size leaves it 0.
    uint32_t type = 0, value = 0, size = sizeof value;
    if (platform::regQueryValue(key, "network", &type, &value, &size) == platform::regResult::ok &&
        type == platform::REG_DWORD && size == sizeof value)
        network = value;
    char text[256];
    size = sizeof text;
    bool read = platform::regQueryValueA(key, "country", &type, text, &size) == platform::regResult::ok &&
                type == platform::REG_SZ;
    if (read) {
        // Forces a terminator in case the stored string fills the buffer; strnlen then keeps at
        // most 49 bytes.
        text[sizeof text - 1] = 0;
        std::string value8(text, strnlen(text, textValueLimit - 1));
        country = platform::utf8ToUtf16(value8);
    }
    // True only when the country was read and the key closed.
    return closeKey(key, read);
}
