// The stored-secret passphrase a demonstration installation draws for itself.
#pragma once

#include <cstddef>

// A source of random bytes: fills `size` bytes, false when it cannot.
using randomSource = bool (*)(void* out, size_t size);

// 15 letters and a NUL drawn from `random`, drawn again while the key of stored secrets the console
// derives from them (passwordHash under the installation's separator, which must be set already)
// begins with 0: the console takes such a key for none and protects nothing under it. False when
// `random` fails or the separator cannot be read.
bool drawStoredPassphrase(randomSource random, char (&out)[16]);
