/*
 * Runs the modal dialog that edits the current terminal's address. Each edit of the input updates
 * the pending address or marks the input with the error class. Saving clears the address when the
 * field is empty. Otherwise it passes the pending value to setIP, whose result decides between
 * refusal, a confirmed override and acceptance, then writes the ip file and offers a restart. The
 * changed flag is set by any edit and cleared by Cancel, and DHCP_IPDialog returns it.
 */
#include "changeIpDialog.h"

#include "addressText.h"
#include "desktop.h"
#include "engineCallbacks.h"
#include "ipv4.h"
#include "modalDialog.h"
#include "modalFrame.h"
#include "programLog.h"
#include "terminal.h"
#include "terminalCommands.h"

namespace {

constexpr const char* fdkModule = "DHCP_IPDialog";

struct changeIpState {
    uint32_t pending = 0; // the address entered so far; 0 none
    // Set by every edit, whether or not the text parses.
    bool changed = false;
    HWND window = nullptr;
};
changeIpState state;

int box(const char16_t* text, const char16_t* caption, UINT buttons) {
    return platform::messageBox(state.window, text, caption, buttons);
}

void close() {
    endModalWindow(state.window);
}

// A pending value of 0, from an emptied field, clears the address with no check and no restart
// offer. Otherwise an error class still on the input blocks the save, because pending still holds
// the last text that parsed.
bool terminalIP_save() {
    terminal* t = currentTerminal;
    if (!t) return false;
    if (state.pending == 0) {
        clearCurrentTerminalIP(t);
        return true;
    }
    if (dialogElement(state.window, "[class=error]")) {
        box(u"Указан неверный IP.", u"Ошибка", platform::MB_OK);
        return false;
    }
    uint32_t old = t->ip;
    // setIP is first called without force. Results 1 and 2 refuse the address. Result 3 asks
    // whether to keep an address that no interface of this server has, and on Yes calls setIP
    // again with force. Any other result goes on to the save.
    switch (t->setIP(state.pending, false)) {
    case 1:
        box(u"Указан неверный IP.", u"Ошибка", platform::MB_OK);
        return false;
    case 2:
        box(u"Найден терминал с совпадающим IP.", u"Ошибка", platform::MB_OK);
        return false;
    case 3:
        if (box(u"Указанный IP не соответствует ни одному интерфейсу на этом сервере. Сохранить все равно?",
                u"Внимание", platform::MB_YESNO) != platform::IDYES)
            return false;
        t->setIP(state.pending, true);
        break;
    }
    // The file first: a terminal told to restart must find the address it will be given on disk, and a
    // record that could not be written goes back to what the file holds.
    if (!t->saveIP()) {
        t->ip = old;
        box(u"Невозможно сохранить файл ip. Убедитесь, что у вас достаточно прав для доступа к файлу.",
            u"Ошибка", platform::MB_OK);
        return false;
    }
    if (box(u"Если терминал запущен в данный момент, перегрузите его как можно раньше, чтобы применить "
            u"изменения "
            u"IP-адреса. \nУбедитесь, что терминал загрузился с новым IP. \n\n Перегрузить терминал сейчас?",
            u"Norvex", platform::MB_YESNO) == platform::IDYES)
        // The running terminal still has its old address.
        sendTerminalCommand(old, terminalRestart, nullptr, t);
    return true;
}

bool terminalIP_onEdit(HELEMENT input) {
    if (!input) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    std::string text = inputTextUtf8(input);
    uint32_t address = 0;
    if (text.empty()) {
        state.pending = 0;
    } else if (parseDottedAddress(text, address)) {
        HTMLayoutSetAttributeByName(input, "class", u"");
        state.pending = address;
    } else {
        HTMLayoutSetAttributeByName(input, "class", u"error");
    }
    state.changed = true;
    return true;
}

void saveAndClose() {
    if (terminalIP_save()) close();
}

// Clearing changed tells the caller that nothing was edited.
void cancel() {
    state.changed = false;
    close();
}

bool terminalIP_onClick(HELEMENT he) {
    std::u16string id = elementId(he);
    if (id == u"terminalIP_save") {
        saveAndClose();
        return true;
    }
    if (id == u"terminalIP_cancel") {
        cancel();
        return true;
    }
    return false;
}

bool terminalIP_handler(void*, HELEMENT, UINT group, void* params) {
    if (!state.window) return false;
    if (group == HANDLE_KEY) return dialogKeyDown(params, saveAndClose, cancel);
    if (group != HANDLE_BEHAVIOR_EVENT) return false;
    auto* p = static_cast<BEHAVIOR_EVENT_PARAMS*>(params);
    // Value changes of the address input go to terminalIP_onEdit. Clicks and other value changes
    // go to the button dispatcher, which ignores unknown ids.
    if (p->cmd == EDIT_VALUE_CHANGED && elementId(p->he) == u"terminal_ip") return terminalIP_onEdit(p->he);
    if (p->cmd == BUTTON_CLICK || p->cmd == EDIT_VALUE_CHANGED) return terminalIP_onClick(p->he);
    return false;
}

void terminalIP_buildPage(HWND hwnd) {
    if (!loadDialogDocument(hwnd, {u"common-body.css", u"command-button.css", u"dhcp-options-details.css"}))
        return;
    // The field starts with the text of pending, which DHCP_IPDialog sets to the terminal's
    // current address.
    char16_t address[16];
    ipToTextW(address, state.pending);
    setDialogBody(
        hwnd, pageText(u"<br><div .div_h><div><b>IP&nbsp;терминала:</b></div><div><input id=\"terminal_ip\"  "
                       u"type=\"text\" maxlength=\"15\" size=\"15\" value=\"") +
                  address +
                  u"\" filter=\"0~9.\" /></div></div><br><button id=\"terminalIP_save\" "
                  u"class=\"command savebutton\">Сохранить</button>\n<button id=\"terminalIP_cancel\" "
                  u"class=\"command cancelbutton\">Отмена</button>\n</body>\n</html>\n");
}

// The close box keeps the changed flag.
LRESULT terminalIP_onClose(HWND) {
    close();
    return 1;
}

const dialogProcedure procedure{&state.window, terminalIP_buildPage, terminalIP_handler,
                                HANDLE_KEY | HANDLE_BEHAVIOR_EVENT, terminalIP_onClose};

LRESULT terminalIP_wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return modalDialogProc(procedure, hwnd, message, wParam, lParam);
}

} // namespace

bool DHCP_IPDialog() {
    if (!currentTerminal) return false;
    // Both fields are reset at each opening, so a result from an earlier dialog does not carry
    // over.
    state.changed = false;
    state.pending = currentTerminal->ip;
    dialogWindow d{u"NVIP", terminalIP_wndProc, u"Изменить IP терминала", dialogStyle, 280, 120, 125,
                   85,      fdkModule,          "DHCP_IPDialog"};
    if (!runModalDialog(d, &state.window)) return false;
    return state.changed;
}
