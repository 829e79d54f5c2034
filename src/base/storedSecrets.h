// The password hash that the terminals and the boot services reproduce, and the AES protection of
// short stored secrets (key files, remote-control passwords).
//
// Three values are settings of the installation under HKLM Software\Norvex, shared with the
// terminals and the boot services where they must match:
//   PasswordHashSeparator   REG_DWORD 0..255  the byte between the two parts of the second MD5 input
//   StoredSecretSalt        REG_BINARY 8 bytes the salt of the key derivation
//   StoredSecretPassphrase  REG_SZ, 15 ASCII characters: the passphrase of deriveStoredKey (a secret:
//                           never logged or shown)
// A missing or malformed value is an installation error: it is logged as such and the operation
// fails.
#pragma once

#include <cstdint>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

constexpr uint32_t passwordHashSize = 16;
constexpr uint32_t aesBufferSize = 256;
// The result and its NUL must fit in aesBufferSize bytes.
constexpr uint32_t aesMaxPlaintext = 239;
constexpr uint32_t aesMaxCiphertext = 256;

// MD5(MD5(P), separator, P) over the first 16 characters P of `text`. False, with `out` untouched,
// when one of them is 128 or above, or when the separator setting is missing.
bool passwordHash(const char* text, uint8_t out[passwordHashSize]);
// The same two passes over the first 16 of `n` bytes, without the 7-bit test (the setup, option 18
// and HTTPS password pages hash the entered bytes as they are).
bool passwordHashBytes(const uint8_t* bytes, uint32_t n, uint8_t out[passwordHashSize]);
// The hashed-password text of the password pages and the remote-control password: passwordHashBytes
// as 32 lower-case hex digits and a NUL into 33 bytes. False, with `out33` empty, when there is no hash.
bool passwordHashText(const uint8_t* bytes, uint32_t n, char* out33);

// Key material whose first byte is 0 means "no key": every protection call refuses it, so a password or
// passphrase that hashes to one cannot be used (about one in 256 under a given separator).
inline bool usableKey(const uint8_t* key) {
    return key && key[0] != 0;
}

// `key` is 16 bytes of key material (a password hash); one that is not usableKey is refused.
// `out` is a 256-byte buffer, zeroed first; the result is followed by a NUL. `length` is in-out: the
// input's length in, the result's length out. At most aesMaxPlaintext bytes are encrypted and
// aesMaxCiphertext bytes decrypted. A wrong key is not detected: decryption then gives the blocks
// before the bad padding (callers check what they get).
bool aesEncrypt(const uint8_t* key, const uint8_t* in, uint8_t* out, uint32_t* length);
bool aesDecrypt(const uint8_t* key, const uint8_t* in, uint8_t* out, uint32_t* length);

// The key material of stored secrets: passwordHash of the installation's passphrase.
bool deriveStoredKey(uint8_t out[passwordHashSize]);

// The common body: key derivation and one run of the cipher.
bool aesRun(const uint8_t* key, const uint8_t* in, uint8_t* out, uint32_t* length, bool encrypt);
// EVP_BytesToKey(AES-256-CBC, SHA-1, salt, key material, 5 rounds), then both contexts set up.
bool aesInitContexts(const uint8_t* key, EVP_CIPHER_CTX* encryptContext, EVP_CIPHER_CTX* decryptContext);
// One Update and Final; the results are not examined. The output length, or -1.
int aesEncryptBlock(EVP_CIPHER_CTX* context, const uint8_t* in, uint32_t n, uint8_t* out);
int aesDecryptBlock(EVP_CIPHER_CTX* context, const uint8_t* in, uint32_t n, uint8_t* out);
