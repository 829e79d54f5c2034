/*
 * Turns the values on a wizard or CD page into initrd lines appended to a string the caller writes
 * out; only the password line goes straight into the medium's file. Each writer finds its controls
 * with needed, which logs an internal error for a missing one. It then follows the checked radio
 * buttons and reads only the fields of that branch. Typed values are checked before they are
 * written, and a wrong one shows a message box owned by the page's window and returns false. Lines
 * appended before a false return stay in the string.
 */
#include "initrdWriters.h"

#include "configExport.h"
#include "elementIn.h"
#include "mediumFolder.h"
#include "pageElements.h"
#include "programLog.h"
#include "usbWizardState.h"
#include "utf.h"
#include "wizardAddresses.h"
#include "wizardChecks.h"
#include "wizardPages.h"
#include "wizardSettings.h"

namespace {

constexpr const char* fdkModule = "USBwizard";

// The window holding the document, used as the owner of the error boxes.
HWND ownerOf(HELEMENT root) {
    HWND hwnd = nullptr;
    HTMLayoutGetElementHwnd(root, &hwnd);
    return hwnd;
}

// A control the step needs: missing is an internal error.
HELEMENT needed(HELEMENT root, const char* selector) {
    HELEMENT he = elementIn(root, selector);
    if (!he) FDK_INTERNAL_ERROR();
    return he;
}

// Keeps the low byte of each character; callers run onlyCharacters first, so only ASCII reaches it
// and nothing is lost.
std::string lowBytes(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out.push_back(char(c & 0xFF));
    return out;
}

// Values that go into a line as typed may hold only what their input admits, so that no value can
// end its line and add a key of its own.
bool onlyCharacters(const std::u16string& text, const char* extra, bool digits, bool letters) {
    // Empty text passes. For example, with "/" as extra and digits and letters allowed,
    // "boot/cfg2" passes and "a b" fails on the space.
    for (char16_t c : text) {
        bool ok = (digits && c >= u'0' && c <= u'9') ||
                  (letters && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')));
        for (const char* e = extra; !ok && *e; ++e)
            ok = c == char16_t(*e);
        if (!ok) return false;
    }
    return true;
}

std::u16string currentOptionText(HELEMENT select) {
    // Empty text when no option is current.
    HELEMENT option = elementIn(select, "option:current");
    return option ? elementText(option) : std::u16string();
}

} // namespace

void initrdLine(std::string& file, const char* key, const std::string& value) {
    file += key;
    file += " = ";
    file += value;
    file += "\r\n";
}

bool USBwizard_writeNetworkLines(std::string& file, HELEMENT root) {
    HWND owner = ownerOf(root);
    HELEMENT wizard = needed(root, "button#use_netwizard");
    HELEMENT countries = needed(root, "select#wifi_country");
    if (!wizard || !countries) return false;
    std::u16string country;
    // The country line depends on a current option; without one no line is written and the saved
    // country is empty.
    if (elementIn(countries, "option:current")) {
        country = currentOptionText(countries);
        initrdLine(file, "wifi_country", platform::utf16ToUtf8(country));
    }
    // With the wizard button checked only the wizard line and clientIP * are written, with no
    // Wi-Fi line, and choice 0 is saved.
    if (isChecked(wizard)) {
        initrdLine(file, "network_wizard", "on");
        initrdLine(file, "clientIP", "*");
        USBwizard_saveNetworkChoice(0, country);
        return true;
    }
    HELEMENT local = needed(root, "button#network_local");
    if (!local) return false;
    // Saved choice: 1 when clientIP * is written, 2 when a fixed address is read from the four
    // fields.
    uint32_t network = 1;
    if (!isChecked(local)) {
        initrdLine(file, "clientIP", "*");
    } else {
        network = 2;
        uint32_t client, mask, router;
        // Addresses are read in page order and the first wrong one stops with its message; a zero
        // address writes no line.
        if (!readAddressField(root, "input#clientIP", u"IP терминала: incorrect.", owner, client) ||
            !readAddressField(root, "input#netmask", u"Маска подсети: incorrect.", owner, mask) ||
            !readAddressField(root, "input#routerIP", u"Основной шлюз: incorrect.", owner, router))
            return false;
        HELEMENT dnsField = needed(root, "input#nameserverIP");
        if (!dnsField) return false;
        std::u16string dns = fieldText(dnsField);
        if (!checkDnsServers(dns)) {
            showFieldError(owner, u"Сервер DNS: incorrect.");
            return false;
        }
        if (client) initrdLine(file, "clientIP", addressText(client));
        if (mask) initrdLine(file, "netmask", addressText(mask));
        if (router) initrdLine(file, "routerIP", addressText(router));
        // An empty DNS field still writes a line, with 0.0.0.0.
        initrdLine(file, "nameserverIP", dns.empty() ? std::string("0.0.0.0") : platform::utf16ToUtf8(dns));
    }
    if (!USBwizard_writeWifiLine(file, root)) return false;
    // The choice is saved only after every line, the Wi-Fi one included, was written.
    USBwizard_saveNetworkChoice(network, country);
    return true;
}

bool USBwizard_writeWifiLine(std::string& file, HELEMENT root) {
    HELEMENT wifi = needed(root, "button#use_wifi");
    if (!wifi) return false;
    if (isChecked(wifi)) initrdLine(file, "netmedia", "wifi");
    return true;
}

bool USBwizard_writeConfigSourceLines(std::string& file, HELEMENT root) {
    HWND owner = ownerOf(root);
    HELEMENT local = needed(root, "button#config_local");
    HELEMENT http = needed(root, "button#config_http");
    if (!local || !http) return false;
    // Local configuration reads no server field, so only the config line is written.
    if (isChecked(local)) {
        initrdLine(file, "config", "local");
        return true;
    }
    uint32_t ip = 0;
    if (isChecked(http)) {
        initrdLine(file, "config", "http");
        HELEMENT ask = needed(root, "button#config_askHTTP");
        if (!ask) return false;
        if (!isChecked(ask)) {
            // The server address is read only when the ask button is unchecked; a zero address
            // writes no line.
            if (!readAddressField(root, "input#httpIP", u"Сервер TFTP: incorrect.", owner, ip)) return false;
            if (ip) initrdLine(file, "tftpIP", addressText(ip));
        }
        uint32_t port = 0;
        if (!readHttpPortField(root, owner, port)) return false;
        // A port of 0 or 789 writes no httpPort line.
        if (port != 0 && port != 789) initrdLine(file, "httpPort", std::to_string(port));
        HELEMENT prefixField = needed(root, "input#httpPrefix");
        if (!prefixField) return false;
        std::u16string prefix = fieldText(prefixField);
        // Letters, digits and '/' only, so the prefix cannot carry a line break or an '='.
        if (!onlyCharacters(prefix, "/", true, true)) {
            showFieldError(owner, u"Префикс HTTP: incorrect.");
            return false;
        }
        if (!prefix.empty()) initrdLine(file, "tftpPrefix", lowBytes(prefix));
        return true;
    }
    // When neither local nor HTTP is checked the source is network, with the TFTP address read
    // below.
    initrdLine(file, "config", "network");
    HELEMENT ask = needed(root, "button#config_askTFTP");
    if (!ask) return false;
    if (!isChecked(ask)) {
        if (!readAddressField(root, "input#tftpIP", u"Сервер TFTP: incorrect.", owner, ip)) return false;
        if (ip) initrdLine(file, "tftpIP", addressText(ip));
    }
    return true;
}

bool USBwizard_writePasswordLine(const std::string& target, HELEMENT root) {
    HELEMENT use = needed(root, "button#use_password");
    HELEMENT shown = needed(root, "input#str_editValue");
    if (!use || !shown) return false;
    // The remembered hash is no part of the medium: one the registry does not take is only logged.
    if (!isChecked(use)) {
        USBwizard_saveHash("");
        return true;
    }
    // The field holds a hash rather than typed text, so anything beyond letters and digits counts
    // as an internal error and no message is shown.
    std::u16string hash = fieldText(shown);
    if (!onlyCharacters(hash, "", true, true)) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    std::string line;
    initrdLine(line, "setupPassword", lowBytes(hash));
    // Unlike the other writers this appends straight to the medium's file, creating configs first;
    // the hash is saved only when both steps succeed.
    if (!makeMediumFolder(target + "configs", false) ||
        !appendMediumFile(target + "configs/initrd.fdk", line))
        return false;
    USBwizard_saveHash(lowBytes(hash));
    return true;
}

bool cdboot_writeAddressLines(std::string& file, HELEMENT root) {
    HWND owner = ownerOf(root);
    HELEMENT dhcp = needed(root, "button#radioIPdhcp");
    if (!dhcp) return false;
    // With radioIPdhcp checked only clientIP * is written and no field is read.
    if (isChecked(dhcp)) {
        initrdLine(file, "clientIP", "*");
        return true;
    }
    struct field {
        const char* selector;
        const char16_t* message;
        uint32_t ip;
    } fields[] = {{"input#clientIP", u"IP терминала: incorrect.", 0},
                  {"input#netmask", u"Маска подсети: incorrect.", 0},
                  {"input#routerIP", u"Основной шлюз: incorrect.", 0},
                  {"input#nameserverIP", u"Сервер DNS: incorrect.", 0},
                  {"input#tftpIP", u"Сервер TFTP: incorrect.", 0}};
    // All five fields are read before any line is written, so a failure leaves `file` unchanged;
    // each failure is also logged under cdboot.
    for (field& f : fields)
        if (!readAddressField(root, f.selector, f.message, owner, f.ip, false)) {
            reportError("ERROR", "cdboot", __LINE__, "Cannot read the address of %s.", f.selector);
            return false;
        }
    HELEMENT prefixField = elementIn(root, "input#tftpPrefix");
    std::u16string prefix = prefixField ? elementText(prefixField) : std::u16string();
    // The prefix is cut to 127 characters before the check, which admits letters, digits, '.' and
    // backslash; a missing field shows the same message.
    if (prefix.size() > 127) prefix.resize(127);
    if (!prefixField || !onlyCharacters(prefix, ".\\", true, true)) {
        showFieldError(owner, u"Префикс TFTP: incorrect.");
        return false;
    }
    // The terminal's address is the one field that may not be zero.
    if (!fields[0].ip) {
        showFieldError(owner, u"Нужно указать обязательный параметр \"IP терминала\".");
        return false;
    }
    initrdLine(file, "clientIP", addressText(fields[0].ip));
    // The netmask line is written even for a zero mask, unlike the three optional addresses.
    initrdLine(file, "netmask", addressText(fields[1].ip));
    if (fields[2].ip) initrdLine(file, "routerIP", addressText(fields[2].ip));
    if (fields[3].ip) initrdLine(file, "nameserverIP", addressText(fields[3].ip));
    if (fields[4].ip) initrdLine(file, "tftpIP", addressText(fields[4].ip));
    if (!prefix.empty()) initrdLine(file, "tftpPrefix", lowBytes(prefix));
    return true;
}

bool cdboot_writeConfigSourceLine(std::string& file, HELEMENT root, const std::string& staging) {
    HELEMENT download = needed(root, "button#radioConfigDownload");
    HELEMENT onDisc = needed(root, "button#radioIPcd");
    if (!download || !onDisc) return false;
    // Configuration that is not downloaded goes on the disc: the config line is written and the
    // configurations are copied into staging.
    if (!isChecked(download)) {
        initrdLine(file, "config", "local");
        return cdboot_copyConfigs(root, staging);
    }
    // With radioIPcd checked the TFTP field must parse to a nonzero address; otherwise the
    // explanation is shown and no line is written.
    if (isChecked(onDisc)) {
        HELEMENT server = elementIn(root, "input#tftpIP");
        uint32_t ip = 0;
        if (!server || !parseWizardAddress(elementText(server), ip, false) || !ip) {
            showFieldError(ownerOf(root),
                           u"Выбрано скачать конфигурацию с TFTP-сервера. Однако IP-адрес сервера "
                           u"TFTP не указан или указан неверно. ");
            return false;
        }
    }
    initrdLine(file, "config", "network");
    return true;
}

bool cdboot_writeWifiLines(std::string& file, HELEMENT root) {
    HELEMENT media = needed(root, "select#networkMedia");
    if (!media) return false;
    std::u16string chosen = currentOptionText(media);
    // Option texts are compared ignoring case; Ethernet needs no line, and any other unknown text
    // is an internal error.
    if (sameIgnoringCase(chosen, u"Ethernet")) return true;
    if (!sameIgnoringCase(chosen, u"wifi wireless")) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    HELEMENT ssidField = needed(root, "input#SSID");
    HELEMENT channels = needed(root, "select#channel");
    if (!ssidField || !channels) return false;
    std::u16string ssid = elementText(ssidField);
    std::u16string channel = currentOptionText(channels);
    if (!onlyCharacters(ssid, "", true, true)) {
        showFieldError(ownerOf(root), u"SSID: incorrect.");
        return false;
    }
    // Anything but a single digit 1 to 9 is an internal error, not a message to the user.
    if (channel.size() != 1 || channel[0] < u'1' || channel[0] > u'9') {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // Lines are written only after both values passed their checks.
    initrdLine(file, "netmedia", "wifi");
    initrdLine(file, "wifi_ssid", platform::utf16ToUtf8(ssid));
    initrdLine(file, "wifi_channel", platform::utf16ToUtf8(channel));
    return true;
}
