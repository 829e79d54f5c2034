/*
 * Builds the HTML of the wizard's pages as text and answers the clicks that switch parts of them
 * on and off. Each USBwizard_page function reads the mode and the stored choices to mark the
 * initial radio buttons and disabled blocks; those choices are the network choice, configuration
 * source, setup type and password hash. The click handlers then keep the same blocks in step,
 * finding them by id. The version list and the password hash field are filled into the live
 * document through USBwizard_fillVersionSelect and USBwizard_showPasswordHash. The file also holds
 * small element helpers that the other wizard files use.
 */
#include "wizardPages.h"

#include "elementIn.h"
#include <cstring>
#include <functional>

#include "CLSI.h"
#include "countryCodes.h"
#include "displayNames.h"
#include "installPaths.h"
#include "installedVersions.h"
#include "nativePath.h"
#include "passwordInputRow.h"
#include "programLog.h"
#include "serviceControl.h"
#include "smallFiles.h"
#include "storedSecrets.h"
#include "terminalID.h"
#include "terminalRegistry.h"
#include "usbWizardState.h"
#include "utf.h"
#include "wizardSettings.h"

namespace {

constexpr const char* fdkModule = "USBwizard";

// The outside addresses behind the pages' links.
constexpr const char16_t* sdFormatterUrl = u"https://www.sdcard.org/downloads/formatter/";
constexpr const char16_t* readyImageUrl = u"https://www.raspberrypi.com/software/";
constexpr const char16_t* imageWriterUrl = u"https://rufus.ie/";

bool pi() {
    return usbWizardState.mode == wizardModePi;
}

// goodNote and badNote differ only in their class and the character in the icon box. The text goes
// in unescaped, so callers may pass markup such as links.
pageText goodNote(const char16_t* text) {
    return pageText(u"<div class=\"good roundblock\"><div class=\"icon\"> !</div>") + text + u"</div>";
}

pageText badNote(const char16_t* text) {
    return pageText(u"<div class=\"bad roundblock\"><div class=\"icon\"> \"</div>") + text + u"</div>";
}

pageText notes(const char16_t* good, const char16_t* bad) {
    return u"<div class=\"div_h\">" + goodNote(good) + badNote(bad) + u"</div>";
}

pageText notes(const pageText& good, const char16_t* bad) {
    return u"<div class=\"div_h\">" + goodNote(good.c_str()) + badNote(bad) + u"</div>";
}

// The disk page in Pi mode and the media-type page both use this note.
pageText readyImageNote() {
    return pageText(u"<b>Для Raspberry Pi:</b> вы можете скачать <a href=\"") + readyImageUrl +
           u"\">готовый образ SD карты</a> для записи в Raspberry Pi Imager.";
}

// Both helpers return an attribute with its leading space, or nothing, ready to splice into a tag.
const char16_t* checked(bool on) {
    return on ? u" checked" : u"";
}
const char16_t* disabled(bool on) {
    return on ? u" disabled" : u"";
}

// All arguments are spliced in unescaped; every caller passes literals.
pageText addressRow(const char16_t* labelId, const char16_t* label, const char16_t* inputId,
                    const char16_t* filter, const char16_t* value) {
    return pageText(u"<div class=\"div_h\"><div id=\"") + labelId + u"\" class=\"radio_list\">" + label +
           u"</div><input type=\"text\" id=\"" + inputId + u"\" name=\"" + inputId +
           u"\" style=\"width:15em\" filter=\"" + filter + u"\" value=\"" + value +
           u"\" novalue=\"0.0.0.0\"></div>";
}

// The path form is the one compared with a preselected MAC; the display form goes into the mac
// attributes.
std::u16string macText(const MAC& mac, bool path) {
    char16_t text[macTextSize];
    return path ? mac.macToPathText(text) : mac.macToDisplayText(text);
}

void appendDisplayName(pageText& out, const MAC& mac) {
    strokaW name;
    terminalDisplayName(mac, name);
    appendEscaped(out, name.text);
}

std::u16string policyServer() {
    strokaW value;
    // Empty when the general policy has no server entry, which leaves the field blank.
    if (!generalPolicy.get("server", value)) return {};
    return std::u16string(value.text, value.length);
}

void setInputText(HELEMENT input, const std::u16string& text) {
    HTMLayoutSetElementInnerText16(input, text.c_str(), UINT(text.size()));
}

// Takes a native path and converts it before asking fileExists.
bool folderExists(const std::string& path) {
    return fileExists(fromNativePath(path).c_str());
}

} // namespace

void setEnabled(HELEMENT he, bool enabled) {
    // changeState takes the bits to set first and the bits to clear second, as everywhere in these
    // files.
    if (enabled)
        changeState(he, 0, STATE_DISABLED);
    else
        changeState(he, STATE_DISABLED, 0);
}

bool isChecked(HELEMENT he) {
    // True for any element whose state has STATE_CHECKED set, radios and checkboxes alike.
    return elementState(he) & STATE_CHECKED;
}

// Only ASCII A to Z are folded; any other character must match exactly, so Cyrillic letters that
// differ in case do not match.
bool sameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = char16_t(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}

bool wizardAdministrator() {
    // The result is whether the service manager opens with query-lock-status and
    // modify-boot-config access. The handle is closed at once, because only the success matters.
    platform::scHandle manager = platform::openServiceManager(platform::SC_MANAGER_QUERY_LOCK_STATUS |
                                                              platform::SC_MANAGER_MODIFY_BOOT_CONFIG);
    if (!manager) return false;
    platform::closeServiceHandle(manager);
    return true;
}

pageText USBwizard_pageDisk() {
    pageText block =
        u"<div class=\"block\" style=\"flow:vertical\"><div class=\"roundblock\"><b id=\"disktext\">"
        u"Вставьте диск!</b><br/></div>"
        u"<widget id=\"disk\" class=\"utilities_select\" type=\"select\" "
        u"style=\"height:8em;width:100%\"></widget>"
        u"<button type=\"checkbox\" id=\"show_alldisks\">Показать все диски</button></div>";
    // Outside Pi mode the page is the list block alone; in Pi mode the block sits beside the
    // formatting advice and the ready-image note.
    if (!pi()) return block;
    return u"<div class=\"div_h\" style=\"height:100%\">" + block +
           u"<div>Мы настойчиво рекомендуем <a href=\"" + sdFormatterUrl +
           u"\">скачать отсюда</a> утилиту SD Card Formatter и переформатировать SD карту. При "
           u"форматировании, если "
           u"доступно, нажать CHS format size adjustment.</div><img src=\"arrowright.png\"/>"
           u"<div class=\"block\"><img src=\"option.png\"/></div><div class=\"roundblock\">" +
           readyImageNote() + u"</div></div>";
}

pageText USBwizard_pageMediaType() {
    // Pi mode has no choice of medium, so this page is empty there.
    if (pi()) return {};
    bool admin = wizardAdministrator();
    // Without that access the USB block is disabled and the ISO choice starts checked instead, so
    // exactly one radio of usb_type is checked either way.
    pageText out = pageText(u"<div class=\"roundblock\"") + disabled(!admin) +
                   u"><button type=\"radio\" id=\"usbboot\" name=\"usb_type\"" + checked(admin) +
                   u">Сделать загрузочный USB-диск</button>";
    if (!admin)
        out +=
            u"<br/><small>Запустите конфигуратор под администратором, чтобы использовать этот визард</small>";
    out += notes(u"Эта программа сделает для вас загрузочный диск.",
                 u"Некоторые компьютеры могут не загружаться с USB-диска, сделанного этим методом.");
    out +=
        pageText(u"</div><div class=\"roundblock\"><button type=\"radio\" id=\"usbiso\" name=\"usb_type\"") +
        checked(!admin) + u">Подготовить ISO образ для записи на USB-диск</button>";
    out += notes(pageText(u"Специальные программы для записи загрузочных USB (мы рекомендуем <a href=\"") +
                     imageWriterUrl +
                     u"\">Rufus</a>, другие тоже должны работать) пишут более универсальные загрузочные USB.",
                 u"Придется запустить еще одну программу, чтобы записать ISO образ на USB-диск.");
    out += u"</div><div class=\"roundblock\">" + readyImageNote() + u"</div>";
    return out;
}

pageText USBwizard_countryOptions(const std::u16string& storedCountry) {
    // An empty stored country selects RU. Matching folds case, so a stored "ru" selects the RU
    // option.
    std::u16string wanted = storedCountry.empty() ? u"RU" : storedCountry;
    auto option = [&](const char* code) {
        std::u16string c = platform::utf8ToUtf16(code);
        bool same = sameIgnoringCase(c, wanted);
        return pageText(u"<option") + (same ? u" selected" : u"") + u">" + c + u"</option>";
    };
    pageText out;
    for (const char* code : {"US", "GB", "RU", "JP"})
        out += option(code);
    // A disabled empty option draws the dotted line between the four common codes and the full
    // list.
    out += u"<option disabled style=\"border-bottom: 1px dotted #000;\"></option>";
    // The full list comes from the country-code table, by index.
    for (int i = 0; i < countryCodeCount; ++i)
        out += option(countryCodeAt(i));
    return out;
}

pageText USBwizard_pageNetwork() {
    uint32_t network = 0;
    std::u16string country;
    // network is the stored choice: 0 runs the terminal's network wizard, 1 uses DHCP and 2 keeps
    // static settings. It decides which radio is checked and which blocks start disabled.
    USBwizard_loadNetworkChoice(network, country);
    pageText out =
        pageText(u"<div class=\"roundblock\"><button type=\"radio\" id=\"use_netwizard\" name=\"network\" "
                 u"network=\"0\"") +
        checked(network == 0) +
        u">При первой загрузке запустить на терминале мастер настройки сети</button>" +
        notes(u"Пользователь настроит подключение к сети прямо на термианале, отвечая на простые вопросы.",
              u"Пользователю придется отвечать на вопросы при первой загрузке. Если вам нужен ethernet и "
              u"DHCP, выберите следующий пункт.") +
        u"</div>";
    out += pageText(u"<div class=\"roundblock\"><button type=\"radio\" id=\"network_net\" name=\"network\" "
                    u"network=\"1\"") +
           checked(network == 1) +
           u">Получать IP-адрес терминала, маску подсети и другие настройки от DHCP-сервера</button>" +
           notes(u"Настройки раздаются автоматически, не надо вводить их вручную.",
                 u"Если сервер DHCP не будет работать, клиент не сможет загрузиться.") +
           u"</div>";
    out += pageText(u"<div class=\"roundblock\"><button type=\"radio\" id=\"network_local\" name=\"network\" "
                    u"network=\"2\"") +
           checked(network == 2) +
           (pi() ? u">Хранить IP-адрес терминала, маску подсети и другие настройки на SD карте</button>"
                 : u">Хранить IP-адрес терминала, маску подсети и другие настройки на USB</button>");
    // The static address block starts disabled unless choice 2 was stored, and
    // USBwizard_onNetworkClick toggles it afterwards. Only the DNS field's filter lets a comma
    // through, because that field takes a list, which checkDnsServers checks.
    out += pageText(u"<div id=\"div_network_params\" style=\"width:50%;padding-left:20px\"") +
           disabled(network != 2) + u">" +
           addressRow(u"divClientIP", u"IP терминала:", u"clientIP", u"0~9.", u"0.0.0.0") +
           addressRow(u"divNetmask", u"Маска подсети:", u"netmask", u"0~9.", u"255.255.255.0") +
           addressRow(u"divRouterIP", u"Основной шлюз:", u"routerIP", u"0~9.", u"0.0.0.0") +
           addressRow(u"divNameserverIP", u"Сервер DNS:", u"nameserverIP", u"0~9.,", u"0.0.0.0") + u"</div>";
    out +=
        notes(u"Работает без DHCP-сервера.", u"IP-адреса надо указывать вручную на всех тонких клиентах.") +
        u"</div>";
    // The Wi-Fi block starts disabled for the network wizard, the same rule the click handler
    // applies.
    out += pageText(u"<div id=\"div_wifi\" class=\"roundblock\"") + disabled(network == 0) +
           u"><button type=\"checkbox\" id=\"use_wifi\">Работать по Wi-Fi. Настройки Wi-Fi выполняются с "
           u"терминала</button></div>";
    out +=
        u"<div id=\"div_wifi_country\" class=\"roundblock\"><div class=\"div_h\"><div style=\"width:10em\">"
        u"Wi-Fi&nbsp;Country:&nbsp;</div><select id=\"wifi_country\" style=\"width:6em\">" +
        USBwizard_countryOptions(country) + u"</select></div></div>";
    return out;
}

namespace {

// One choice of the configuration source: its radio button, the block of its parameters (disabled
// unless it is the source chosen) and its notes.
pageText configSourceChoice(const char16_t* id, const char16_t* attribute, int source, const char16_t* text,
                            const char16_t* paramsId, const pageText& params, const char16_t* good,
                            const char16_t* bad) {
    // The stored source decides which radio is checked and which parameter block is enabled; the
    // local choice passes no block.
    int chosen = usbWizardState.configSource;
    pageText out = pageText(u"<div class=\"roundblock\"><button type=\"radio\" id=\"") + id +
                   u"\" name=\"config\" config=\"" + attribute + u"\"" + checked(chosen == source) + u">" +
                   text + u"</button>";
    if (paramsId)
        out += pageText(u"<div id=\"") + paramsId + u"\" style=\"width:50%;padding-left:20px\"" +
               disabled(chosen != source) + u">" + params + u"</div>";
    return out + notes(good, bad) + u"</div>";
}

} // namespace

pageText USBwizard_pageConfigSource() {
    pageText out = u"<div style=\"height:100%\">";
    // Each source carries its config attribute value and its parameter block. In both server
    // blocks the ask-DHCP box starts checked, so the address row starts disabled and empty.
    out += configSourceChoice(
        u"config_tftp", u"1", configSourceTftp, u"Скачивать конфигурационные файлы терминала с TFTP-сервера",
        u"div_tftpconfig_params",
        u"<button type=\"checkbox\" id=\"config_askTFTP\" askTFTP=\"1\" checked>Запросить IP-адрес сервера "
        u"TFTP "
        u"у DHCP</button><div id=\"divTftp\" class=\"div_h\" disabled><div id=\"divTftpIP\" "
        u"class=\"radio_list\">IP TFTP сервера:</div><input type=\"text\" id=\"tftpIP\" name=\"tftpIP\" "
        u"filter=\"0~9.\" value=\"\" novalue=\"0.0.0.0\"></div>",
        u"Конфигурационные файлы удобно создавать и редактировать на сервере Конфигуратором.",
        u"Нужен TFTP-сервер.");
    out += configSourceChoice(
        u"config_http", u"3", configSourceHttp, u"Скачивать конфигурационные файлы терминала с HTTP-сервера",
        u"div_httpconfig_params",
        u"<button type=\"checkbox\" id=\"config_askHTTP\" askHTTP=\"1\" checked>Запросить IP-адрес сервер "
        u"HTTP у "
        u"DHCP</button><div id=\"divhttpIP\" class=\"div_h\" disabled><div id=\"divhttpIP\" "
        u"class=\"radio_list\">IP HTTP сервера:</div><input type=\"text\" id=\"httpIP\" name=\"httpIP\" "
        u"size=20 "
        u"filter=\"0~9.\" value=\"\" novalue=\"0.0.0.0\"></div><div id=\"divhttpPort\" class=\"div_h\"><div "
        u"class=\"radio_list\">Порт HTTP:</div><input type=\"text\" id=\"httpPort\" name=\"httpPort\" "
        u"filter=\"0~9.\" size=20 maxlength=5 value=\"789\" novalue=\"0\"></div><div id=\"divhttpPrefix\" "
        u"class=\"div_h\"><div class=\"radio_list\">Префикс HTTP:</div><input type=\"text\" "
        u"id=\"httpPrefix\" "
        u"name=\"httpPrefix\" filter=\"0~9/a~zA~Z\" size=20 maxlength=20 value=\"/norvex/\" "
        u"novalue=\"0\"></div>",
        u"HTTP это круто!", u"Нужен HTTP-сервер.");
    out += configSourceChoice(
        u"config_local", u"2", configSourceLocal,
        u"Хранить конфигурационный файл терминала на локальном диске", nullptr, {},
        u"Загрузка тонкого клиента не зависит от других серверов.",
        u"Конфигурационный файл придется редактировать в текстовом редакторе с тонкого клиента "
        u"или через web-браузер. Неудобно.");
    return out + u"</div>";
}

namespace {

// The registered terminals in MAC order, as an option or a table row each; empty (reported) when the
// list holds a null entry.
pageText terminalEntries(const std::function<void(pageText&, const terminal&)>& entry) {
    terminalList all;
    // collectTerminalsSorted gives the terminals in MAC order, and both lists keep that order.
    collectTerminalsSorted(all);
    pageText out;
    for (uint32_t i = 0; i < all.count; ++i) {
        // One null entry drops the whole list rather than showing part of it.
        if (!all.items[i]) {
            FDK_INTERNAL_ERROR();
            return {};
        }
        entry(out, *all.items[i]);
    }
    return out;
}

} // namespace

pageText USBwizard_configSelectOptions(const char16_t* preselectedMac) {
    return terminalEntries([&](pageText& out, const terminal& t) {
        // Selection compares the path form of each MAC with the given text, folding case; a null
        // argument selects nothing.
        bool selected = preselectedMac && sameIgnoringCase(macText(t.mac, true), preselectedMac);
        out += pageText(u"<option") + (selected ? u" selected" : u"") + u" mac=\"" + macText(t.mac, false) +
               u"\">";
        // The display name is escaped; the mac attribute is inserted as generated.
        appendDisplayName(out, t.mac);
        out += u"</option>";
    });
}

pageText USBwizard_individualConfigRows() {
    return terminalEntries([](pageText& out, const terminal& t) {
        // Special MACs appear only in the default-configuration list, not as individual rows.
        if (macIsSpecial(t.mac)) return;
        out += u"<tr><td><button type=\"checkbox\" name=\"individualConfigCheck\" mac=\"" +
               macText(t.mac, false) + u"\">";
        appendDisplayName(out, t.mac);
        out += u"</button></td></tr>";
    });
}

pageText USBwizard_pageConfigFiles() {
    // Each mode passes its own preselected MAC text to the default-configuration list.
    return u"<div class=\"roundblock div_h\"><div id=\"divConfigSelect\" class=\"radio_list\">Конфигурация "
           u"по "
           u"умолчанию:</div><select id=\"configSelect\" style=\"width:100%\">" +
           USBwizard_configSelectOptions(pi() ? u"5D.5D.5D.5D.5D.5D" : u"BB.BB.BB.BB.BB.BB") +
           u"</select></div><div class=\"roundblock div_h\"><div id=\"divIndividualConfigSelect\" "
           u"class=\"radio_list\">Индивидуальные конфигурации:</div><table id=\"individualConfigSelect\" "
           u"class=\"checks_table\" style=\"width:100%;height:100%\">" +
           USBwizard_individualConfigRows() + u"</table></div>";
}

pageText USBwizard_pagePiDisplay() {
    if (!pi()) return {};
    pageText out = u"<div class=\"roundblock\">Записать параметры в файл config.txt:<br/>"
                   u"<div id=\"div_resolution\" class=\"div_h\" style=\"width:max-intrinsic\"><div "
                   u"style=\"width:10em\">Разрешение экрана:</div><select id=\"config_resolution\" "
                   u"style=\"width:9em\">";
    // Each pair holds the value written for config.txt and the label shown; the values are used as
    // they stand.
    const char16_t* modes[][2] = {{u"82", u"1920x1080"}, {u"16", u"1024x768"}, {u"81", u"1366x768"},
                                  {u"35", u"1280x1024"}, {u"47", u"1440x900"}, {u"58", u"1680x1050"},
                                  {u"69", u"1920x1200"}, {u"auto", u"auto"}};
    // The value is compared as text, so the auto entry is the one selected.
    for (auto& m : modes)
        out += pageText(u"<option value=\"") + m[0] + u"\"" +
               (m[0] == pageText(u"auto") ? u" selected" : u"") + u">" + m[1] + u"</option>";
    out +=
        u"</select></div><div id=\"div_rotate\" class=\"div_h\"><div style=\"width:10em\">Ориентация:</div>"
        u"<select id=\"config_rotate\"><option value=\"\" selected>Альбомная</option><option "
        u"value=\"1\">Книжная</option><option value=\"2\">Альбомная (перевернутая)</option><option "
        u"value=\"3\">Портретная (перевернутая)</option></select></div></div>";
    return out;
}

pageText USBwizard_pageVersion() {
    std::string hash;
    USBwizard_loadHash(hash);
    // A stored hash checks the password box and enables the new-password row; with no hash, both
    // start off.
    bool hasHash = !hash.empty();
    pageText out =
        pageText(u"<div id=\"div_passwordblock\" class=\"roundblock\"><button type=\"checkbox\" "
                 u"id=\"use_password\" style=\"text-align:left\"") +
        checked(hasHash) +
        u">Пароль для входа в <b>меню настройки терминала</b>. Этот же пароль используется для "
        u"<b>удаленной настройки<br>терминала</b> через web-браузер по https:</button>"
        u"<div id=\"div_password\" style=\"text-align:center\"" +
        disabled(!hasHash) + u">Установить новый пароль:" +
        htmlPasswordInputRow(u"", u"pass_editValue", u"0", u"view", u"pass_editValue", u"", u"", u"34") +
        u"</div><div class=\"div_h\">Хэш-функция от пароля:<input type=\"text\" id=\"str_editValue\" "
        u"readonly maxlength=32 size=40 value=\"" +
        platform::utf8ToUtf16(hash) + u"\"></div></div>";
    // setupType 0, 1 and 2 check the default, hidden-prompt and no-setup radios, in that order.
    int type = usbWizardState.setupType;
    out += pageText(u"<div id=\"div_setuptype\" class=\"roundblock\">") +
           u"<button type=\"radio\" name=\"setup_type\" id=\"setup_type_default\" value=\"\"" +
           checked(type == 0) +
           u">Вход в меню настройки по умолчанию</button><br/>"
           u"<button type=\"radio\" name=\"setup_type\" id=\"setup_type_hidesetup\" value=\"hide_setup\"" +
           checked(type == 1) +
           u">Не выводить строку \"Press DEL to Enter Setup\", но нажатия Del ждать</button><br/>"
           u"<button type=\"radio\" name=\"setup_type\" id=\"setup_type_nosetup\" value=\"no_setup\"" +
           checked(type == 2) + u">Убрать вход в меню настройки</button></div>";
    // The mode decides the text, the picture and the button caption, and USBwizard_applyMediaType
    // later rewrites gen_caption for the PC medium chosen. The version list starts empty and
    // USBwizard_fillVersionSelect fills it in the live document.
    out += pageText(u"<div class=\"roundblock\"><div class=\"div_h\" style=\"horizontal-align:center\">") +
           (pi() ? u"Версия файлов Norvex, которые будут записаны на SD карту:"
                 : u"Версия файлов Norvex, которые будут записаны на USB диск:") +
           u"<widget id=\"version_select\" type=\"select\" style=\"width:8em;height:4.2em\"></widget></div>"
           u"<div style=\"text-align:center\"><button id=\"generatesd\" class=\"mainbutton\"><img src=\"" +
           (pi() ? u"BOOT_pi.png" : u"BOOT_USB.png") +
           u"\"/><div id=\"gen_caption\" style=\"font-size:12pt\">" +
           (pi() ? u"   Записать на SD карту!" : u"   Создать загрузочный USB диск") +
           u"</div></button></div></div>";
    return out;
}

void USBwizard_fillVersionSelect(HELEMENT root) {
    HELEMENT list = elementIn(root, "widget#version_select");
    if (!list) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // Versions are folders under the boot-files folder. A version is offered only when its folder
    // holds the subfolder the mode needs: pi2/localboot in Pi mode and packages otherwise.
    std::string bootFiles = toNativePath(installFolders.folder(folderBootFiles).text);
    pageText options;
    for (int i = 0; i < getVersionsCount(); ++i) {
        const char* name = getVersionName(i);
        if (!name) continue;
        std::string needed = bootFiles + name + (pi() ? "/pi2/localboot" : "/packages");
        if (!folderExists(needed)) continue;
        std::u16string text = platform::utf8ToUtf16(name);
        options += u"<option value=\"";
        appendEscaped(options, text.c_str());
        options += u"\">";
        appendEscaped(options, text.c_str());
        options += u"</option>";
    }
    setElementHtml(list, options);
    // The first option is made current and active, so a version is chosen without a click; an
    // empty list has no option to mark.
    if (HELEMENT first = elementIn(list, "option")) {
        changeState(first, STATE_CURRENT, 0);
        changeState(first, STATE_ACTIVE, 0);
    }
}

bool USBwizard_onNetworkClick(HELEMENT root, const std::u16string& id) {
    // Any id other than network_local counts as not local, the network wizard included.
    bool local = id == u"network_local";
    if (HELEMENT params = elementIn(root, "div#div_network_params")) setEnabled(params, local);
    HELEMENT ask = elementIn(root, "button#config_askTFTP");
    HELEMENT row = elementIn(root, "div#divTftp");
    HELEMENT input = elementIn(root, "input#tftpIP");
    if (!ask || !row || !input) {
        FDK_INTERNAL_ERROR();
        // The static block has already been toggled when this failure is reported.
        return false;
    }
    // With static settings the ask-DHCP box is hidden and unchecked, and the TFTP row opens with
    // the policy server filled in. Otherwise the box is shown checked and the field is emptied.
    setStyle(ask, "display", local ? u"none" : u"inline-block");
    if (local)
        changeState(ask, 0, STATE_CHECKED);
    else
        changeState(ask, STATE_CHECKED, 0);
    setEnabled(row, local);
    setInputText(input, local ? policyServer() : std::u16string());
    // Wi-Fi stays available for DHCP and static settings but not for the network wizard.
    if (HELEMENT wifi = elementIn(root, "div#div_wifi")) setEnabled(wifi, id != u"use_netwizard");
    return true;
}

bool USBwizard_onConfigSourceClick(HELEMENT root, const std::u16string& id) {
    HELEMENT tftp = elementIn(root, "div#div_tftpconfig_params");
    HELEMENT http = elementIn(root, "div#div_httpconfig_params");
    HELEMENT tab5 = elementIn(root, "div[panel='panel-wizard5']");
    if (!tftp || !http || !tab5) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // Any id other than the TFTP and HTTP ones is taken as local.
    int source = id == u"config_tftp"   ? configSourceTftp
                 : id == u"config_http" ? configSourceHttp
                                        : configSourceLocal;
    setEnabled(tftp, source == configSourceTftp);
    setEnabled(http, source == configSourceHttp);
    usbWizardState.configSource = source;
    setEnabled(tab5, source == configSourceLocal);
    // The sequence is rebuilt so that page 5 joins or leaves it at once, while the page shown
    // stays shown.
    USBwizard_buildPageSequence();
    return true;
}

bool USBwizard_onAskServerClick(HELEMENT root, HELEMENT box, const std::u16string& id) {
    // Any id other than config_askTFTP is taken to be the HTTP box.
    bool tftp = id == u"config_askTFTP";
    HELEMENT row = elementIn(root, tftp ? "div#divTftp" : "div#divhttpIP");
    HELEMENT input = elementIn(root, tftp ? "input#tftpIP" : "input#httpIP");
    if (!row || !input) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // The box's new state is read, so the row is enabled when asking is turned off.
    bool ask = isChecked(box);
    setEnabled(row, !ask);
    setInputText(input, ask ? std::u16string() : policyServer());
    return true;
}

bool USBwizard_onUsePasswordClick(HELEMENT root, HELEMENT box) {
    HELEMENT block = elementIn(root, "div#div_password");
    if (!block) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // The new-password row follows the box; the hash field outside that row stays as it is.
    setEnabled(block, isChecked(box));
    return true;
}

bool USBwizard_onViewClick(HELEMENT button) {
    HELEMENT around = nullptr;
    // The input is looked for in the nearest enclosing div of the view button, so the button must
    // share that div with it.
    HTMLayoutSelectParent(button, "div", 0, &around);
    HELEMENT input = elementIn(around, "input#pass_editValue");
    // With no input beside the button the result is false, and the click is not handled.
    if (!input) return false;
    // Toggles between password and text; any other type becomes password.
    HTMLayoutSetAttributeByName(input, "type",
                                elementAttribute(input, "type") == u"password" ? u"text" : u"password");
    return true;
}

void USBwizard_showPasswordHash(HELEMENT root) {
    if (!root) {
        FDK_INTERNAL_ERROR();
        return;
    }
    HELEMENT input = elementIn(root, "input#pass_editValue");
    HELEMENT shown = elementIn(root, "input#str_editValue");
    // Missing fields are passed over silently, unlike a missing root.
    if (!input || !shown) return;
    std::string text = platform::utf16ToUtf8(elementText(input));
    // The hash covers at most the first 63 bytes of the UTF-8 text.
    if (text.size() > 63) text.resize(63);
    uint8_t digest[passwordHashSize];
    std::u16string hex;
    // Two lowercase hex digits per digest byte; if hashing fails, the shown field is emptied.
    if (passwordHashBytes(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), digest))
        for (uint8_t b : digest) {
            hex.push_back(u"0123456789abcdef"[b >> 4]);
            hex.push_back(u"0123456789abcdef"[b & 15]);
        }
    setInputText(shown, hex);
}
