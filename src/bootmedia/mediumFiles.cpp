/*
 * Writes the files of a boot medium into the folder it is assembled in. USBwizard_writeMediumFiles
 * drives the whole pass: it builds configs/initrd.fdk in memory, then branches on usbWizardState.
 * PC mode gets the exports, the loader files and the UEFI files. Raspberry Pi mode gets the
 * exports and edits the firmware's config.txt and cmdline.txt. The password line comes last. The
 * version folder that the copy helpers take comes from USBwizard_getVersionFolder, which reads the
 * current option of the version list.
 */
#include "mediumFiles.h"

#include "configExport.h"
#include "elementIn.h"
#include "initrdWriters.h"
#include "installPaths.h"
#include "mediumFolder.h"
#include "mediumTexts.h"
#include "nativePath.h"
#include "pageElements.h"
#include "programLog.h"
#include "usbWizardState.h"
#include "utf.h"

namespace {

constexpr const char* fdkModule = "USBwizard";

// The installation folder of that index, as a native path; callers append names to it directly.
std::string nativeInstallFolder(int index) {
    return toNativePath(installFolders.folder(index).text);
}

// Value attribute of the current option of the select matched by `selector`. When the select is
// missing, the option passed on is null.
std::u16string optionValue(HELEMENT root, const char* selector) {
    HELEMENT select = elementIn(root, selector);
    HELEMENT option = select ? elementIn(select, "option:current") : nullptr;
    return elementAttribute(option, "value");
}

} // namespace

// The option's visible text names the folder. Empty text, a name that isUnsafeName rejects, or a
// name with '/' is refused, so the result stays one level below the boot-files root.
bool USBwizard_getVersionFolder(HELEMENT root, std::string& folder) {
    HELEMENT list = elementIn(root, "widget#version_select");
    HELEMENT option = list ? elementIn(list, "option:current") : nullptr;
    if (!option) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    std::string name = platform::utf16ToUtf8(elementText(option));
    if (name.empty() || isUnsafeName(name.c_str()) || name.find('/') != std::string::npos) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // For an option "4.2" this gives the boot-files folder + "4.2/"; the result is true only when
    // that folder exists.
    folder = nativeInstallFolder(folderBootFiles) + name + "/";
    return mediumPathExists(folder);
}

bool USBwizard_writeSyslinuxCfg(const std::string& target) {
    return writeMediumFile(target + "syslinux.cfg", syslinuxCfgText(usbWizardState.setupType));
}

bool USBwizard_writeIsolinuxCfg(const std::string& target) {
    return writeMediumFile(target + "boot/isolinux.cfg", isolinuxCfgText(false));
}

bool cdboot_writeIsolinuxCfg(const std::string& staging) {
    return writeMediumFile(staging + "boot/isolinux.cfg", isolinuxCfgText(true));
}

bool USBwizard_writeInstallReadme(const std::string& target) {
    return makeMediumFolder(target + "install", true) &&
           writeMediumFile(target + "install/readme.txt", installReadmeText());
}

// The old config.txt is read first: the file must already be on the medium, and its last byte
// decides whether a line break is inserted.
bool USBwizard_writeConfigTxt(HELEMENT root, const std::string& target) {
    std::string path = target + "config.txt", old;
    if (!readMediumFile(path, old)) return false;
    if (!elementIn(root, "select#config_resolution") || !elementIn(root, "select#config_rotate")) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    std::string lines = configTxtLines(optionValue(root, "select#config_resolution"),
                                       optionValue(root, "select#config_rotate"));
    // With resolution "auto" and no rotation there is nothing to add, and the file is left as it
    // was.
    if (lines.empty()) return true;
    // The firmware's last line must not run into the first one added.
    if (!old.empty() && old.back() != '\n') lines = "\n" + lines;
    return appendMediumFile(path, lines);
}

bool USBwizard_writeCmdlineTxt(const std::string& target) {
    // Setup type 0 leaves cmdline.txt untouched; cmdlineTxtText has no keyword for it.
    if (usbWizardState.setupType == 0) return true;
    std::string path = target + "cmdline.txt", old, text;
    if (!readMediumFile(path, old)) return false;
    // Fails for a file that starts with the UTF-16LE byte-order mark, or for a setup type without
    // a keyword.
    if (!cmdlineTxtText(usbWizardState.setupType, old, text)) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    return writeMediumFile(path, text);
}

bool USBwizard_copyPiFiles(const std::string& versionFolder, const std::string& target) {
    return copyFolderFiles(versionFolder + "pi2/localboot/", target, true);
}

bool USBwizard_copyPackages(const std::string& versionFolder, const std::string& target) {
    return makeMediumFolder(target + "packages", true) &&
           copyFolderFiles(versionFolder + "packages/", target + "packages/", false);
}

bool USBwizard_writeMediumFiles(HELEMENT root, const std::string& versionFolder, const std::string& target) {
    std::string initrd;
    // initrd.fdk collects the network lines and then the config-source lines in one string, and is
    // written whole. The configs folder may already exist because mustBeNew is false.
    if (!makeMediumFolder(target + "configs", false) || !USBwizard_writeNetworkLines(initrd, root) ||
        !USBwizard_writeConfigSourceLines(initrd, root) ||
        !writeMediumFile(target + "configs/initrd.fdk", initrd))
        return false;
    const usbWizardRecord& s = usbWizardState;
    if (s.mode == wizardModePc) {
        if (!USBwizard_copyConfigs(root, target)) return false;
        // An ISO image gets no syslinux.cfg.
        if (s.media != wizardMediaIso && !USBwizard_writeSyslinuxCfg(target)) return false;
        USBwizard_writeInstallReadme(target);
        // UEFI files are added only when the version ships bootx64.efi. EFI and EFI/BOOT must be
        // new folders, so an existing EFI folder fails the pass.
        if (mediumPathExists(versionFolder + "bootx64.efi")) {
            if (!makeMediumFolder(target + "EFI", true) || !makeMediumFolder(target + "EFI/BOOT", true) ||
                !copyMediumFile(versionFolder + "bootx64.efi", target + "EFI/BOOT/bootx64.efi"))
                return false;
            std::string ia32 = nativeInstallFolder(folderBin) + "bootia32.efi";
            // The 32-bit loader from the bin folder is optional; when it is present it is copied
            // and grub.cfg is written beside it.
            if (mediumPathExists(ia32) &&
                (!copyMediumFile(ia32, target + "EFI/BOOT/bootia32.efi") ||
                 !writeMediumFile(target + "EFI/BOOT/grub.cfg", grubCfgText(s.setupType))))
                return false;
        }
    } else if (!USBwizard_copyConfigs(root, target) || !USBwizard_writeConfigTxt(root, target) ||
               !USBwizard_writeCmdlineTxt(target)) {
        return false;
    }
    return USBwizard_writePasswordLine(target, root);
}
