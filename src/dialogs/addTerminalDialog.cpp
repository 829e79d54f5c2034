/*
 * Runs the modal dialog that registers a terminal by hand. addTerminalDialog stores the current
 * terminal in a file-scope state as the prefill and runs the window. buildPage writes the input
 * rows from that prefill, and the event handler routes Enter, Escape and the three buttons. Saving
 * reads and checks the fields into a new terminal record, refuses one without a real MAC or one
 * that matches a registered terminal, asks for confirmation with a summary, writes the terminal's
 * folder, passes the record to the main window's list and keeps it as the dialog's result.
 */
#include "addTerminalDialog.h"

#include <cstring>

#include "addressText.h"
#include "desktop.h"
#include "engineCallbacks.h"
#include "ipv4.h"
#include "mainWindowHooks.h"
#include "modalDialog.h"
#include "modalFrame.h"
#include "programLog.h"
#include "terminalRegistry.h"
#include "textCompare.h"
#include "utf.h"
#include "versionSelect.h"

namespace {

constexpr const char* fdkModule = "addFindTerminal";
// The all-ones address; validIp refuses it, as it refuses zero.
constexpr uint32_t broadcast = 0xFFFFFFFFu;

// runModalDialog sets window, and the event handler ignores everything while it is null. prefill
// is the terminal whose values fill the fields. result stays null until a record is saved and
// listed.
struct addTerminalState {
    HWND window = nullptr;
    terminal* prefill = nullptr;
    terminal* result = nullptr;
};
addTerminalState state;

// A record gets zero when its IP field is left empty, so zero counts as no address, both in the
// prefill and in the duplicate test.
bool validIp(uint32_t ip) {
    return ip != 0 && ip != broadcast;
}

// Reads an input of the open dialog as UTF-8. A selector that matches no element is reported as an
// internal error.
std::string fieldText(const char* selector) {
    HELEMENT input = dialogElement(state.window, selector);
    if (!input) FDK_INTERNAL_ERROR();
    return inputTextUtf8(input);
}

// Appends one labelled text input. maxLength and filter limit what can be typed; the filter lists
// the allowed characters, with ~ marking a range. value goes into the attribute as given, so text
// that may hold quotes must be escaped first, as the host name is.
void fieldRow(pageText& out, const char16_t* label, const char16_t* id, int maxLength, const char16_t* filter,
              const pageText& value) {
    out += u"<div .div_h><div style=\"width:6em; text-align:right\"><b>";
    out += label;
    out += u"&nbsp;</b></div><input type=\"text\" size=20 novalue=\" \" id=\"";
    out += id;
    out += u"\" maxLength=" + pageNumber(maxLength) + u" filter=\"" + filter + u"\" value=\"" + value +
           u"\"></div><br>";
}

// MAC and IP are prefilled only when they pass macIsReal and validIp, so a placeholder shows as an
// empty field. The comment row is always written empty here and filled later by buildPage.
pageText terminalFieldsHtml(const terminal* t) {
    pageText mac, ip, host;
    if (t && macIsReal(t->mac)) {
        char16_t text[macTextSize];
        mac = t->mac.macToDisplayText(text);
    }
    if (t && validIp(t->ip)) {
        char16_t text[16];
        ip = ipToTextW(text, t->ip);
    }
    // The host name may come from a terminal's announcement: it is text, never markup.
    if (t) appendEscapedNarrow(host, t->host);
    pageText out;
    fieldRow(out, u"MAC:", u"MACValue", 17, u"0~9a~fA~F:", mac);
    fieldRow(out, u"IP:", u"IPValue", 15, u"0~9.", ip);
    fieldRow(out, u"Host:", u"hostValue", 16, u"0~9a~zA~Z._-", host);
    fieldRow(out, u"Comment:", u"commentValue", 64, u"0~9a~zA~Z._- а~яёА~ЯЁіїє'", u"");
    versionPlugin* fallback = fallbackVersionPlugin();
    std::u16string select;
    out += u"<div .div_h><div style=\"width:6em; text-align:right\"><b>Версия&nbsp;</b></div>" +
           options_versionSelectHtml(select, fallback, "options_version") + u"</div><br>";
    out += u"<div .div_h style=\"margin-top:5px\">"
           u"<div id=\"addTerminal_ok\" class=\"command savebutton\">Сохранить</div>"
           u"<div id=\"addTerminal_clear\" class=\"command clearbutton\">Очистить</div>"
           u"<div id=\"addTerminal_cancel\" class=\"command cancelbutton\">Отмена</div></div>";
    return out;
}

// The MAC and IP checks; `message` gets their lines. True when either text was given.
bool terminalFields_checkMacIp(std::u16string& message, MAC& mac, uint32_t& ip) {
    // An empty field is no error. A wrong field only adds a line to message, so
    // terminalFields_read can show all the faults in one box.
    std::string macText = fieldText("input#MACValue"), ipText = fieldText("input#IPValue");
    if (!macText.empty()) {
        // Only ':' is accepted as the separator here, as in "00:1a:2b:3c:4d:5e".
        if (!parseMacText(macText.c_str(), ':', mac))
            message += u"Неверный формат поля MAC.\n";
        else if (!macIsReal(mac))
            message += u"Указан неверный MAC - 00:00:00:00:00:00, ff:ff:ff:ff:ff:ff, 44:44:44:44:44:44.\n";
    }
    if (!ipText.empty()) {
        if (!parseDottedAddress(ipText, ip))
            message += u"Неверный формат поля IP.\n";
        else if (!validIp(ip))
            message += u"Указан неверный IP - 0, 0xffffffff.\n";
    }
    // True even when a typed field failed its check: it tells the caller that some identifying
    // field was filled.
    return !macText.empty() || !ipText.empty();
}

// Returns a new record owned by the caller, or null after one box that lists every problem. At
// least one of MAC, IP, host or comment must be filled. ip stays 0 when its field is empty.
terminal* terminalFields_read() {
    std::u16string message;
    MAC mac;
    uint32_t ip = 0;
    bool macOrIp = terminalFields_checkMacIp(message, mac, ip);
    std::string host = fieldText("input#hostValue");
    // The comment is read as UTF-16 directly, because its filter also allows Cyrillic letters.
    std::u16string comment = elementText(dialogElement(state.window, "input#commentValue"));
    if (!macOrIp && host.empty() && comment.empty()) message += u"Не указаны параметры.\n";
    if (!message.empty()) {
        platform::messageBox(state.window, message, u"Ошибка", platform::MB_OK);
        return nullptr;
    }
    return new terminal(mac, ip, host.c_str(), comment.c_str());
}

// A record counts as a duplicate when any identifier held by both sides matches: equal real MACs,
// equal valid IPs, or non-empty host names equal when case is ignored. For example, a new host
// "Till1" matches a registered "till1" even when the MACs differ. Null registry slots are skipped.
bool isDuplicateTerminal(const terminal& t) {
    for (uint32_t i = 0; i < terminalRegistry.all.count; ++i) {
        const terminal* other = terminalRegistry.all.items[i];
        if (!other) continue;
        if (macIsReal(t.mac) && macIsReal(other->mac) && t.mac == other->mac) return true;
        if (validIp(t.ip) && validIp(other->ip) && t.ip == other->ip) return true;
        if (t.host[0] && other->host[0] && strEqualNoCase(t.host, other->host)) return true;
    }
    return false;
}

void close() {
    endModalWindow(state.window);
}

// Each check runs before the user is asked, and the folder is written before the record is listed.
// Every early return deletes the record, so only a record that was listed can become the result.
void addTerminal_check() {
    terminal* record = terminalFields_read();
    if (!record) return;
    // terminalFields_read accepts a record with only an IP, a host or a comment, but a MAC is
    // required here.
    if (!macIsReal(record->mac)) {
        platform::messageBox(state.window, u"Не указано или некорректно указано поле MAC", u"Ошибка",
                             platform::MB_OK);
        delete record;
        return;
    }
    if (isDuplicateTerminal(*record)) {
        platform::messageBox(state.window,
                             u"В списке уже есть терминал, параметры которого совпадают хотя бы с одним из "
                             u"указанных параметров",
                             u"Ошибка", platform::MB_OK);
        delete record;
        return;
    }
    versionPlugin* plugin = nullptr;
    // The version is changed only when a choice can be read. A null plugin passes a null version
    // name.
    if (options_readVersionChoice(state.window, &plugin)) {
        record->plugin = plugin;
        record->copyVersionName(plugin ? plugin->version : nullptr);
    }
    char16_t macText[macTextSize], ipText[16];
    std::u16string summary = u"Создать терминал с параметрами:\n MAC: ";
    summary += record->mac.macToDisplayText(macText);
    summary += u"\n IP: ";
    summary += ipToTextW(ipText, record->ip);
    summary += u"\n Host: " + platform::utf8ToUtf16(record->host);
    summary += u"\n Version: " + platform::utf8ToUtf16(record->version);
    summary += u"\n Comment: ";
    summary += record->comment;
    summary += u"\n?";
    // Any answer other than Yes, including closing the box, discards the record and closes the
    // dialog without saving.
    if (platform::messageBox(state.window, summary, u"Внимание", platform::MB_YESNO) != platform::IDYES) {
        delete record;
        close();
        return;
    }
    // A terminal whose folder could not be written is not listed as if it were there.
    if (!record->save()) {
        platform::messageBox(
            state.window,
            u"Невозможно сохранить папку терминала. Убедитесь, что у вас достаточно прав для "
            u"доступа к папке.",
            u"Ошибка", platform::MB_OK);
        delete record;
        return;
    }
    // The list hook may be absent, in which case the record is not listed.
    if (windowHooks.terminalsList_addTerminal) windowHooks.terminalsList_addTerminal(record);
    // The record becomes the result only when a lookup by its MAC returns this same object.
    // Otherwise it is deleted and the dialog stays open.
    if (findTerminalByMac(record->mac) != record) {
        delete record;
        return;
    }
    state.result = record;
    close();
}

// Empties every input element of the page. The callback returns false so that the walk goes on to
// the next element.
void terminalFields_clear() {
    HTMLayoutSelectElements(
        dialogRoot(state.window), "input",
        [](HELEMENT he, void*) {
            setInputText(he, u"");
            return false;
        },
        nullptr);
}

// Enter saves as the OK button does, and Escape closes. Clicks on the three command buttons are
// consumed; any other event is passed on.
bool addTerminal_onEvent(void*, HELEMENT, UINT group, void* params) {
    if (!state.window) return false;
    if (group == HANDLE_KEY) return dialogKeyDown(params, addTerminal_check, close);
    if (group != HANDLE_BEHAVIOR_EVENT) return false;
    auto* p = static_cast<BEHAVIOR_EVENT_PARAMS*>(params);
    if (p->cmd != BUTTON_CLICK) return false;
    std::u16string id = elementId(p->he);
    if (id == u"addTerminal_ok") {
        addTerminal_check();
    } else if (id == u"addTerminal_clear") {
        terminalFields_clear();
    } else if (id == u"addTerminal_cancel") {
        close();
    } else {
        return false;
    }
    return true;
}

void buildPage(HWND hwnd) {
    // The page is built all the same; the fields are then empty.
    if (!state.prefill) FDK_INTERNAL_ERROR();
    if (!loadDialogDocument(hwnd, {u"common-body.css", u"command-button.css"}, false)) return;
    setDialogBody(hwnd, terminalFieldsHtml(state.prefill));
    // The comment is put into the finished input instead of the markup, so its text needs no
    // escaping.
    HELEMENT comment = dialogElement(hwnd, "input#commentValue");
    if (!comment) {
        FDK_INTERNAL_ERROR();
        return;
    }
    setInputText(comment, state.prefill ? state.prefill->comment : u"");
}

// Gives modalDialogProc the window slot, the page builder, the event handler and the event groups
// the handler takes.
const dialogProcedure procedure{&state.window, buildPage, addTerminal_onEvent,
                                HANDLE_KEY | HANDLE_BEHAVIOR_EVENT};

LRESULT addTerminal_wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return modalDialogProc(procedure, hwnd, message, wParam, lParam);
}

} // namespace

bool parseHexByte(const char* text, uint8_t& byte) {
    // A null text fails before any character is read.
    return text && hexPairToByte(text, &byte);
}

// Checks the exact length first, then the separator at positions 2, 5, 8, 11 and 14, then parses
// the pairs at offsets 0, 3, …, 15. A bad pair stops the parse after the earlier bytes of mac have
// already been written.
bool parseMacText(const char* text, char separator, MAC& mac) {
    if (!text || strlen(text) != size_t(macTextLength)) return false;
    for (int i = 2; i < macTextLength; i += 3)
        if (text[i] != separator) return false;
    for (int i = 0; i < 6; ++i)
        if (!parseHexByte(text + 3 * i, mac.bytes[i])) return false;
    return true;
}

terminal* addTerminalDialog() {
    if (!currentTerminal) {
        FDK_INTERNAL_ERROR();
        return nullptr;
    }
    // The result is reset at each opening, so a dialog closed without saving returns null.
    state.prefill = currentTerminal;
    state.result = nullptr;
    dialogWindow d{u"FleetdeskAddTerminal",
                   addTerminal_wndProc,
                   u"Добавить терминал",
                   dialogStyle,
                   330,
                   280,
                   130,
                   130,
                   fdkModule,
                   "addTerminalDialog"};
    // When the window cannot be run, no record is returned.
    if (!runModalDialog(d, &state.window)) return nullptr;
    return state.result;
}
