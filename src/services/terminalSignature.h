// The Ed25519 check of the terminals' signed announcements and log hellos. The public key is an
// installation setting, shared with the terminals' image:
//   HKLM Software\Norvex  TerminalSignaturePublicKey  REG_BINARY, 32 bytes
// A missing or malformed value is an installation error: it is logged as such and no signature
// passes.
#pragma once

#include <cstdint>

constexpr uint32_t terminalSignatureSize = 64;
constexpr uint32_t terminalPublicKeySize = 32;

// True when `signature` is a valid detached Ed25519 signature of the n bytes under the key.
bool verifyTerminalSignature(const uint8_t* signature, const uint8_t* message, uint32_t n);

// The key is read once and kept; an installation that changes it (and tests) make the next check
// read it again.
void forgetTerminalSignatureKey();
