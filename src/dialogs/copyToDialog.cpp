/*
 * Runs the modal dialog that copies the current terminal's configuration onto another listed
 * terminal. The page lists every shown terminal except the source, marks those without a
 * configuration, and preselects the first such row. Confirming finds the target by the MAC stored
 * in the row, asks before overwriting a non-empty configuration, copies and saves it, and makes
 * the target current. copyToDialog returns the state's result flag.
 */
#include "copyToDialog.h"

#include "desktop.h"
#include "displayNames.h"
#include "engineCallbacks.h"
#include "ipv4.h"
#include "modalDialog.h"
#include "modalFrame.h"
#include "programLog.h"
#include "terminalRegistry.h"

namespace {

constexpr const char* fdkModule = "copyToDialog";

struct copyToState {
    HWND window = nullptr;
    bool result = false;
};
copyToState state;

// Builds the name from the terminal's MAC through terminalDisplayName.
pageText displayName(const terminal& t) {
    strokaW name;
    terminalDisplayName(t.mac, name);
    return pageText(name.text, name.length);
}

// Each row carries its terminal's MAC text in tlgID so that the selected row can be mapped back to
// a terminal. Null slots and any terminal with the source's MAC are left out. Names are escaped
// because they become markup. An empty configuration adds the empty class and a titleid that
// points to the popup.
pageText copyTo_rowsHtml(const terminal& source) {
    pageText out;
    for (uint32_t i = 0; i < terminalRegistry.shown.count; ++i) {
        const terminal* t = terminalRegistry.shown.items[i];
        if (!t || t->mac == source.mac) continue;
        char16_t mac[macTextSize], ip[16];
        out += u"<tr tlgID=\"";
        out += t->mac.macToDisplayText(mac);
        out += u"\"><td ";
        if (t->config.isEmpty()) out += u" .empty titleid=\"empty\"";
        out += u">";
        appendEscaped(out, displayName(*t).c_str());
        out += u"</td><td>";
        out += ipToTextW(ip, t->ip);
        out += u"</td></tr>\n";
    }
    return out;
}

// Prefers the first row whose terminal has no configuration, since copying there replaces nothing;
// otherwise it takes the first row. The chosen row is passed to callParentBehaviorMethod. With no
// rows, nothing is called.
void copyTo_selectRow() {
    HELEMENT table = dialogElement(state.window, "table#copyto_list");
    UINT count = 0;
    if (table) HTMLayoutGetChildrenCount(table, &count);
    HELEMENT chosen = nullptr;
    for (UINT i = 0; i < count && !chosen; ++i) {
        HELEMENT row = nullptr;
        HTMLayoutGetNthChild(table, i, &row);
        terminal* t = findTerminalByMacText(elementAttribute(row, "tlgID").c_str());
        if (t && t->config.isEmpty()) chosen = row;
    }
    if (!chosen && count) HTMLayoutGetNthChild(table, 0, &chosen);
    if (chosen) callParentBehaviorMethod(chosen);
}

void copyTo_buildPage(HWND hwnd) {
    if (!loadDialogDocument(hwnd, {u"common-body.css", u"command-button.css", u"copyConfig-grid.css"}))
        return;
    // copyToDialog has already made sure a terminal is current before the window opens.
    const terminal& source = *currentTerminal;
    pageText body = u"<p>Выберите терминал, в который будет скопирован конфигурационный файл терминала ";
    appendEscaped(body, displayName(source).c_str());
    body += u":</p><table class=\"copytolist\" id=\"copyto_list\" cellspacing=\"0\">" +
            copyTo_rowsHtml(source) +
            u"</table>\n<button id=\"copyto_ok\" class=\"command copybutton\">Копировать в терминал</button>"
            u"<button id=\"copyto_cancel\" class=\"command cancelbutton\">Отмена</button>"
            u"<popup id=\"empty\">\nТерминал без конфигурационного файла</popup>";
    setDialogBody(hwnd, body);
    copyTo_selectRow();
}

bool copyTo_copyConfig() {
    HELEMENT table = dialogElement(state.window, "table#copyto_list");
    if (!table) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // Without a current row, or one without tlgID, the click does nothing.
    HELEMENT row = findElement("tr:current", table);
    if (!row || !hasAttribute(row, "tlgID")) return false;
    std::u16string mac = elementAttribute(row, "tlgID");
    terminal* target = nullptr;
    // The target is searched among all registered terminals, not just the shown ones, and the
    // first MAC match is taken.
    for (uint32_t i = 0; i < terminalRegistry.all.count && !target; ++i) {
        terminal* t = terminalRegistry.all.items[i];
        if (t && t->hasMacText(mac.c_str())) target = t;
    }
    terminal* source = currentTerminal;
    if (!target || !source) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // The question is asked only for a non-empty target. Any answer but OK returns false, so the
    // dialog stays open for another choice.
    if (!target->config.isEmpty()) {
        std::u16string question =
            u"У выбранного терминала есть непустой конфигурационный файл. Вы уверены, что "
            u"хотите заменить его конфигурационным файлом терминала ";
        question += displayName(*source) + u"?";
        if (platform::messageBox(state.window, question, u"Внимание", platform::MB_OKCANCEL) !=
            platform::IDOK)
            return false;
    }
    GUIConfigFile before = target->config;
    target->setConfig(source->config);
    // A copy that did not reach the disk is not reported as made: the target keeps what its file holds.
    if (!target->save()) {
        target->config = before;
        platform::messageBox(
            state.window,
            u"Невозможно сохранить файл config.fdk. Убедитесь, что у вас достаточно прав для "
            u"доступа к файлу.",
            u"Ошибка", platform::MB_OK);
        return false;
    }
    state.result = true;
    currentTerminal = target;
    return true;
}

void close() {
    endModalWindow(state.window);
}

// A refused or failed copy leaves the dialog open.
void copyAndClose() {
    if (copyTo_copyConfig()) close();
}

void cancel() {
    // Cancel clears the result, even though a successful copy closes the dialog at once.
    state.result = false;
    close();
}

bool copyTo_onEvent(void*, HELEMENT, UINT group, void* params) {
    if (!state.window) return false;
    if (group == HANDLE_KEY) return dialogKeyDown(params, copyAndClose, cancel);
    if (group != HANDLE_BEHAVIOR_EVENT) return false;
    auto* p = static_cast<BEHAVIOR_EVENT_PARAMS*>(params);
    if (p->cmd != BUTTON_CLICK) return false;
    std::u16string id = elementId(p->he);
    if (id == u"copyto_ok") {
        copyAndClose();
        return true;
    }
    if (id == u"copyto_cancel") {
        cancel();
        return true;
    }
    return false;
}

// The close box closes without touching the result.
LRESULT copyTo_onClose(HWND) {
    close();
    return 1;
}

const dialogProcedure procedure{&state.window, copyTo_buildPage, copyTo_onEvent,
                                HANDLE_KEY | HANDLE_BEHAVIOR_EVENT, copyTo_onClose};

LRESULT copyTo_wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return modalDialogProc(procedure, hwnd, message, wParam, lParam);
}

} // namespace

bool copyToDialog() {
    // An empty registry or no current terminal is an internal error. A source without a
    // configuration is refused with a message before any window opens.
    if (terminalRegistry.all.count == 0 || !currentTerminal) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    if (currentTerminal->config.isEmpty()) {
        platform::messageBox(
            nullptr,
            u"Конфигурационный файл для выбранного терминала не создан. Невозможно копировать "
            u"конфигурацию в другой терминал.",
            u"Внимание", platform::MB_OK);
        return false;
    }
    // Reset at each opening, so only a copy made in this opening counts.
    state.result = false;
    dialogWindow d{u"NVCOPYTO", copyTo_wndProc, u"Выберите терминал", dialogStyle, 500, 500, 150,
                   250,         fdkModule,      "copyToDialog"};
    if (!runModalDialog(d, &state.window)) return false;
    return state.result;
}
