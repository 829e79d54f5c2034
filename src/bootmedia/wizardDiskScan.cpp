/*
 * Scans the volumes that can take a boot medium and keeps two HTML lists of them current.
 * USBwizard_scanDisks rebuilds the wizard's disk list only while page 1 is shown and only when the
 * set of names changes. refreshUSBDiskListIn rebuilds the tools mode's widget#USBdisk the same
 * way. countedVolumes feeds both lists and keeps loggedFailures, so a failing volume is logged
 * once per error code. USBwizard_applyMediaType and the show-all box set the tab states and flags
 * that the scan and the page sequence then use.
 */
#include "wizardDiskScan.h"

#include <cerrno>
#include <cstdio>
#include <map>

#include "appMessage.h"
#include "bootMediaTools.h"
#include "desktop.h"
#include "elementIn.h"
#include "formReaders.h"
#include "mainWindowState.h"
#include "pageElements.h"
#include "programLog.h"
#include "utf.h"
#include "wizardPages.h"

namespace {

constexpr const char* fdkModule = "USBwizard";

// The last failure logged per volume, so that a failing disk is not logged every second.
std::map<std::string, int> loggedFailures;
// The names last put into widget#USBdisk. toolsModeListed says whether that list is still filled,
// so a list that is shown anew gets filled even when the names are unchanged.
std::vector<std::string> toolsModeNames;
bool toolsModeListed = false;

std::vector<std::string> namesOf(const std::vector<listedDisk>& disks) {
    std::vector<std::string> names;
    for (const listedDisk& d : disks)
        names.push_back(d.volume.name);
    return names;
}

pageText optionsOf(const std::vector<listedDisk>& disks) {
    pageText out;
    for (const listedDisk& d : disks) {
        std::u16string name = platform::utf8ToUtf16(d.volume.name);
        // Each option's id is the bare volume name, which the disk page's check looks up in
        // listed; the first column shows the full device path.
        std::u16string node = platform::utf8ToUtf16(activeBootMediaTools().disks.dev + d.volume.name);
        std::u16string label = platform::utf8ToUtf16(d.info.label);
        out += u"<option id=\"";
        appendEscaped(out, name.c_str());
        out += u"\"><div class=\"div_h\"><div class=\"option\">";
        appendEscaped(out, node.c_str());
        out += u"</div><div class=\"option\">";
        appendEscaped(out, label.c_str());
        // The size comes from the boot sector, or from the volume itself when the sector reported
        // 0.
        out += u"</div><div class=\"option\">" +
               diskSizeText(d.info.totalBytes ? d.info.totalBytes : d.volume.size) + u"</div></div></option>";
    }
    return out;
}

void clearContent(HELEMENT he) {
    UINT children = 0;
    HTMLayoutGetChildrenCount(he, &children);
    // Only an element with children is cleared.
    if (children) HTMLayoutSetElementInnerText(he, reinterpret_cast<const uint8_t*>(""), 0);
}

HELEMENT tab(HELEMENT root, int page) {
    std::string selector = "div[panel='panel-wizard" + std::to_string(page) + "']";
    return elementIn(root, selector.c_str());
}

} // namespace

std::vector<listedDisk> countedVolumes(bool allDisks) {
    std::vector<listedDisk> out;
    for (const platform::diskVolume& v : platform::scanDiskVolumes(activeBootMediaTools().disks, allDisks)) {
        listedDisk d{v, {}};
        if (platform::readVolumeInfo(v.diskDevice, v.offset, d.info)) {
            // A success forgets the volume's last failure, so a later failure is logged again even
            // when it has the same code.
            loggedFailures.erase(v.name);
            out.push_back(d);
            continue;
        }
        int error = errno;
        // These two codes are skipped without logging; the volume is just left out of the list.
        if (error == ENOMEDIUM || error == ENXIO) continue;
        auto it = loggedFailures.find(v.name);
        // The same volume with the same error as last logged gives one log line per change, not
        // one per scan.
        if (it != loggedFailures.end() && it->second == error) continue;
        loggedFailures[v.name] = error;
        reportError("ERROR", fdkModule, __LINE__, "Error retrieving information about disk %s, error %d.",
                    (activeBootMediaTools().disks.dev + v.name).c_str(), error);
    }
    return out;
}

std::u16string diskSizeText(uint64_t totalBytes) {
    char text[64];
    double gib = double(totalBytes) / double(1ull << 30);
    // Strictly above one GiB. Exactly 1073741824 bytes shows as 1024 MB, 8000000000 bytes as 7.45
    // GB and 524288000 bytes as 500 MB.
    if (gib > 1.0)
        std::snprintf(text, sizeof text, "%0.2f GB", gib);
    else
        std::snprintf(text, sizeof text, "%llu MB", static_cast<unsigned long long>(totalBytes >> 20));
    return platform::utf8ToUtf16(text);
}

void USBwizard_scanDisks() {
    usbWizardRecord& s = usbWizardState;
    // Only the disk page shows the list; on other pages the list and diskNames stay as last built.
    if (wizardShownPage() != 1) return;
    std::vector<listedDisk> disks = countedVolumes(s.allDisks);
    std::vector<std::string> names = namesOf(disks);
    // Unchanged names mean no rebuild, which keeps the user's choice in the list from one tick to
    // the next.
    if (names == s.diskNames) return;
    HELEMENT root = nullptr;
    HTMLayoutGetRootElement(usbWizardWindow, &root);
    HELEMENT heading = elementIn(root, "b#disktext");
    HELEMENT list = elementIn(root, "widget#disk");
    if (!heading || !list) {
        FDK_INTERNAL_ERROR();
        return;
    }
    const char16_t* text = names.empty() ? u"Вставьте диск!" : u"Выберите диск:";
    HTMLayoutSetElementInnerText16(heading, text, UINT(std::char_traits<char16_t>::length(text)));
    clearContent(list);
    setElementHtml(list, optionsOf(disks), SIH_APPEND_AFTER_LAST);
    // The first disk starts chosen; the warning before the write names it again.
    if (HELEMENT first = elementIn(list, "option")) changeState(first, STATE_CURRENT | STATE_CHECKED, 0);
    HTMLayoutUpdateElement(list, true);
    changeState(list, STATE_FOCUS, 0);
    HELEMENT next = elementIn(root, "button#wizard_next");
    // The array is indexed by page number. Page 6 is only in the Pi sequence, so its tab alone may
    // be missing.
    HELEMENT tabs[8] = {};
    for (int page : {3, 4, 5, 6, 7})
        tabs[page] = tab(root, page);
    if (!next || !tabs[3] || !tabs[4] || !tabs[5] || !tabs[7]) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // These are stored only once every element was found, so a failed rebuild is tried again on
    // the next tick.
    s.diskNames = names;
    s.listed = disks;
    bool any = !names.empty();
    setEnabled(next, any);
    setEnabled(tabs[3], any);
    setEnabled(tabs[4], any);
    // Page 5 is enabled only for a local configuration source, the same rule the
    // configuration-source page applies.
    if (s.mode == wizardModePc) setEnabled(tabs[5], any && s.configSource == configSourceLocal);
    if (s.mode == wizardModePi && tabs[6]) setEnabled(tabs[6], any);
    setEnabled(tabs[7], any);
}

void USBwizard_applyMediaType() {
    usbWizardRecord& s = usbWizardState;
    HELEMENT root = nullptr;
    HTMLayoutGetRootElement(usbWizardWindow, &root);
    HELEMENT tabs[8] = {};
    for (int page : {1, 2, 3, 4, 5, 7})
        if (!(tabs[page] = tab(root, page))) {
            FDK_INTERNAL_ERROR();
            return;
        }
    HELEMENT caption = elementIn(root, "div#gen_caption");
    HELEMENT done = elementIn(root, "button#wizard_done");
    auto setText = [](HELEMENT he, const char16_t* text) {
        if (he) HTMLayoutSetElementInnerText16(he, text, UINT(std::char_traits<char16_t>::length(text)));
    };
    if (s.media == wizardMediaUsb) {
        setEnabled(tabs[1], true);
        setText(caption, u"   Создать загрузочный USB диск");
        setText(done, u"Создать");
        // With no disk found yet, the later pages stay disabled until the scan lists one.
        if (s.diskNames.empty()) {
            for (int page : {3, 4, 5, 7})
                setEnabled(tabs[page], false);
            USBwizard_buildPageSequence();
            return;
        }
    } else {
        setEnabled(tabs[1], false);
        setText(caption, u"   Подготовить ISO образ для записи на USB диск");
        setText(done, u"Подготовить образ");
    }
    setEnabled(tabs[3], true);
    setEnabled(tabs[4], true);
    setEnabled(tabs[5], s.configSource == configSourceLocal);
    setEnabled(tabs[7], true);
    // Both branches end by rebuilding the sequence, which adds or drops page 1 for the medium
    // chosen.
    USBwizard_buildPageSequence();
}

bool USBwizard_onShowAllDisksClick(HELEMENT box) {
    // Unchecking asks nothing, because it only narrows the scan.
    if (!isChecked(box)) {
        usbWizardState.allDisks = false;
        return true;
    }
    int answer =
        platform::messageBox(usbWizardWindow,
                             u"Все содержимое диска будет удалено при установке Norvex. Используйте этот "
                             u"флажок только если мастер не находит нужный вам диск. Показать все диски?",
                             u"Внимание", platform::MB_YESNO);
    usbWizardState.allDisks = answer == platform::IDYES;
    // A No answer removes the check mark the click has already set.
    if (!usbWizardState.allDisks) changeState(box, 0, STATE_CHECKED);
    return true;
}

void refreshUSBDiskListIn(HWND mainWindow) {
    HELEMENT root = nullptr;
    HTMLayoutGetRootElement(mainWindow, &root);
    if (!root) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // Only while a page holding the list is shown; the next one that holds it is filled anew.
    HELEMENT list = elementIn(root, "widget#USBdisk");
    if (!list) {
        toolsModeListed = false;
        return;
    }
    std::vector<listedDisk> disks = countedVolumes(false);
    std::vector<std::string> names = namesOf(disks);
    // Only removable volumes are listed here (allDisks false), and the list is not rebuilt while
    // it already shows this set.
    if (toolsModeListed && names == toolsModeNames) return;
    toolsModeListed = true;
    toolsModeNames = names;
    clearContent(list);
    setElementHtml(list, optionsOf(disks), SIH_APPEND_AFTER_LAST);
    // The first option is marked checked but, unlike in the wizard's list, not current.
    if (HELEMENT first = elementIn(list, "option")) changeState(first, STATE_CHECKED, 0);
    if (HELEMENT button = elementIn(root, "button#generateusb")) setEnabled(button, !names.empty());
}

void refreshUSBDiskList() {
    if (mainState.uiMode == uiModeTools) refreshUSBDiskListIn(mainWindowHandle);
}

void resetUSBDiskList() {
    toolsModeNames.clear();
    toolsModeListed = false;
    // Clearing loggedFailures as well makes every failing volume log once more.
    loggedFailures.clear();
}
