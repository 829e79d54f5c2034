/*
 * Draws a random passphrase for stored secrets, redrawing until its derived key is usable, and
 * wipes the random bytes and key before returning.
 */
#include "storedPassphrase.h"

#include <cstdint>
#include <sodium.h>

#include "storedSecrets.h"

bool drawStoredPassphrase(randomSource random, char (&out)[16]) {
    static const char kLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    uint8_t pick[15], key[passwordHashSize];
    bool usable = false;
    while (!usable) {
        if (!random(pick, sizeof pick)) break;
        // Each byte picks one of the 57 letters by remainder: byte 60 gives index 3, 'D'.
        for (int i = 0; i < 15; ++i)
            out[i] = kLetters[pick[i] % (sizeof kLetters - 1)];
        out[15] = 0;
        if (!passwordHash(out, key)) break;
        usable = usableKey(key);
    }
    sodium_memzero(pick, sizeof pick);
    sodium_memzero(key, sizeof key);
    // On failure the caller's buffer is wiped too, so no partly drawn passphrase is left in it.
    if (!usable) sodium_memzero(out, sizeof out);
    return usable;
}
