/*
 * Checks Ed25519 signatures against a public key read lazily from the registry and cached under a
 * lock. Forgetting only clears the loaded flag, so the next check reads the registry again.
 */
#include "terminalSignature.h"

#include <cstring>
#include <mutex>
#include <sodium.h>

#include "programLog.h"
#include "registry.h"

namespace {

constexpr const char* fdkModule = "terminalSignature";

constexpr const char* installationKey = "Software\\Norvex";
constexpr const char* valueName = "TerminalSignaturePublicKey";

std::mutex keyLock;
bool keyLoaded = false;
uint8_t publicKey[terminalPublicKeySize];

bool readKey() {
    platform::regKey* key = platform::regOpenKey(platform::regRoot::localMachine, installationKey);
    // The value must be REG_BINARY and exactly 32 bytes; the key handle is closed whether or not
    // the read succeeds.
    uint32_t type = 0, size = sizeof publicKey;
    bool ok = key &&
              platform::regQueryValue(key, valueName, &type, publicKey, &size) == platform::regResult::ok &&
              type == platform::REG_BINARY && size == sizeof publicKey;
    if (key) platform::regCloseKey(key);
    if (!ok)
        reportError("ERROR", fdkModule, __LINE__,
                    "Installation error: the value %s of HKLM\\%s is missing or invalid.", valueName,
                    installationKey);
    return ok;
}

} // namespace

bool verifyTerminalSignature(const uint8_t* signature, const uint8_t* message, uint32_t n) {
    uint8_t key[terminalPublicKeySize];
    {
        std::lock_guard<std::mutex> guard(keyLock);
        if (!keyLoaded) {
            // Called before every load attempt, not only the first. A key that could not be read
            // leaves the flag false, so the next check retries and reports again.
            if (sodium_init() < 0) {
                FDK_INTERNAL_ERROR();
                return false;
            }
            keyLoaded = readKey();
            if (!keyLoaded) return false;
        }
        // Copied out so that the verification runs outside the lock.
        memcpy(key, publicKey, sizeof key);
    }
    return crypto_sign_ed25519_verify_detached(signature, message, n, key) == 0;
}

void forgetTerminalSignatureKey() {
    std::lock_guard<std::mutex> guard(keyLock);
    keyLoaded = false;
}
