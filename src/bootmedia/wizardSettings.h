// The boot-media wizard's last choices under HKCU Software\Norvex: the network choice (`network`,
// REG_DWORD 0 set-up at first boot, 1 DHCP, 2 static), the Wi-Fi country (`country`, REG_SZ) and the
// setup-password hash (`hash`). The hash is as good as the password to a terminal, so it is kept
// encrypted with the installation's stored-secret key (REG_BINARY); an empty hash is an empty REG_SZ.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char wizardSettingsKey[] = "Software\\Norvex";

// Stored without a Save: false when the key cannot be made, a value not set (the log says why; the
// choice is not kept) or the key not closed (an internal error).
bool USBwizard_saveHash(const std::string& hashText);
// The stored hash (32 lower-case hex digits) or empty.
bool USBwizard_loadHash(std::string& hashText);
// Stored without a Save, both values or neither: false when they were not stored (the log says why).
bool USBwizard_saveNetworkChoice(uint32_t network, const std::u16string& country);
// `network` 0 and an empty country when missing; true when the country was read.
bool USBwizard_loadNetworkChoice(uint32_t& network, std::u16string& country);
