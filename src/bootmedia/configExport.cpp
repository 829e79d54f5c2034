/*
 * Exports terminal configurations from the registry onto a boot medium. copyConfigs reads the MAC
 * attribute of the chosen default option and of each ticked individual button. It hands each MAC
 * to exportTerminalConfig, which prepares a copy of that terminal's configuration and saves it
 * under configs/. The wizard and the CD generator both enter through thin wrappers.
 */
#include "configExport.h"

#include "appMessage.h"
#include "desktop.h"
#include "elementIn.h"
#include "formReaders.h"
#include "mediumFolder.h"
#include "nativePath.h"
#include "pageElements.h"
#include "programLog.h"
#include "terminalRegistry.h"
#include "usbWizardState.h"
#include "utf.h"
#include "wizardPages.h"

namespace {

constexpr const char* fdkModule = "USBwizard";

bool macOf(HELEMENT he, MAC& mac) {
    std::u16string text = elementAttribute(he, "mac");
    // The attribute must be exactly macTextLength units long and parse with ':' separators.
    return text.size() == macTextLength && mac.macFromTextW(text.c_str(), u':');
}

std::string exportPath(const std::string& target, const MAC& mac) {
    char16_t name[macTextSize];
    return target + "configs/" + platform::utf16ToUtf8(mac.macToPathText(name)) + ".fdk";
}

} // namespace

bool exportTerminalConfig(const MAC& mac, const std::string& path, HWND owner) {
    terminal* t = findTerminalByMac(mac);
    if (!t) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    GUIConfigFile copy(t->config);
    std::u16string wide = fromNativePath(path);
    bool ok = copy.storeTemplateNames();
    copy.templates.clear();
    // Written as `call && ok`, so each store step runs even after an earlier one failed. Flatten
    // and save are written `ok && call` and are skipped once anything failed. Template names are
    // stored again after flattening.
    ok = copy.storeConnectionNames(false) && ok;
    ok = copy.storeConnectionNames(true) && ok;
    ok = ok && copy.flatten();
    ok = copy.storeTemplateNames() && ok;
    ok = ok && copy.save(wide.c_str());
    if (!ok)
        platform::messageBox(owner,
                             u"Невозможно сохранить файл " + wide +
                                 u". Убедитесь, что у вас достаточно прав для доступа к файлу.",
                             u"Ошибка", platform::MB_OK);
    // A failed save has already shown its message box and still returns true, so copyConfigs goes
    // on with the next terminal.
    return true;
}

bool copyConfigs(HELEMENT root, const std::string& target) {
    HWND owner = mainWindowHandle;
    HELEMENT select = elementIn(root, "select#configSelect");
    if (!select) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    changeState(select, STATE_FOCUS, 0);
    MAC mac;
    HELEMENT option = elementIn(select, "option:current");
    if (!option || !macOf(option, mac)) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // The default configuration goes to config.fdk first. Each ticked button then exports one
    // file, and a missing element, a bad MAC or a failed export stops the rest.
    if (!makeMediumFolder(target + "configs", false) ||
        !exportTerminalConfig(mac, target + "configs/config.fdk", owner))
        return false;
    HELEMENT table = elementIn(root, "table#individualConfigSelect");
    if (!table) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    find_all_to_vector buttons;
    buttons.selectIn(table, "button");
    for (HELEMENT button : buttons.elements) {
        if (!isChecked(button)) continue;
        if (!macOf(button, mac)) {
            FDK_INTERNAL_ERROR();
            return false;
        }
        if (!exportTerminalConfig(mac, exportPath(target, mac), owner)) return false;
    }
    return true;
}

bool USBwizard_copyConfigs(HELEMENT root, const std::string& target) {
    // Other configuration sources return true without exporting anything.
    return usbWizardState.configSource != configSourceLocal || copyConfigs(root, target);
}

bool cdboot_copyConfigs(HELEMENT root, const std::string& staging) {
    return copyConfigs(root, staging);
}
