/*
 * Builds and fills the network panel of the terminal page for the current terminal: its DHCP
 * option list, IP, host, comment and boot type, with the buttons around them. networkPanelHtml
 * makes the markup, and fillTerminalDHCPPanel redraws it from the record's resolved options. While
 * mainState.dhcpModified or hostModified is set, the refill leaves the typed host, comment and
 * boot type alone. The add, edit and defaults actions go through the options dialog, which writes
 * its own files, then refill and reselect. saveTerminalDHCP writes the boot type, comment and host
 * in that order and clears the flags only when all of them succeeded.
 */
#include "networkPanel.h"

#include <cstring>
#include <string>

#include "appMessage.h"
#include "boundedText.h"
#include "changeIpDialog.h"
#include "desktop.h"
#include "dhcpOptionFiles.h"
#include "dhcpOptionsDialog.h"
#include "ipv4.h"
#include "mainPage.h"
#include "mainWindowState.h"
#include "programLog.h"
#include "saveFailedBox.h"
#include "sectionState.h"
#include "terminal.h"
#include "terminalRegistry.h"
#include "terminalSelection.h"
#include "terminalsList.h"
#include "textConversions.h"
#include "textNumbers.h"

namespace {
constexpr const char* fdkModule = "ui";
} // namespace

namespace {

// The setup password's hash is as good as the password: the panel never shows it.
constexpr uint32_t setupPasswordOption = 18;

// A button whose caption is its title and its label.
void button(pageText& out, const char16_t* opening, const char16_t* caption) {
    // The opening must end in "title=", because the caption becomes both the title's value and the
    // label: an opening of `<button id=x title=` with the caption "Удалить" gives `<button id=x
    // title=Удалить>Удалить</button>`.
    out += opening;
    out += caption;
    out += u">";
    out += caption;
    out += u"</button>";
}

// The seven elements that fillTerminalDHCPPanel writes to, looked up together on each fill.
struct panelElements {
    HELEMENT list, ip, comment, host, bootType, buttons, ignored;
};

// True only when all seven were found; otherwise the fill reports an internal error and changes
// nothing.
bool findPanel(panelElements& e) {
    e.list = findOnTerminalPage("widget#terminals_DHCP");
    e.ip = findOnTerminalPage("b#terminal_ip");
    e.comment = findOnTerminalPage("input#terminal_comment");
    e.host = findOnTerminalPage("input#terminal_host");
    e.bootType = findOnTerminalPage("select#boot_type");
    e.buttons = findOnTerminalPage("div#div_dhcpbtns");
    e.ignored = findOnTerminalPage("div#div_ignored");
    return e.list && e.ip && e.comment && e.host && e.bootType && e.buttons && e.ignored;
}

void setText(HELEMENT he, const char16_t* text) {
    // The length is counted in char16_t units up to the terminator.
    HTMLayoutSetElementInnerText16(he, text, UINT(std::char_traits<char16_t>::length(text)));
}

void showIp(HELEMENT he, uint32_t ip) {
    char16_t text[16];
    setText(he, ip ? ipToTextW(text, ip) : u"-");
}

// One row per option, with its name, its value and its origin between slashes. The num attribute
// carries the code, which currentRowCode, selectTerminalDHCPRow and removeTerminalDHCPOption read
// back.
void appendRow(pageText& out, const dhcpOption& option, int origin) {
    out += u"<option num=\"";
    out += pageNumber(int(option.code));
    out += u"\"><div .div_h><div style=\"width:30%%\">";
    appendEscaped(out, dhcpOptionName(option.code).text);
    out += u"</div><div  style=\"width:30%%\">";
    if (option.isAuto) {
        out += u"[auto]";
    } else if (option.code == setupPasswordOption) {
        out += u"********";
    } else {
        // A type of 0 means the option has none of its own, so the standard type for its code is
        // used. IP lists are joined with ", " and other values with a space.
        uint32_t type = option.type ? option.type : standardDhcpOptionType(option.code);
        appendEscapedNarrow(out, dhcpOptionText(option, type == dhcpTypeIpList ? ", " : " ").text);
    }
    out += u"</div><div .source  style=\"width:40%%\">/";
    appendEscaped(out, dhcpOptionOrigin(origin));
    out += u"/</div></div></option>\n";
}

// The code of the option list's current row; 0 without one.
uint32_t currentRowCode() {
    HELEMENT list = findOnTerminalPage("widget#terminals_DHCP");
    HELEMENT row = list ? childWithState(list, STATE_CURRENT) : nullptr;
    return row ? uint32_t(wideToInt(elementAttribute(row, "num").c_str())) : 0;
}

// The input's text, converted into a buffer of the given capacity and cut at its first zero, so
// the string's size matches the text.
std::string narrowInput(const char* selector, size_t capacity) {
    std::string out(capacity, '\0');
    wideToNarrow(elementText(findOnTerminalPage(selector)).c_str(), out.data(), capacity);
    out.resize(strlen(out.c_str()));
    return out;
}

void openOptionsDialog(bool ownOptions, bool atCurrentRow) {
    terminal* t = currentTerminal;
    if (!t) return;
    uint32_t code = 0;
    // Editing at the current row needs a current row; without one the dialog does not open.
    if (atCurrentRow && !(code = currentRowCode())) return;
    // A host that was typed but not saved is copied into the record before the dialog opens.
    if (ownOptions && mainState.hostModified)
        t->setHost(narrowInput("input#terminal_host", sizeof t->host).c_str());
    // The dialog writes the option files it changed; the panel's other unsaved edits (comment, host,
    // boot type) stay marked and stay shown.
    DHCP_optionsDialog(code, ownOptions);
    if (currentListSettings.showHost) terminalsList_updateTerminal(t);
    fillTerminalDHCPPanel();
    // The edited code is selected again. For code 0 (add or defaults), or a code whose row is
    // gone, selectTerminalDHCPRow falls back to the first row.
    selectTerminalDHCPRow(code);
}

} // namespace

pageText networkPanelHtml() {
    // These ids are what findPanel, the other functions here and the panel's buttons look up.
    pageText out = u"<widget type=\"select\" class=\"select_widget dhcp_options_list\" id=\"terminals_DHCP\" "
                   u"style=\"width:100%%\">\n</widget>\n<div .div_h id=\"div_dhcpbtns\">";
    button(out, u"<button class=\"command addbutton\" id=terminals_dhcp_new  title=", u"Добавить");
    button(out, u"<button class=\"command deletebutton\" id=terminals_dhcp_remove  title=", u"Удалить");
    button(out, u"<button class=\"command savebutton\" disabled id=terminals_dhcp_save title=", u"Сохранить");
    button(out, u"<button class=\"command cancelbutton\" disabled id=terminals_dhcp_restore  title=",
           u"Восстановить");
    out += u"</div><br><div id=\"div_ignored\" style=\"padding:5em 0;text-align:center; height:100%%\">"
           u"Norvex DHCP сейчас игнорирует этот терминал. Этот терминал должен получать параметры сети от "
           u"другого DHCP-сервера<br>";
    button(out, u"<button class=\"command addbutton\" id=\"terminals_dhcp_unignore\" title=",
           u"Нажмите сюда, чтобы Norvex DHCP стал отвечать этому терминалу");
    out +=
        u"</div><br><div .div_h .roundblock><div  style=\"width:100%%\"><div .div_h><div>IP&nbsp;терминала:"
        u"<b id=\"terminal_ip\" /> ";
    button(out, u"<button class=\"command rborder\" id=\"dhcp_ip\" title=", u"Изменить IP");
    out +=
        u"</div><div .div_h><div align=\"right\">Host:</div><div><input type=\"text\"  maxLength=16 size=20 "
        u"filter=\"0~9a~zA~Z._-\" id=\"terminal_host\"/></div></div><div .div_h><div align=\"right\">"
        u"Комментарий:</div><div><input type=\"text\" maxLength=64 size=20 filter=\"0~9a~zA~Z._- "
        u"а~яёА~ЯЁіїє'\" id=\"terminal_comment\"/></div></div></div><div .div_h>";
    button(out, u"<button class=\"command rborder\" id=\"dhcp_default\" title=", u"Параметры по умолчанию");
    button(out, u"<button class=\"command rborder\" id=\"dhcp_interfaces\" title=", u"Интерфейсы");
    button(out, u"<button class=\"command rborder\" id=\"dhcp_ranges\" title=", u"Диапазоны адресов DHCP");
    out += u"</div></div><div style=\"width:min-intrinsic;margin-left:5px\"><div .div_h>Загрузка:"
           u"<select id=\"boot_type\"><option value=0>как у всех";
    // The label of choice 0 names the global boot mode as it stood when this markup was built.
    out += mainState.bootMode == bootModeTftp ? u" (TFTP)" : u" (HTTP)";
    out += u"</option><option value=1>TFTP</option><option value=2>HTTP</option></select></div>"
           u"<div   style=\"margin-top:5px\">";
    button(out, u"<button class=\"command rborder\" style=\"margin:5 auto;\" id=\"boot_default\" title=",
           u"Посмотреть как у всех");
    out += u"</div></div></div><popup><menu id=dhcp_context><li id=terminals_dhcp_new>Добавить новый "
           u"параметр</li>"
           u"<li id=terminals_dhcp_edit>Редактировать параметр</li>"
           u"<li id=terminals_dhcp_remove>Удалить параметр</li></menu></popup>";
    return out;
}

void fillTerminalDHCPPanel() {
    terminal* t = currentTerminal;
    // The tools mode has no terminal page to fill.
    if (!t || mainState.uiMode == uiModeTools) return;
    panelElements e;
    if (!findPanel(e)) {
        FDK_INTERNAL_ERROR();
        return;
    }
    bool ignored = isIgnoredByDHCP(t->mac);
    // For a terminal that Norvex DHCP ignores, the list and its buttons are hidden and the notice
    // with the unignore button is shown instead.
    setStyle(e.list, "display", ignored ? u"none" : u"block");
    setStyle(e.buttons, "display", ignored ? u"none" : u"block");
    setStyle(e.ignored, "display", ignored ? u"block" : u"none");
    // The list is emptied first so that a refill does not append a second copy of the rows.
    emptyElement(e.list);
    pageText rows;
    // Every code from 1 to 255 is resolved together with its origin, and only options that have a
    // value become rows. All rows are inserted in one call.
    for (uint32_t code = 1; code <= 255; ++code) {
        dhcpOption option;
        int origin = 0;
        if (resolveDhcpOption(t->dhcpOptions, code, option, &origin) && option.hasValue())
            appendRow(rows, option, origin);
    }
    if (!rows.empty()) setElementHtml(e.list, rows, SIH_APPEND_AFTER_LAST);
    // No row has num 0, because codes start at 1, so this always falls back to the first row.
    selectTerminalDHCPRow(0);
    showIp(e.ip, t->ip);
    // Typed and chosen values not yet saved stay as the user left them.
    if (mainState.dhcpModified || mainState.hostModified) return;
    setText(e.comment, t->comment);
    pageText host;
    appendAscii(host, t->host);
    setText(e.host, host.c_str());
    // For example, a bootType of 2 looks up option[value=2] inside the select.
    std::string option = "option[value=" + std::to_string(t->bootType) + "]";
    if (HELEMENT choice = findElement(option.c_str(), e.bootType))
        changeState(choice, STATE_CURRENT | STATE_CHECKED, 0);
}

void selectTerminalDHCPRow(uint32_t code) {
    HELEMENT list = findOnTerminalPage("widget#terminals_DHCP");
    if (!list) return;
    HELEMENT row = childWithAttribute(list, "num", pageNumber(int(code)));
    // The fallback is the first row; on an empty list no row gets the state.
    if (!row) HTMLayoutGetNthChild(list, 0, &row);
    if (row) changeState(row, STATE_CURRENT | STATE_ACTIVE, 0);
}

bool saveTerminalDHCP() {
    terminal* t = currentTerminal;
    if (!t) return false;
    HELEMENT select = findOnTerminalPage("select#boot_type");
    HELEMENT choice = select ? childWithState(select, STATE_CURRENT) : nullptr;
    if (!choice) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // Value 0 ("как у всех") resets the terminal to the common boot type instead of storing 0.
    uint32_t bootType = uint32_t(wideToInt(elementAttribute(choice, "value").c_str()));
    if (bootType)
        t->bootType = bootType;
    else
        resetCurrentTerminalBootType();
    char16_t folder[260];
    // The flags stay set until everything is written: a failed save is still to be done.
    if (!t->saveDhcp()) {
        showSaveFailed(t->filePath(folder, nullptr) ? folder : u"boot_type");
        return false;
    }
    setCurrentTerminalComment(elementText(findOnTerminalPage("input#terminal_comment")).c_str());
    if (!t->saveComment()) {
        showSaveFailed(u"comment");
        return false;
    }
    if (mainState.hostModified) {
        std::string host = narrowInput("input#terminal_host", sizeof t->host);
        // An empty host is cleared and not written through saveHost. Option 12 is still synced
        // with the empty text.
        if (host.empty()) {
            t->clearHost();
        } else {
            t->setHost(host.c_str());
            if (!t->saveHost()) {
                showSaveFailed(u"host");
                return false;
            }
        }
        syncHostNameOption(host.c_str());
    }
    markDhcpModified(false);
    mainState.hostModified = 0;
    terminalsList_updateTerminal(t);
    return true;
}

// Acts only when the terminal has its own, non-auto option 12. That option's value becomes the
// host text, capped at dhcpValueBuilt bytes. It is written to the terminal's folder, then the
// record is reloaded and the panel refilled.
void syncHostNameOption(const char* host) {
    terminal* t = currentTerminal;
    if (!t) return;
    // The change is made on a copy. The record takes it only through the reload of the written
    // files.
    dhcpOptionSet copy = t->dhcpOptions;
    const dhcpOption* own = findDhcpOption(copy, 12);
    if (!own || own->isAuto) return;
    uint32_t n = uint32_t(strlen(host));
    if (n > dhcpValueBuilt) n = dhcpValueBuilt;
    bool changed = false;
    setDhcpOptionFromText(copy, 12, reinterpret_cast<const uint8_t*>(host), n, dhcpTypeStr, 0, &changed);
    char16_t folder[260];
    if (!t->filePath(folder, nullptr)) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // saveDhcpOptions is given the folder path with a trailing backslash.
    appendBackslash260(folder);
    if (!saveDhcpOptions(copy, folder)) FDK_INTERNAL_ERROR();
    t->loadDhcp();
    fillTerminalDHCPPanel();
}

bool restoreTerminalDHCP() {
    terminal* t = currentTerminal;
    // A failed reload leaves the flags and the panel as they were.
    if (!t || !t->loadDhcp()) return false;
    markDhcpModified(false);
    mainState.hostModified = 0;
    fillTerminalDHCPPanel();
    return true;
}

void addTerminalDHCPOption() {
    openOptionsDialog(true, false);
}

void editTerminalDHCPOption() {
    openOptionsDialog(true, true);
}

void editDefaultDHCPOptions() {
    openOptionsDialog(false, false);
}

void removeTerminalDHCPOption() {
    terminal* t = currentTerminal;
    if (!t) return;
    HELEMENT list = findOnTerminalPage("widget#terminals_DHCP");
    HELEMENT row = list ? childWithState(list, STATE_CURRENT) : nullptr;
    uint32_t code = row ? uint32_t(wideToInt(elementAttribute(row, "num").c_str())) : 0;
    // Without a current row, or with a num outside 1 to 255, nothing is removed.
    if (code < 1 || code > 255) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // The removal stays in the record only. The modified flag keeps it for saveTerminalDHCP to
    // write, or for restoreTerminalDHCP to undo by reloading.
    removeCurrentTerminalDhcpOption(code);
    markDhcpModified(true);
    HTMLayoutDeleteElement(row);
    // The refill rebuilds every row from the record, so the list matches the record even after the
    // single delete.
    fillTerminalDHCPPanel();
    selectTerminalDHCPRow(0);
}

void changeTerminalIP() {
    terminal* t = currentTerminal;
    // Only when the dialog returns true are the shown IP and, if its column is shown, the list
    // entry updated.
    if (!t || !DHCP_IPDialog()) return;
    if (HELEMENT ip = findOnTerminalPage("b#terminal_ip")) showIp(ip, t->ip);
    if (currentListSettings.showIP) terminalsList_updateTerminal(t);
}
