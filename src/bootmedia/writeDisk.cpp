/*
 * Writes the wizard's boot medium to the disk chosen on the disk page. USBwizard_writeDisk shows
 * the wait block, reads the chosen version folder and checks the target again with verifiedTarget.
 * It then asks for confirmation naming that volume. Files are staged in a temporary folder, Pi
 * files or packages first and medium files after. writeStagedMedium then erases the volume,
 * installs syslinux and checks for leftovers in PC mode, and copies the staging folder onto it.
 * The chain stops at the first failing step, so the disk is erased only after staging has fully
 * succeeded.
 */
#include "writeDisk.h"

#include <algorithm>

#include "appMessage.h"
#include "bootMediaTools.h"
#include "desktop.h"
#include "fatVolume.h"
#include "folderTree.h"
#include "formReaders.h"
#include "mediumFiles.h"
#include "mediumFolder.h"
#include "nativePath.h"
#include "pageElements.h"
#include "programLog.h"
#include "usbWizardState.h"
#include "waitBlock.h"

namespace {

constexpr const char* fdkModule = "USBwizard";

HELEMENT wizardRoot() {
    HELEMENT root = nullptr;
    // root starts as null, so a failed lookup returns null and USBwizard_writeDisk stops.
    HTMLayoutGetRootElement(usbWizardWindow, &root);
    return root;
}

// The volume to write: the one the disk page checked in this opening, still present as the same
// device, unmounted and FAT. Nothing else is ever erased.
std::optional<platform::diskVolume> verifiedTarget() {
    const platform::diskVolume* chosen = wizardChosenDisk();
    if (!chosen) {
        reportError("ERROR", fdkModule, __LINE__,
                    "No disk was checked on the disk page in this opening of the wizard.");
        return std::nullopt;
    }
    // The disks are scanned afresh and matched to the chosen one with sameDevice. The first match
    // decides: if it is mounted, unreadable or not FAT or FAT32, the loop breaks to the "changed
    // or gone" error.
    for (const platform::diskVolume& v :
         platform::scanDiskVolumes(activeBootMediaTools().disks, usbWizardState.allDisks)) {
        if (!v.sameDevice(*chosen)) continue;
        platform::volumeInfo info;
        if (v.mounted || !platform::readVolumeInfo(v.diskDevice, v.offset, info) ||
            (info.fileSystem != "FAT" && info.fileSystem != "FAT32"))
            break;
        // Repartitioned since the disk page's check: its protective record is never replaced.
        if (usbWizardState.mode == wizardModePc && v.partition && gptPartitioned(v.diskDevice)) {
            reportError("ERROR", fdkModule, __LINE__, "The disk %s is partitioned with GPT.", v.disk.c_str());
            return std::nullopt;
        }
        // A copy from the fresh scan, not the disk page's record.
        return v;
    }
    reportError("ERROR", fdkModule, __LINE__, "The disk %s checked on the disk page has changed or is gone.",
                chosen->name.c_str());
    return std::nullopt;
}

// Files a partial erase left where the medium needs new folders.
bool leftoversIn(const platform::diskVolume& volume, const std::string& staging) {
    std::vector<std::string> names;
    // An unreadable root directory counts as leftovers, so nothing is copied onto an unknown
    // state.
    if (!fatRootNames(volume, names)) return true;
    for (const char* folder : {"packages", "install", "EFI"}) {
        // Only folders the staging area contains are checked.
        if (!mediumPathExists(staging + folder)) continue;
        for (std::string n : names) {
            // Names are compared without case and with an optional trailing slash, so "Efi/"
            // matches EFI.
            std::transform(n.begin(), n.end(), n.begin(), [](char c) { return char(std::tolower(c)); });
            std::string wanted = folder;
            std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                           [](char c) { return char(std::tolower(c)); });
            if (n == wanted || n == wanted + "/") {
                reportError("ERROR", fdkModule, __LINE__, "%s is still on the disk.", folder);
                return true;
            }
        }
    }
    return false;
}

bool writeStagedMedium(const platform::diskVolume& volume, const std::string& staging) {
    // A failed erase only warns. In PC mode leftoversIn then refuses the copy if a needed folder
    // survived; in Pi mode the copy goes ahead.
    if (!eraseFatVolume(volume))
        platform::messageBox(usbWizardWindow, u"Failed to delete all files.", u"Warning.",
                             platform::MB_OK | platform::MB_ICONWARNING);
    if (usbWizardState.mode == wizardModePc) {
        // syslinux goes on after the erase and before the copy; its failure message points to
        // missing administrator rights.
        if (!installSyslinux(volume)) {
            platform::messageBox(
                mainWindowHandle,
                u"Ошибка при установке. Возможно, недостаточно прав. Для работы вы должны иметь "
                u"права локального Администратора.",
                u"Error", platform::MB_OK | platform::MB_ICONERROR);
            FDK_INTERNAL_ERROR();
            return false;
        }
        if (leftoversIn(volume, staging)) return false;
    }
    if (!copyFolderToFatVolume(staging, volume)) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    return true;
}

} // namespace

bool USBwizard_writeDisk() {
    HELEMENT root = wizardRoot();
    // Nothing is read or written unless the wait block could be shown.
    if (!root || !showWaitBlock(root)) return false;
    std::string versionFolder;
    if (!USBwizard_getVersionFolder(root, versionFolder)) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    std::optional<platform::diskVolume> volume = verifiedTarget();
    // verifiedTarget reports its own reason.
    if (!volume) return false;
    // The warning names the volume that will be written, whatever a later refused check left as target.
    std::u16string question = u"При установке Norvex ВСЕ данные на диске ";
    question += fromNativePath(activeBootMediaTools().disks.dev + volume->name);
    question += u" будут удалены. Продолжить?";
    // Any answer but Yes cancels: the wait block is hidden and true returned, since cancelling is
    // not a failure.
    if (platform::messageBox(usbWizardWindow, question, u"WARNING!",
                             platform::MB_YESNO | platform::MB_ICONHAND) != platform::IDYES) {
        hideWaitBlock(root);
        return true;
    }
    scopedTempFolder stagingFolder("norvex_usb_generator");
    std::string staging = toNativePath(stagingFolder.path());
    bool pi = usbWizardState.mode == wizardModePi;
    // An empty staging path fails the whole chain before any file is copied.
    bool ok = !staging.empty() &&
              (pi ? USBwizard_copyPiFiles(versionFolder, staging)
                  : USBwizard_copyPackages(versionFolder, staging)) &&
              USBwizard_writeMediumFiles(root, versionFolder, staging) && writeStagedMedium(*volume, staging);
    if (!ok) return false;
    // The success message depends on the mode, Pi or PC.
    return showWaitResult(
        root, pi ? u"SD карта с операционной системой тонких клиентов Norvex для Raspberry&nbsp;Pi "
                   u"готова!"
                 : u"USB диск с операционной системой тонких клиентов Norvex готов!");
}
