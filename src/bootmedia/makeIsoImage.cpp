/*
 * Builds a boot image from the wizard's choices. It stages the loader, packages, kernel and medium
 * files in a temporary folder, asks where to save the image and builds it there. usbWizardTarget
 * names the staging folder while staging runs and is cleared on every return. The wait block stays
 * over the page throughout: a cancelled dialog hides it, and a finished image ends with
 * showWaitResult.
 */
#include "makeIsoImage.h"

#include "appMessage.h"
#include "desktop.h"
#include "folderTree.h"
#include "formReaders.h"
#include "installPaths.h"
#include "isoImage.h"
#include "mediumFiles.h"
#include "mediumFolder.h"
#include "nativePath.h"
#include "pageElements.h"
#include "programLog.h"
#include "usbWizardState.h"
#include "utf.h"
#include "waitBlock.h"

namespace {

constexpr const char* fdkModule = "USBwizard";
constexpr const char16_t* imageWriterUrl = u"https://rufus.ie/";

} // namespace

bool chooseImageFile(std::string& path) {
    platform::fileDialogParams params;
    params.owner = mainWindowHandle;
    params.title = u"Сохранение образа компакт-диска";
    // A single filter, selected by index 1 because the indexes count from 1.
    params.filters = {{u"CD Image File (*.iso)", u"*.iso"}};
    params.filterIndex = 1;
    params.fileName = u"norvex.iso";
    params.defaultExtension = u"iso";
    params.flags = platform::OFN_OVERWRITEPROMPT | platform::OFN_NOCHANGEDIR | platform::OFN_PATHMUSTEXIST;
    std::u16string chosen;
    // A cancelled dialog returns false and leaves `path` unchanged.
    if (!platform::saveFileDialog(params, chosen)) return false;
    path = toNativePath(chosen);
    return true;
}

bool buildChosenImage(const std::string& staging, const std::string& path, const char* volumeLabel) {
    if (buildIsoImage(staging, path, volumeLabel)) return true;
    platform::messageBox(
        mainWindowHandle,
        u"Ошибка при формировании образа. Возможно, программа не смогла создать файл в указанном "
        u"месте из-за отсутствия прав на запись.",
        u"Error", platform::MB_OK | platform::MB_ICONERROR);
    return false;
}

bool USBwizard_makeIsoImage() {
    scopedTempFolder stagingFolder("norvex_iso_generator");
    // The target names the staging folder only while the folder exists.
    struct clearedTarget {
        // Declared after stagingFolder, so it is destroyed first and the target is cleared before
        // the folder goes, on every return.
        ~clearedTarget() { usbWizardTarget.clear(); }
    } targetGoesWithFolder;
    HELEMENT root = nullptr;
    HTMLayoutGetRootElement(usbWizardWindow, &root);
    // Without a root or a wait block nothing is staged.
    if (!root || !showWaitBlock(root)) return false;
    usbWizardTarget.assignW(stagingFolder.path().c_str());
    std::string staging = toNativePath(stagingFolder.path()), versionFolder;
    if (staging.empty() || !USBwizard_getVersionFolder(root, versionFolder)) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    std::string bin = toNativePath(installFolders.folder(folderBin).text);
    // Steps run in order and stop at the first failure; the loader file is renamed to
    // boot/isolinux.bin, the path passed to the builder's -b.
    bool staged = makeMediumFolder(staging + "boot", true) &&
                  copyMediumFile(bin + "isolinux49.bin", staging + "boot/isolinux.bin") &&
                  USBwizard_writeIsolinuxCfg(staging) && USBwizard_copyPackages(versionFolder, staging) &&
                  copyMediumFile(versionFolder + "packages/kernel", staging + "boot/kernel") &&
                  copyMediumFile(versionFolder + "packages/memtest", staging + "boot/memtest") &&
                  USBwizard_writeMediumFiles(root, versionFolder, staging);
    if (!staged) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    std::string image;
    // The file is chosen only after staging succeeded; cancelling hides the wait block and counts
    // as success.
    if (!chooseImageFile(image)) {
        hideWaitBlock(root);
        return true;
    }
    if (!buildChosenImage(staging, image, "Norvex Boot USB")) return false;
    pageText text =
        u"ISO образ с операционной системой тонких клиентов Norvex подготовлен для записи на USB-флэш и "
        u"находится в <br>";
    // The path is escaped because it is placed inside page markup.
    appendEscaped(text, fromNativePath(image).c_str());
    text += pageText(u"<br><br>Для записи образа на USB мы рекомендуем использовать <a href=\"") +
            imageWriterUrl + u"\">приложение Rufus</a>";
    return showWaitResult(root, text);
}
