/*
 * Validates the disk, network and configuration-source pages when the user leaves them, and reads
 * the address and port fields that the pages share. USBwizard_checkCurrentPage looks at the page
 * shown and dispatches. For the disk page it takes the list's current option and sets
 * usbWizardTarget from it, then rescans that volume. Only after the file-system, mount and
 * partition-table tests does it record the volume as chosenDisk, stamped with the current opening
 * number. Each failure shows a message box or logs an internal error, then returns false.
 */
#include "wizardChecks.h"

#include <cerrno>

#include "bootMediaTools.h"
#include "desktop.h"
#include "elementIn.h"
#include "fatVolume.h"
#include "formReaders.h"
#include "nativePath.h"
#include "pageElements.h"
#include "programLog.h"
#include "usbWizardState.h"
#include "utf.h"
#include "wizardAddresses.h"
#include "wizardPages.h"

namespace {

constexpr const char* fdkModule = "USBwizard";

HELEMENT wizardRoot() {
    HELEMENT root = nullptr;
    if (HTMLayoutGetRootElement(usbWizardWindow, &root) != HLDOM_OK || !root) return nullptr;
    return root;
}

const listedDisk* listedByName(const std::u16string& name) {
    for (const listedDisk& d : usbWizardState.listed)
        if (platform::utf8ToUtf16(d.volume.name) == name) return &d;
    return nullptr;
}

// The same volume as the scan sees it now; null when it is gone or has changed.
std::optional<platform::diskVolume> currentState(const platform::diskVolume& volume) {
    // A fresh scan matched by device, so a disk pulled out or mounted since the list was last
    // rebuilt is caught here and not only at the write.
    for (const platform::diskVolume& v :
         platform::scanDiskVolumes(activeBootMediaTools().disks, usbWizardState.allDisks))
        if (v.sameDevice(volume)) return v;
    return std::nullopt;
}

// The disk list's current option, which becomes the target; null (reported unless there is no current
// option) when it names no listed volume.
const listedDisk* chosenListedDisk(HELEMENT root) {
    HELEMENT list = elementIn(root, "widget#disk");
    if (!list) {
        FDK_INTERNAL_ERROR();
        return nullptr;
    }
    changeState(list, STATE_FOCUS, 0);
    HELEMENT option = elementIn(list, "option:current");
    // No current option (an empty list) fails silently; the scan has already set the heading to
    // ask for a disk.
    if (!option) return nullptr;
    const listedDisk* listed = listedByName(elementId(option));
    if (!listed) {
        FDK_INTERNAL_ERROR();
        return nullptr;
    }
    // The target is the volume's device node, which is the tools' dev prefix joined to its name,
    // in the form fromNativePath returns.
    usbWizardTarget.assignW(fromNativePath(activeBootMediaTools().disks.dev + listed->volume.name).c_str());
    return listed;
}

} // namespace

void showFieldError(HWND owner, const char16_t* text) {
    platform::messageBox(owner, text, u"Error", platform::MB_OK | platform::MB_ICONERROR);
}

std::u16string fieldText(HELEMENT field) {
    std::u16string text = elementText(field);
    if (text.size() > 63) text.resize(63);
    return text;
}

bool readAddressField(HELEMENT root, const char* selector, const char16_t* message, HWND owner, uint32_t& ip,
                      bool emptyIsZero) {
    HELEMENT field = elementIn(root, selector);
    if (!field) {
        FDK_INTERNAL_ERROR();
        showFieldError(owner, message);
        return false;
    }
    if (parseWizardAddress(fieldText(field), ip, emptyIsZero)) return true;
    showFieldError(owner, message);
    return false;
}

bool readHttpPortField(HELEMENT root, HWND owner, uint32_t& port) {
    HELEMENT field = elementIn(root, "input#httpPort");
    if (!field) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    std::u16string text = fieldText(field);
    uint64_t value = 0;
    bool number = !text.empty();
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') number = false;
        // Once a non-digit is seen nothing more is added, and the port becomes 0: "8a0" gives 0
        // and passes, while "789" gives 789.
        if (number) value = value * 10 + uint64_t(c - u'0');
    }
    // The clamp stops a value above 32 bits from wrapping into a small port when cast:
    // "4294967297" would become 1, but it is clamped and then refused.
    port = number ? uint32_t(value > 0xFFFFFFFF ? 0xFFFFFFFF : value) : 0;
    // A number beyond the port range would be written as one.
    if (port > 65535) {
        showFieldError(owner, u"Порт HTTP: incorrect.");
        return false;
    }
    return true;
}

bool USBwizard_getChosenDisk(HELEMENT root) {
    return chosenListedDisk(root) != nullptr;
}

bool USBwizard_checkCurrentPage() {
    HELEMENT root = wizardRoot();
    int page = wizardShownPage();
    // Other pages have nothing to check and pass, even without a root element.
    if (page != 1 && page != 3 && page != 4) return true;
    if (!root) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    if (page == 3) return USBwizard_checkNetworkPage(root);
    if (page == 4) return USBwizard_checkConfigPage(root);
    const listedDisk* listed = chosenListedDisk(root);
    if (!listed) return false;
    std::optional<platform::diskVolume> now = currentState(listed->volume);
    platform::volumeInfo info;
    // The error number is errno from the failed read while the volume is still found, and ENODEV
    // when the rescan no longer finds it.
    if (!now || !platform::readVolumeInfo(now->diskDevice, now->offset, info)) {
        reportError("ERROR", fdkModule, __LINE__, "INTERNAL ERROR (%d). Please, contact Norvex tech support.",
                    now ? errno : ENODEV);
        return false;
    }
    std::u16string fileSystem = platform::utf8ToUtf16(info.fileSystem);
    // Only ASCII case is folded, so FAT, fat32 or Fat32 pass.
    if (!sameIgnoringCase(fileSystem, u"fat") && !sameIgnoringCase(fileSystem, u"fat32")) {
        platform::messageBox(usbWizardWindow, u"You should format disk to FAT or FAT32 at first.",
                             u"FAT or FAT32 filesystem required.", platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    // Nothing may write to a file system the system has mounted.
    if (now->mounted) {
        std::u16string text = u"You should unmount disk ";
        text += usbWizardTarget.text;
        text += u" at first.";
        platform::messageBox(usbWizardWindow, text, u"Disk is in use.",
                             platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    // A USB disk boots through the master boot record that the write puts on it; on a GPT disk that
    // record is the protective one, which must stay as it is.
    if (usbWizardState.mode == wizardModePc && now->partition && gptPartitioned(now->diskDevice)) {
        std::u16string text = u"Disk ";
        text += fromNativePath(activeBootMediaTools().disks.dev + now->disk);
        text += u" has a GPT partition table: a boot disk written on it would not start. Give it an MBR "
                u"(DOS) partition table with one FAT32 partition (this erases the whole disk), or choose "
                u"another disk.";
        platform::messageBox(usbWizardWindow, text, u"MBR partition table required.",
                             platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    // The opening number makes wizardChosenDisk ignore this disk once the wizard is opened again.
    usbWizardState.chosenDisk = *now;
    usbWizardState.chosenOpening = usbWizardState.opening;
    return true;
}

bool USBwizard_checkNetworkPage(HELEMENT root) {
    HELEMENT local = elementIn(root, "button#network_local");
    if (!local) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // Addresses are read only for static settings; with the network wizard or DHCP the fields are
    // not looked at.
    if (!isChecked(local)) return true;
    uint32_t ip;
    if (!readAddressField(root, "input#clientIP", u"IP терминала: incorrect.", usbWizardWindow, ip) ||
        !readAddressField(root, "input#netmask", u"Маска подсети: incorrect.", usbWizardWindow, ip) ||
        !readAddressField(root, "input#routerIP", u"Основной шлюз: incorrect.", usbWizardWindow, ip))
        return false;
    HELEMENT dns = elementIn(root, "input#nameserverIP");
    if (!dns) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // An empty DNS field passes as well.
    if (checkDnsServers(fieldText(dns))) return true;
    showFieldError(usbWizardWindow, u"Сервер DNS: incorrect.");
    return false;
}

bool USBwizard_checkConfigPage(HELEMENT root) {
    HELEMENT local = elementIn(root, "button#config_local");
    if (!local) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // A local configuration needs no server.
    if (isChecked(local)) return true;
    uint32_t ip, port;
    // The server field of the source in use is the one checked, so a typo in the HTTP server is caught
    // here and not only when the medium is written.
    HELEMENT http = elementIn(root, "button#config_http");
    if (http && isChecked(http))
        return readAddressField(root, "input#httpIP", u"Сервер TFTP: incorrect.", usbWizardWindow, ip) &&
               readHttpPortField(root, usbWizardWindow, port);
    return readAddressField(root, "input#tftpIP", u"Сервер TFTP: incorrect.", usbWizardWindow, ip);
}
