// The files of a boot medium, written into the folder the medium is assembled in (`target`, native,
// ending in '/'): the boot files of the chosen version, the loader configurations, the terminal's
// first settings, the configuration exports, the local-installation note and the UEFI files, in the
// order the wizard writes them.
#pragma once

#include <string>

#include "htmlayout.h"

// The chosen version's folder under the boot-files root (ending in '/'); false when none is chosen or
// it does not exist.
bool USBwizard_getVersionFolder(HELEMENT root, std::string& folder);

bool USBwizard_writeSyslinuxCfg(const std::string& target);
bool USBwizard_writeIsolinuxCfg(const std::string& target);
bool cdboot_writeIsolinuxCfg(const std::string& staging);
bool USBwizard_writeInstallReadme(const std::string& target);
bool USBwizard_writeConfigTxt(HELEMENT root, const std::string& target);
bool USBwizard_writeCmdlineTxt(const std::string& target);

// The version's pi2/localboot with its sub-folders into the target's root.
bool USBwizard_copyPiFiles(const std::string& versionFolder, const std::string& target);
// A new packages/ with the version's packages (files only).
bool USBwizard_copyPackages(const std::string& versionFolder, const std::string& target);
// configs/initrd.fdk, then by mode the exports, syslinux.cfg (not for an ISO image), the readme and
// the UEFI files, or the Raspberry Pi files; last the setup-password line.
bool USBwizard_writeMediumFiles(HELEMENT root, const std::string& versionFolder, const std::string& target);
