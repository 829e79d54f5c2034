// The terminal's first settings on a boot medium, configs/initrd.fdk: one "key = value" line with CR LF
// per setting, 8-bit text without a byte-order mark. The wizard's writers read its pages, the CD
// writers the CD page of the tools mode; each checks the fields it reads and shows the field's
// message when one is wrong. `root` is the document holding the page; boxes are owned by its window.
#pragma once

#include <string>

#include "htmlayout.h"

// Appends "key = value" and CR LF.
void initrdLine(std::string& file, const char* key, const std::string& value);

bool USBwizard_writeNetworkLines(std::string& file, HELEMENT root);
bool USBwizard_writeWifiLine(std::string& file, HELEMENT root);
bool USBwizard_writeConfigSourceLines(std::string& file, HELEMENT root);
// Appends the setup-password line to `target`configs/initrd.fdk when the password is wanted, and
// stores the hash (empty when not wanted).
bool USBwizard_writePasswordLine(const std::string& target, HELEMENT root);

bool cdboot_writeAddressLines(std::string& file, HELEMENT root);
// With the configuration on the disc, also exports the configurations into `staging`configs/.
bool cdboot_writeConfigSourceLine(std::string& file, HELEMENT root, const std::string& staging);
bool cdboot_writeWifiLines(std::string& file, HELEMENT root);
