/*
 * Produces the markup of the CD image utility page and builds a bootable ISO image from that
 * page's fields. The page builders fill lists from the installed versions, the configuration lists
 * and the graphic skin folders. The ids they emit, such as widget#version and div#skinSelect, are
 * what the generation helpers look up again in the main window's document. cdboot_generateImage
 * stages everything in a temporary folder in a fixed order and writes the boot settings text. It
 * then asks for a target file and builds the image.
 */
#include "cdImageGenerator.h"

#include "elementIn.h"
#include <cctype>
#include <vector>

#include "appMessage.h"
#include "configExport.h"
#include "desktop.h"
#include "dirEnum.h"
#include "folderTree.h"
#include "formReaders.h"
#include "initrdWriters.h"
#include "installPaths.h"
#include "installedVersions.h"
#include "makeIsoImage.h"
#include "mediumFiles.h"
#include "mediumFolder.h"
#include "nativePath.h"
#include "programLog.h"
#include "utf.h"
#include "wizardPages.h"

namespace {

constexpr const char* fdkModule = "cdboot";

std::string nativeInstallFolder(int index) {
    return toNativePath(installFolders.folder(index).text);
}

pageText addressRow(const char16_t* labelId, const char16_t* label, const char16_t* inputId,
                    const char16_t* filter, const char16_t* value) {
    // Label and input both start disabled. The arguments are inserted without escaping, so every
    // call passes fixed text; inputId serves as both id and name.
    return pageText(u"<div class=\"div_h\"><div id=\"") + labelId + u"\" class=\"radio_list disabled\">" +
           label + u"</div><div style=\"width:15em\"><input type=\"text\" id=\"" + inputId + u"\" name=\"" +
           inputId + u"\" filter=\"" + filter + u"\" value=\"" + value + u"\" disabled></div></div>";
}

// The names the skin list offers: letters, digits, '_' and blanks.
bool isSkinName(const std::string& name) {
    // '/' and '.' are refused, so the name cannot leave the graphic folder it is appended to. An
    // empty name is refused too.
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != ' ') return false;
    return !name.empty();
}

// The success box's text is cut to what its buffer held.
std::u16string cutTo1023(std::u16string text) {
    if (text.size() > 1023) text.resize(1023);
    return text;
}

} // namespace

pageText cdboot_versionSelect() {
    pageText out;
    for (int i = 0; i < getVersionsCount(); ++i) {
        const char16_t* name = getVersionNameW(i);
        int major, minor, build;
        // One unreadable version name discards the whole list, and the page shows "ERROR" in its
        // place.
        if (!name || parseVersion(name, &major, &minor, &build) < 0) {
            FDK_INTERNAL_ERROR();
            return u"ERROR";
        }
        // The first version is marked selected, and so is the one named 6.2.80 when it is present.
        bool selected = i == 0 || std::u16string(name) == u"6.2.80";
        out += u"<option id=\"";
        appendEscaped(out, name);
        out += pageText(u"\"") + (selected ? u" selected" : u"") + u">";
        appendEscaped(out, name);
        // An odd minor number marks a beta; "6.3.1" has minor 3 and gets the suffix.
        if (minor % 2) out += u" (beta)";
        out += u"</option>";
    }
    return out;
}

// The same lists as the wizard's configuration page, with the boot-CD entry chosen.
pageText cdboot_configOptions() {
    return USBwizard_configSelectOptions(u"CD.CD.CD.CD.CD.CD");
}

pageText cdboot_individualConfigRows() {
    return USBwizard_individualConfigRows();
}

pageText cdboot_skinList() {
    // The first radio carries an empty file attribute, which cdboot_copySkin takes as "no skin".
    // Each skin folder name is escaped both in the attribute and in the caption.
    pageText out = u"<button type=\"radio\" name=\"skinCheck\" file=\"\" checked>Не надо скин</button><br/>";
    graphicDirEnum skins;
    while (skins.next()) {
        out += u"<button type=\"radio\" name=\"skinCheck\" file=\"";
        appendEscaped(out, skins.name);
        out += u"\">";
        appendEscaped(out, skins.name);
        out += u"</button><br/>";
    }
    return out;
}

pageText utility_cdbootPage() {
    pageText out = u"<div class=\"utility_header\">Генератор образов компакт-дисков Norvex </div>"
                   u"<div class=\"utility_contents\"><p>Эта утилита сформирует для вас образ загрузочного "
                   u"компакт-диска терминала Norvex. Записать образ на диск вы сможете любой программой, "
                   u"записывающей компакт-диски. </p>";
    out += u"<div class=\"div_h\"><div><div class=\"groupbox\"><b>Параметры IP</b><br/><br/>"
           u"<button type=\"radio\" name=\"radioIP\" id=\"radioIPdhcp\" value=\"dhcpIP\" checked>Получать от "
           u"DHCP-сервера</button><br/>"
           u"<button type=\"radio\" name=\"radioIP\" id=\"radioIPcd\" value=\"cdIP\">Записать на "
           u"CD:</button><br/>" +
           addressRow(u"divClientIP", u"IP терминала:", u"clientIP", u"0~9.", u"0.0.0.0") +
           addressRow(u"divNetmask", u"Маска подсети:", u"netmask", u"0~9.", u"255.255.255.0") +
           addressRow(u"divRouterIP", u"Основной шлюз:", u"routerIP", u"0~9.", u"0.0.0.0") +
           addressRow(u"divNameserverIP", u"Сервер DNS:", u"nameserverIP", u"0~9.", u"0.0.0.0") +
           addressRow(u"divTftpIP", u"Сервер TFTP:", u"tftpIP", u"0~9.", u"0.0.0.0") +
           addressRow(u"divTftpPrefix", u"Префикс TFTP:", u"tftpPrefix", u"0~9.\\A~Za~z", u"") + u"</div>";
    // The id "version" is what cdboot_getVersionFolder looks up.
    out += u"<div class=\"groupbox\"><b>Версия Norvex</b><br/><br/><widget class=\"utilities_select\" "
           u"type=\"select\" id=\"version\" height=4>" +
           cdboot_versionSelect() + u"</widget></div></div>";
    // configSelect and individualConfigSelect are the ids copyConfigs reads. Both start disabled,
    // while the TFTP download choice is checked.
    out +=
        u"<div style=\"height:100%%\"><div class=\"groupbox\" style=\"height:100%%\"><b>Конфигурационный файл "
        u"терминала</b><br/><br/><button type=\"radio\" name=\"radioConfig\" id=\"radioConfigDownload\" "
        u"value=\"downloadConfig\" checked>Скачать с TFTP-сервера</button><br/><button type=\"radio\" "
        u"name=\"radioConfig\" id=\"radioConfigCD\" value=\"cdConfig\">Записать на CD:</button><br/>"
        u"<div class=\"div_h\"><div class=\"radio_list\" id=\"divConfigSelect\">Конфигурация по "
        u"умолчанию:</div>"
        u"<div style=\"width:15em\"><select id=\"configSelect\" style=\"width:100%\" disabled>" +
        cdboot_configOptions() +
        u"</select></div></div><div class=\"div_h\"><div class=\"radio_list\" "
        u"id=\"divIndividualConfigSelect\">Индивидуальные конфигурации:</div><div "
        u"style=\"width:15em\"><table "
        u"class=\"checks_table\" id=\"individualConfigSelect\" disabled>" +
        cdboot_individualConfigRows() + u"</table></div></div></div></div></div>";
    out +=
        u"<div class=\"groupbox\"><div class=\"div_h\"><div class=\"radio_list\"><b>Сеть</b></div><div><br/>"
        u"<select id=\"networkMedia\"><option selected>Ethernet</option><option>WiFi "
        u"Wireless</option></select>"
        u"</div></div><br/><div class=\"div_h\"><div class=\"radio_list disabled\" id=\"divSSID\">SSID:</div>"
        u"<input type=\"text\" id=\"SSID\" name=\"SSID\" filter=\"0~9a~zA~Z\" value=\"default\" "
        u"disabled></div>"
        u"<div class=\"div_h\"><div class=\"radio_list disabled\" id=\"divChannel\">Channel:</div><select "
        u"id=\"channel\" disabled>";
    for (char16_t c = u'1'; c <= u'9'; ++c)
        out += pageText(u"<option") + (c == u'6' ? u" selected" : u"") + u">" + c + u"</option>";
    out += u"</select></div></div>";
    // skinSelect wraps the radios that cdboot_copySkin scans.
    out += u"<div class=\"groupbox\" style=\"height:100%%\"><b>Графика для параметра skin</b><br/><br/><div "
           u"id=\"skinSelect\">" +
           cdboot_skinList() + u"</div></div>";
    out +=
        u"<div><button class=\"command savebutton\" id=\"generatecd\">&nbsp;Сформировать образ компакт-диска"
        u"</button></div><div><button class=\"command helpbutton\" id=\"utilitycdboot_info\">&nbsp;Инструкция"
        u"</button></div></div>";
    return out;
}

bool cdboot_getVersionFolder(HELEMENT root, std::string& folder) {
    // The widget gets focus first, and then its current option is taken; that option's id is the
    // version name.
    HELEMENT list = elementIn(root, "widget#version");
    if (!list) return false;
    changeState(list, STATE_FOCUS, 0);
    HELEMENT option = elementIn(list, "option:current");
    std::u16string id = elementAttribute(option, "id");
    // The id becomes a folder name under the boot files folder. So it is cut to 63 units and
    // refused when it is empty, flagged by isUnsafeName or holds '/'.
    if (id.size() > 63) id.resize(63);
    std::string name = platform::utf16ToUtf8(id);
    if (name.empty() || isUnsafeName(name.c_str()) || name.find('/') != std::string::npos) return false;
    folder = nativeInstallFolder(folderBootFiles) + name + "/";
    return true;
}

bool cdboot_copyPackages(const std::string& versionFolder, const std::string& staging) {
    // The packages folder is made before anything is copied into it; && stops at the first
    // failure.
    return makeMediumFolder(staging + "packages", true) &&
           copyFolderFiles(versionFolder + "packages/", staging + "packages/", false);
}

bool cdboot_copyFolderFiles(const std::string& from, const std::string& to) {
    return copyFolderFiles(from, to, false);
}

bool cdboot_copySkin(HELEMENT root, const std::string& staging) {
    HELEMENT list = elementIn(root, "div#skinSelect");
    if (!list) return false;
    find_all_to_vector buttons;
    buttons.selectIn(list, "button");
    // Only the first checked radio decides; with none checked, the result is false.
    for (HELEMENT button : buttons.elements) {
        if (!isChecked(button)) continue;
        std::string name = platform::utf16ToUtf8(elementAttribute(button, "file"));
        // An empty file attribute is the "no skin" radio: there is nothing to copy, and the call
        // succeeds.
        if (name.empty()) return true;
        if (!isSkinName(name)) return false;
        // Skin files go into configs/, which cdboot_generateImage makes before calling this.
        return cdboot_copyFolderFiles(nativeInstallFolder(folderGraphic) + name + "/", staging + "configs/");
    }
    return false;
}

bool cdboot_generateImage() {
    scopedTempFolder stagingFolder("norvex_iso_generator");
    std::string staging = toNativePath(stagingFolder.path());
    HELEMENT root = nullptr;
    HTMLayoutGetRootElement(mainWindowHandle, &root);
    std::string versionFolder, initrd;
    std::string bin = nativeInstallFolder(folderBin);
    // Each step relies on the ones before it: boot/ must exist before the loader is copied in as
    // boot/isolinux.bin. Packages and the loader configuration go in before configs/ is made. Any
    // failure here is reported as an internal error.
    if (staging.empty() || !root || !cdboot_getVersionFolder(root, versionFolder) ||
        !makeMediumFolder(staging + "boot", true) ||
        !copyMediumFile(bin + "isolinux49.bin", staging + "boot/isolinux.bin") ||
        !cdboot_copyPackages(versionFolder, staging) || !cdboot_writeIsolinuxCfg(staging) ||
        !makeMediumFolder(staging + "configs", false)) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // initrd starts empty, and the three writers append the address, configuration source and WiFi
    // lines in that order. The text is then saved as configs/initrd.fdk. These failures return
    // without an internal error report here.
    if (!cdboot_writeAddressLines(initrd, root) || !cdboot_writeConfigSourceLine(initrd, root, staging) ||
        !cdboot_writeWifiLines(initrd, root) || !writeMediumFile(staging + "configs/initrd.fdk", initrd))
        return false;
    // The skin step comes after configs/ exists and after initrd.fdk is written.
    if (!cdboot_copySkin(root, staging)) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    std::string image;
    // A cancelled file choice returns true with no image built.
    if (!chooseImageFile(image)) return true;
    if (!buildChosenImage(staging, image, "Norvex Boot CD")) return false;
    // The message, image path included, is cut to 1023 units before it is shown.
    platform::messageBox(mainWindowHandle,
                         cutTo1023(u"Образ компакт-диска сформирован и записан в файл:\r\n\r\n" +
                                   fromNativePath(image) +
                                   u"\r\n\r\nОсталось записать его на диск. Вы можете воспользоваться любой "
                                   u"программой, записывающей "
                                   u"компакт-диски. Не забудьте, что записывать на диск его следует именно "
                                   u"как ОБРАЗ диска (для Nero: "
                                   u"File > Open > выбрать файл с образом, для Nero Express выбрать \"Disc "
                                   u"Image or Saved Project\")."),
                         u"Образ сформирован", platform::MB_OK | platform::MB_ICONINFORMATION);
    return true;
}
