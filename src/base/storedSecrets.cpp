/*
 * Computes password hashes from installation settings and runs AES-256-CBC over short buffers. The
 * hash functions read the separator setting on every call and apply two MD5 passes to at most 16
 * bytes. deriveStoredKey hashes the stored passphrase into 16 bytes of key material. aesEncrypt
 * and aesDecrypt check that material and the lengths in protect; aesRun then derives the AES key
 * and IV from the material and the stored salt, runs one Update and Final, and copies the result
 * with a NUL into the caller's 256-byte buffer. The passphrase, the derived AES key and IV, the
 * cipher result and the hex-text hash are wiped with OPENSSL_cleanse before they go out of scope.
 */
#include "storedSecrets.h"

#include <cstring>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "programLog.h"
#include "registry.h"

namespace {

constexpr const char* installationKey = "Software\\Norvex";
constexpr uint32_t saltSize = 8;
constexpr uint32_t passphraseLength = 15;
constexpr int keyRounds = 5;

void installationError(const char* valueName) {
    reportError("ERROR", "aes_encrypt", __LINE__,
                "Installation error: the value %s of HKLM\\%s is missing or invalid.", valueName,
                installationKey);
}

// Reads one value of the installation key; true when it has the type and its size is within bounds.
bool readSetting(const char* name, uint32_t wantedType, void* data, uint32_t room, uint32_t& size) {
    platform::regKey* key = platform::regOpenKey(platform::regRoot::localMachine, installationKey);
    if (!key) return false;
    uint32_t type = 0;
    // size goes in as the room in data and comes back as the size the registry reports for the
    // value.
    size = room;
    // REG_SZ values go through the 8-bit text query; every other type uses the plain query.
    platform::regResult r = wantedType == platform::REG_SZ
                                ? platform::regQueryValueA(key, name, &type, data, &size)
                                : platform::regQueryValue(key, name, &type, data, &size);
    platform::regCloseKey(key);
    // The key is closed before the result is examined, so every path releases it.
    return r == platform::regResult::ok && type == wantedType;
}

bool hashSeparator(uint8_t& separator) {
    uint32_t value = 0, size = 0;
    if (!readSetting("PasswordHashSeparator", platform::REG_DWORD, &value, sizeof value, size) ||
        size != sizeof value || value > 0xFF) {
        installationError("PasswordHashSeparator");
        return false;
    }
    separator = uint8_t(value);
    return true;
}

bool storedSecretSalt(uint8_t (&salt)[saltSize]) {
    uint32_t size = 0;
    if (!readSetting("StoredSecretSalt", platform::REG_BINARY, salt, saltSize, size) || size != saltSize) {
        installationError("StoredSecretSalt");
        return false;
    }
    return true;
}

// The passphrase stays in `text` only as long as the caller needs it; the caller wipes it.
bool storedSecretPassphrase(char (&text)[passphraseLength + 1]) {
    uint32_t size = 0;
    bool ok = readSetting("StoredSecretPassphrase", platform::REG_SZ, text, sizeof text, size) &&
              size == sizeof text && text[passphraseLength] == 0;
    for (uint32_t i = 0; ok && i < passphraseLength; ++i)
        ok = text[i] > 0 && uint8_t(text[i]) < 0x80;
    if (!ok) {
        // A rejected value is wiped here, because on false the caller never reaches its own wipe.
        OPENSSL_cleanse(text, sizeof text);
        installationError("StoredSecretPassphrase");
    }
    return ok;
}

bool md5(const uint8_t* a, size_t an, const uint8_t* b, size_t bn, const uint8_t* c, size_t cn,
         uint8_t (&digest)[passwordHashSize]) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned int size = 0;
    // The && chain stops at the first failing step, and the context is freed afterwards on every
    // path.
    bool ok = context && EVP_DigestInit_ex(context, EVP_md5(), nullptr) == 1 &&
              EVP_DigestUpdate(context, a, an) == 1 && EVP_DigestUpdate(context, b, bn) == 1 &&
              EVP_DigestUpdate(context, c, cn) == 1 && EVP_DigestFinal_ex(context, digest, &size) == 1 &&
              size == passwordHashSize;
    EVP_MD_CTX_free(context);
    return ok;
}

} // namespace

bool passwordHashBytes(const uint8_t* bytes, uint32_t n, uint8_t out[passwordHashSize]) {
    if (!out || (!bytes && n > 0)) return false;
    // Only the first 16 bytes count: a 20-byte password hashes exactly like its first 16 bytes.
    if (n > passwordHashSize) n = passwordHashSize;
    uint8_t separator = 0;
    if (!hashSeparator(separator)) return false;
    uint8_t inner[passwordHashSize], outer[passwordHashSize];
    // inner is MD5 of P, and outer is MD5 of inner, the separator byte and P, in that order.
    if (!md5(bytes, n, nullptr, 0, nullptr, 0, inner) ||
        !md5(inner, sizeof inner, &separator, 1, bytes, n, outer))
        return false;
    memcpy(out, outer, sizeof outer);
    return true;
}

bool passwordHash(const char* text, uint8_t out[passwordHashSize]) {
    if (!text) return false;
    uint32_t n = 0;
    // Scanning stops at the NUL or after 16 characters. A byte of 0x80 or above in that range
    // refuses the text; bytes after the 16th are never looked at.
    for (; n < passwordHashSize && text[n]; ++n)
        if (uint8_t(text[n]) >= 0x80) return false;
    return passwordHashBytes(reinterpret_cast<const uint8_t*>(text), n, out);
}

bool passwordHashText(const uint8_t* bytes, uint32_t n, char* out33) {
    static const char digits[] = "0123456789abcdef";
    // The buffer is cleared first, so on false it holds an empty text.
    memset(out33, 0, 2 * passwordHashSize + 1);
    uint8_t hash[passwordHashSize];
    if (!passwordHashBytes(bytes, n, hash)) return false;
    for (uint32_t i = 0; i < passwordHashSize; ++i) {
        // High nibble first, so a byte of 0x3A becomes "3a".
        out33[2 * i] = digits[hash[i] >> 4];
        out33[2 * i + 1] = digits[hash[i] & 15];
    }
    OPENSSL_cleanse(hash, sizeof hash);
    return true;
}

bool deriveStoredKey(uint8_t out[passwordHashSize]) {
    char passphrase[passphraseLength + 1];
    bool ok = storedSecretPassphrase(passphrase) && passwordHash(passphrase, out);
    OPENSSL_cleanse(passphrase, sizeof passphrase);
    if (!ok) {
        internalError("aes_encrypt", __LINE__);
        return false;
    }
    // Such key material is refused by every protection call: the installation must pick another.
    if (!usableKey(out)) installationError("StoredSecretPassphrase");
    return true;
}

bool aesInitContexts(const uint8_t* key, EVP_CIPHER_CTX* encryptContext, EVP_CIPHER_CTX* decryptContext) {
    uint8_t salt[saltSize];
    if (!storedSecretSalt(salt)) return false;
    uint8_t aesKey[32], iv[16];
    // The 16-byte hash is the password, with the 8-byte salt and 5 SHA-1 rounds. The return value
    // is the key length, 32 for AES-256, and the 16-byte IV is filled at the same time.
    int keyLength = EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), salt, key, int(passwordHashSize), keyRounds,
                                   aesKey, iv);
    // Both contexts get the same key and IV; each run of aesRun uses only one of them.
    bool ok = keyLength == 32 &&
              EVP_EncryptInit_ex(encryptContext, EVP_aes_256_cbc(), nullptr, aesKey, iv) == 1 &&
              EVP_DecryptInit_ex(decryptContext, EVP_aes_256_cbc(), nullptr, aesKey, iv) == 1;
    OPENSSL_cleanse(aesKey, sizeof aesKey);
    OPENSSL_cleanse(iv, sizeof iv);
    return ok;
}

int aesEncryptBlock(EVP_CIPHER_CTX* context, const uint8_t* in, uint32_t n, uint8_t* out) {
    int updated = 0, finished = 0;
    if (EVP_EncryptUpdate(context, out, &updated, in, int(n)) != 1) updated = 0;
    // Final adds PKCS padding, so n bytes become n rounded up to the next multiple of 16, with a
    // whole extra block when n is already a multiple: 239 becomes 240 and 16 becomes 32.
    if (EVP_EncryptFinal_ex(context, out + updated, &finished) != 1) finished = 0;
    return updated + finished;
}

int aesDecryptBlock(EVP_CIPHER_CTX* context, const uint8_t* in, uint32_t n, uint8_t* out) {
    int updated = 0, finished = 0;
    if (EVP_DecryptUpdate(context, out, &updated, in, int(n)) != 1) updated = 0;
    // A bad last block (wrong key, damaged data) adds nothing; what Update gave stays the result.
    if (EVP_DecryptFinal_ex(context, out + updated, &finished) != 1) {
        finished = 0;
        ERR_clear_error();
    }
    return updated + finished;
}

bool aesRun(const uint8_t* key, const uint8_t* in, uint8_t* out, uint32_t* length, bool encrypt) {
    EVP_CIPHER_CTX* encryptContext = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* decryptContext = EVP_CIPHER_CTX_new();
    bool ok = encryptContext && decryptContext && aesInitContexts(key, encryptContext, decryptContext);
    if (!ok) {
        printMessage("Couldn't initialize AES cipher\n");
    } else {
        // Room for a whole extra block of padding beyond the largest input.
        uint8_t result[aesMaxCiphertext + 32];
        int n = encrypt ? aesEncryptBlock(encryptContext, in, *length, result)
                        : aesDecryptBlock(decryptContext, in, *length, result);
        // The result and its NUL must fit in 256 bytes. The largest plaintext, 239 bytes, encrypts
        // to 240 and fits; 240 bytes would encrypt to 256 and be refused here.
        ok = n >= 0 && uint32_t(n) < aesBufferSize;
        if (ok) {
            result[n] = 0;
            memcpy(out, result, size_t(n) + 1);
            *length = uint32_t(n);
        }
        OPENSSL_cleanse(result, sizeof result);
    }
    EVP_CIPHER_CTX_free(encryptContext);
    EVP_CIPHER_CTX_free(decryptContext);
    return ok;
}

namespace {

bool protect(const uint8_t* key, const uint8_t* in, uint8_t* out, uint32_t* length, bool encrypt, int line) {
    if (!usableKey(key) || !out || !length) {
        internalError("aes_encrypt", line);
        return false;
    }
    // Once key, out and length pass the checks, out is zeroed, so any later refusal leaves it
    // empty.
    memset(out, 0, aesBufferSize);
    static const uint8_t nothing = 0;
    // A null input of length 0 is pointed at a static byte so the cipher gets a valid pointer.
    // Encrypting nothing gives one 16-byte padding block.
    if (!in && *length == 0) in = &nothing;
    uint32_t limit = encrypt ? aesMaxPlaintext : aesMaxCiphertext;
    if (!in || *length > limit || !aesRun(key, in, out, length, encrypt)) {
        internalError("aes_encrypt", line);
        return false;
    }
    return true;
}

} // namespace

bool aesEncrypt(const uint8_t* key, const uint8_t* in, uint8_t* out, uint32_t* length) {
    // Each entry point passes its own __LINE__, so an error report shows whether encryption or
    // decryption failed.
    return protect(key, in, out, length, true, __LINE__);
}

bool aesDecrypt(const uint8_t* key, const uint8_t* in, uint8_t* out, uint32_t* length) {
    return protect(key, in, out, length, false, __LINE__);
}
