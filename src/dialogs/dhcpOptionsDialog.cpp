/*
 * Runs the modal editor of a DHCP option set: the server's defaults, or the current terminal's own
 * set. DHCP_optionsDialog copies the source set into working and keeps a copy in initial. The page
 * lists every option code that resolves in working, each with a checkbox, and the pane shows the
 * editor for the current code. Moving to another row, adding a row or saving first commits the
 * pane's value into working through dhcpOptions_commitEditor. Saving writes the set to its folder
 * and reloads it; restoring rereads the server set or goes back to initial. The modified flag
 * drives the Save and Restore buttons and the closing questions.
 */
#include "dhcpOptionsDialog.h"

#include <cstring>

#include "appMessage.h"
#include "boundedText.h"
#include "desktop.h"
#include "dhcpOptionsState.h"
#include "engineCallbacks.h"
#include "installPaths.h"
#include "internalErrorBox.h"
#include "modalDialog.h"
#include "modalFrame.h"
#include "nativePath.h"
#include "optionsEditor.h"
#include "programLog.h"
#include "terminal.h"

// Declared outside the anonymous namespace, so it has external linkage, unlike the file's other
// state.
dhcpOptionsDialogState dhcpOptionsState;

namespace {

constexpr const char* fdkModule = "DHCP_optionsDialog";
// Option 66, the code that restore falls back to.
constexpr uint32_t bootServerCode = 66;

dhcpOptionsDialogState& s = dhcpOptionsState;

// Reads the decimal num attribute up to the first non-digit, and stops adding digits once n passes
// 100000, so a long digit string cannot wrap. A missing attribute gives 0, which callers treat as
// no option. For example, "66" gives 66.
uint32_t numberOf(HELEMENT he) {
    std::u16string text = elementAttribute(he, "num");
    uint32_t n = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9' || n > 100000) break;
        n = n * 10 + uint32_t(c - u'0');
    }
    return n;
}

// The table's children in order; the list is empty when the table is missing.
std::vector<HELEMENT> gridRows() {
    std::vector<HELEMENT> rows;
    HELEMENT table = dhcpOptionsElement("table#dhcp_options");
    UINT count = 0;
    if (table) HTMLayoutGetChildrenCount(table, &count);
    for (UINT i = 0; i < count; ++i) {
        HELEMENT row = nullptr;
        HTMLayoutGetNthChild(table, i, &row);
        rows.push_back(row);
    }
    return rows;
}

// Rebuilds the list from scratch for codes 1 to 255 and skips any code that does not resolve in
// working. A checkbox is checked when the resolved option has a value. The row and its checkbox
// both carry the code in num, which numberOf reads back.
void dhcpOptions_rowsHtml() {
    HELEMENT table = dhcpOptionsElement("table#dhcp_options");
    if (!table) {
        FDK_INTERNAL_ERROR();
        return;
    }
    setElementHtml(table, u"");
    pageText rows;
    for (uint32_t code = 1; code <= 255; ++code) {
        dhcpOption option;
        if (!resolveDhcpOption(s.working, code, option, nullptr)) continue;
        pageText n = pageNumber(int(code));
        rows += u"<tr num=\"" + n + u"\"><td><button type=\"checkbox\" ";
        if (option.hasValue()) rows += u"checked";
        strokaW caption = dhcpOptionName(code);
        rows += u" num=\"" + n + u"\">&nbsp;</button><span id=\"name\">";
        appendEscaped(rows, caption.text);
        rows += u"</span></td></tr>\n";
    }
    setElementHtml(table, rows, SIH_APPEND_AFTER_LAST);
}

// Empties the pane and rebuilds it for current; code 0 leaves it empty. The type is the option's
// own, or the standard type for its code when that is 0. In terminal mode a non-zero origin is
// also shown. shown, shownOrigin and shownEnabled record what was displayed so that a later commit
// can tell an untouched value from an edit. The pseudo code is always enabled.
void dhcpOptions_showEditor() {
    HELEMENT pane = dhcpOptionsElement("div#dhcp_option_editor");
    if (!pane) {
        FDK_INTERNAL_ERROR();
        return;
    }
    setElementHtml(pane, u"");
    if (s.current == 0) return;
    dhcpOption option;
    int origin = 0;
    bool resolved = resolveDhcpOption(s.working, s.current, option, &origin);
    uint32_t type = option.type ? option.type : standardDhcpOptionType(option.code);
    pageText text = u"<div .dhcp_editor_outer><div .dhcp_editor>";
    text += dhcpOptions_valueEditorHtml(dhcpOptions_valueHtml(option, type), type, option.isAuto);
    text += u"</div></div>";
    if (s.terminalMode && origin != 0) {
        text += u"<div class=\"dhcp_editor_source\">Значение: <i  id=\"resultSource\">";
        text += dhcpOptionOrigin(origin);
        text += u"</i></div>";
    }
    setElementHtml(pane, text);
    s.shown = option;
    s.shownOrigin = origin;
    s.shownEnabled = (resolved && option.hasValue()) || s.current == dhcpPseudoCode;
    dhcpOptions_setEditorEnabled(s.shownEnabled);
}

// Whether what was read from the pane is what it showed of an option the set does not hold itself.
bool unchangedInherited(const dhcpCollected& v) {
    // With origin 2 the answer is always false, so such a value is stored again whether or not it
    // changed. An off or empty non-automatic reading matches only a shown option without a value.
    // Otherwise the automatic flag, the length and the bytes must all equal what was shown.
    if (s.shownOrigin == 2) return false;
    if (v.off || (!v.automatic && v.length == 0)) return !s.shown.hasValue();
    return v.automatic == bool(s.shown.isAuto) && v.length == s.shown.length &&
           memcmp(v.bytes, s.shown.value, v.length) == 0;
}

// Finds the row by its num and clears the checked state of its checkbox.
void dhcpOptions_uncheckRow(uint32_t code) {
    HELEMENT table = dhcpOptionsElement("table#dhcp_options");
    std::string selector = "tr[num=" + std::to_string(code) + "]";
    HELEMENT row = table ? findElement(selector.c_str(), table) : nullptr;
    HELEMENT box = row ? findElement("button[type=checkbox]", row) : nullptr;
    if (!box) {
        FDK_INTERNAL_ERROR();
        return;
    }
    HTMLayoutSetElementState(box, 0, STATE_CHECKED, true);
}

// Called with a row when the user moves to it, and with null before a save. During closing it does
// nothing. A row without num, or with code 0, is refused, and clicking the current row again does
// nothing. When no option was current before, the pane is only built for the new one. Otherwise
// the pane's value for the old code is collected with the type resolved for it.
bool dhcpOptions_commitEditor(HELEMENT row) {
    if (s.closing) return true;
    uint32_t old = s.current;
    if (row) {
        if (!hasAttribute(row, "num")) return false;
        s.current = numberOf(row);
        if (s.current == 0) return false;
        if (s.current == old) return true;
    }
    if (!dhcpOptionsElement("div#dhcp_option_editor")) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    if (old == 0) {
        dhcpOptions_showEditor();
        return true;
    }
    dhcpOption resolved;
    resolveDhcpOption(s.working, old, resolved, nullptr);
    dhcpCollected value;
    value.type = resolved.type ? resolved.type : standardDhcpOptionType(old);
    // A value that cannot be collected makes the old code current again and reselects its row, so
    // the user stays on the bad input. A save that follows stops here too.
    if (!dhcpOptions_collectValue(old, value)) {
        platform::messageBox(s.window, u"Указано неверное значение", u"Ошибка", platform::MB_OK);
        if (s.current != old) {
            s.current = old;
            dhcpOptions_selectCurrentRow();
        }
        return false;
    }
    // Browsing through options stores nothing: a value the set only inherits stays inherited unless
    // it was changed here.
    if (unchangedInherited(value)) {
        if (s.current != old) dhcpOptions_showEditor();
        return true;
    }
    bool changed = false;
    // Turning an option off stores it with no bytes and unchecks its row.
    if (value.off) {
        setDhcpOptionFromText(s.working, old, nullptr, 0, value.type, value.automatic, &changed);
        dhcpOptions_uncheckRow(old);
    } else {
        // An empty value that is not automatic also unchecks the row but is still stored. A store
        // that changed the set marks the dialog modified.
        if (value.length == 0 && !value.automatic) dhcpOptions_uncheckRow(old);
        setDhcpOptionFromText(s.working, old, value.bytes, value.length, value.type, value.automatic,
                              &changed);
        if (changed) dhcpOptions_setModified(true);
    }
    // Builds the pane for current, which is the new row, or the same code after a commit with
    // null.
    dhcpOptions_showEditor();
    return true;
}

bool dhcpOptions_onRowClick(HELEMENT table, HELEMENT row) {
    if (elementId(table) != u"dhcp_options") return false;
    dhcpOptions_commitEditor(row);
    return true;
}

void dhcpOptions_buildPage();

// Does nothing while dhcpPseudoCode is current. The new row gets num 999 and a checked box. It
// becomes the only current and active row, is scrolled into view, and is then handled as a row
// click, so the pane commits its value and switches to it. The dialog becomes modified.
void dhcpOptions_addNewRow() {
    if (s.current == dhcpPseudoCode) return;
    HELEMENT table = dhcpOptionsElement("table#dhcp_options");
    HELEMENT row = nullptr;
    if (!table || HTMLayoutCreateElement("tr", nullptr, &row) != HLDOM_OK) {
        FDK_INTERNAL_ERROR();
        return;
    }
    UINT count = 0;
    HTMLayoutGetChildrenCount(table, &count);
    HTMLayoutInsertElement(row, table, count);
    HTMLayoutSetAttributeByName(row, "num", u"999");
    setElementHtml(row,
                   u"<td><button type=\"checkbox\" checked num=\"999\">&nbsp;</button><span>000</span></td>");
    // One current row: the new one.
    for (HELEMENT other : gridRows())
        if (other != row) HTMLayoutSetElementState(other, 0, STATE_CURRENT | STATE_ACTIVE, false);
    HTMLayoutSetElementState(row, STATE_CURRENT | STATE_ACTIVE, 0, false);
    HTMLayoutScrollToView(row, 0);
    HTMLayoutUpdateElement(table, true);
    dhcpOptions_onRowClick(table, row);
    dhcpOptions_setModified(true);
}

// Server mode uses the installed DHCP folder. Terminal mode uses the current terminal's file path
// plus a trailing backslash, and fails without a current terminal or a path. out260 must hold 260
// characters.
bool folderOfSet(char16_t* out260) {
    if (!s.terminalMode) {
        const strokaW& dhcp = installFolders.folder(folderDhcp);
        wcsCopyN(out260, dhcp.text, 260);
        return true;
    }
    if (!currentTerminal || !currentTerminal->filePath(out260, nullptr)) return false;
    appendBackslash260(out260);
    return true;
}

// Commits the pane first, so the edit in progress is saved too. A failed commit or a missing
// folder stops before anything is written. After writing, terminal mode reloads the terminal's
// DHCP data and syncs its host. Server mode rereads the server set and takes it as the new working
// copy. The saved flag makes DHCP_optionsDialog report a change even after modified is cleared.
bool dhcpOptions_save(bool rebuild) {
    if (!dhcpOptions_commitEditor(nullptr)) return false;
    char16_t folder[260];
    if (!folderOfSet(folder)) return false;
    if (!saveDhcpOptions(s.working, folder)) {
        // The option files were not all written: the user is told, and the edits stay here.
        std::u16string text = u"Невозможно сохранить DHCP параметры в папку ";
        text += folder;
        text += u". Убедитесь, что у вас достаточно прав для доступа к папке.";
        platform::messageBox(s.window, text, u"Ошибка", platform::MB_OK);
        return false;
    }
    if (s.terminalMode) {
        currentTerminal->loadDhcp();
        syncCurrentTerminalHostFromDhcp();
    } else {
        if (!serverDhcpOptions) return false;
        loadDhcpOptions(*serverDhcpOptions, folder);
        s.working = *serverDhcpOptions;
    }
    if (rebuild) dhcpOptions_buildPage();
    s.saved = true;
    dhcpOptions_setModified(false);
    return true;
}

// Terminal mode returns to the copy taken at opening, not to the disk; server mode rereads the
// defaults folder. Without a server set, nothing changes.
void dhcpOptions_restore(bool rebuild) {
    if (s.terminalMode) {
        s.working = s.initial;
    } else {
        if (!serverDhcpOptions) return;
        loadDhcpOptions(*serverDhcpOptions, installFolders.folder(folderDhcp).text);
        s.working = *serverDhcpOptions;
    }
    // An option the set no longer holds (one being created) gives way to the boot server's.
    if (!findDhcpOption(s.working, s.current)) {
        // In server mode a code that the set does not hold but that still resolves stays current.
        // In terminal mode any code the set does not hold moves to 66.
        dhcpOption resolved;
        if (s.terminalMode || s.current == dhcpPseudoCode ||
            !resolveDhcpOption(s.working, s.current, resolved, nullptr))
            s.current = bootServerCode;
    }
    if (rebuild) dhcpOptions_buildPage();
    dhcpOptions_setModified(false);
}

// closing makes dhcpOptions_commitEditor return at once while the window is torn down.
void closeDialog() {
    s.closing = true;
    endModalWindow(s.window);
}

// Yes saves, and the dialog stays open when the save fails. No restores the set before closing.
void dhcpOptions_onCancel() {
    if (s.modified) {
        int answer = platform::messageBox(s.window, u"Сохранить изменения?", u"Внимание", platform::MB_YESNO);
        if (answer == platform::IDYES) {
            if (!dhcpOptions_save(false)) return;
        } else {
            dhcpOptions_restore(false);
        }
    }
    endModalWindow(s.window);
}

// The close box: No keeps the changes unsaved and the marker set.
bool dhcpOptions_onCloseBox() {
    // Yes followed by a failed save returns false before closeDialog, and the close handler then
    // returns 0.
    if (s.modified &&
        platform::messageBox(s.window, u"Сохранить изменения?", u"Внимание", platform::MB_YESNO) ==
            platform::IDYES &&
        !dhcpOptions_save(false))
        return false;
    closeDialog();
    return true;
}

// Escape discards without asking: the set is restored, then the window closes.
void dhcpOptions_onEscape() {
    dhcpOptions_restore(false);
    closeDialog();
}

// Enter in an address list's input adds the address; elsewhere it saves and closes.
void dhcpOptions_onEnter() {
    HELEMENT address = dhcpOptionsElement("input#ip_editValue");
    HELEMENT add = dhcpOptionsElement("button#add_ip");
    // The address input counts only while it has focus. The add button then receives a click
    // event.
    if (address && add && (elementState(address) & STATE_FOCUS)) {
        bool handled = false;
        HTMLayoutSendEvent(add, BUTTON_CLICK, add, 0, &handled);
        return;
    }
    if (dhcpOptions_save(false)) closeDialog();
}

bool dhcpOptions_onClick(HELEMENT he) {
    // The editor pane's own buttons are tried first. Ids are compared ignoring case.
    std::u16string id = elementId(he);
    if (dhcpOptions_onPaneClick(he, id)) return true;
    if (equalNoCaseWA(id.c_str(), "options_add")) {
        dhcpOptions_addNewRow();
        return true;
    }
    if (equalNoCaseWA(id.c_str(), "options_apply")) {
        dhcpOptions_save(true);
        return true;
    }
    if (equalNoCaseWA(id.c_str(), "options_restore")) {
        dhcpOptions_restore(true);
        return true;
    }
    if (equalNoCaseWA(id.c_str(), "options_cancel")) {
        dhcpOptions_onCancel();
        return true;
    }
    return false;
}

bool dhcpOptions_onEvent(BEHAVIOR_EVENT_PARAMS& p) {
    switch (p.cmd) {
    case BUTTON_CLICK:
        return dhcpOptions_onClick(p.he);
    case BUTTON_STATE_CHANGED:
        return dhcpOptions_onStateChange(p.he);
    case EDIT_VALUE_CHANGED:
        return dhcpOptions_onValueChange(p.he);
    case SELECT_SELECTION_CHANGED:
        return dhcpOptions_onTypeChange(p.he);
    case TABLE_ROW_CLICK:
        // For a row click, he is the table and heTarget is the clicked row.
        return dhcpOptions_onRowClick(p.he, p.heTarget);
    }
    return false;
}

bool dhcpOptions_handler(void*, HELEMENT, UINT group, void* params) {
    if (!s.window) return false;
    if (group == HANDLE_KEY) return dialogKeyDown(params, dhcpOptions_onEnter, dhcpOptions_onEscape);
    if (group == HANDLE_BEHAVIOR_EVENT)
        return dhcpOptions_onEvent(*static_cast<BEHAVIOR_EVENT_PARAMS*>(params));
    return false;
}

// Writes the empty grid, the pane and the buttons, with Save and Restore disabled. It then fills
// the rows, selects the current one, shows its editor and clears modified. Save and Restore call
// it again to redraw the page.
void dhcpOptions_buildPage() {
    if (!loadDialogDocument(s.window, {u"common-body.css", u"dhcp-options-grid.css",
                                       u"dhcp-options-details.css", u"command-button.css"}))
        return;
    setDialogBody(
        s.window,
        u"<div style=\"overflow:auto;height:100%%;width:100%%\"><table class=dhcp_option_grid "
        u"id=\"dhcp_options\" cellspacing=0>\n</table>\n<div class=\"dhcp_option_editor\" "
        u"id=\"dhcp_option_editor\"></div><div class=command-bar><div .div_h>"
        u"<button id=\"options_add\" class=\"command addbutton\" >Добавить</button>\n"
        u"<button id=\"options_apply\" class=\"command savebutton\" disabled >Сохранить</button>\n"
        u"<button id=\"options_restore\" class=\"command cancelbutton\" disabled >Восстановить</button>\n"
        u"<button id=\"options_cancel\" class=\"command closebutton\">Закрыть</button>\n"
        u"</div>\n</div></div>\n");
    dhcpOptions_rowsHtml();
    dhcpOptions_selectCurrentRow();
    dhcpOptions_showEditor();
    dhcpOptions_setModified(false);
}

void dhcpOptions_buildPageFor(HWND) {
    dhcpOptions_buildPage();
}

LRESULT dhcpOptions_onClose(HWND) {
    return dhcpOptions_onCloseBox() ? 1 : 0;
}

bool dhcpOptions_onMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
    // WM_SHOWWINDOW is handled here with a result of 0; any other message returns false.
    if (message != platform::WM_SHOWWINDOW) return false;
    *result = 0;
    return true;
}

const dialogProcedure procedure{&s.window,           dhcpOptions_buildPageFor,
                                dhcpOptions_handler, HANDLE_KEY | HANDLE_FOCUS | HANDLE_BEHAVIOR_EVENT,
                                dhcpOptions_onClose, dhcpOptions_onMessage};

LRESULT dhcpOptions_wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null window handle gets 0 without reaching modalDialogProc.
    if (!hwnd) return 0;
    return modalDialogProc(procedure, hwnd, message, wParam, lParam);
}

bool _options_createWindow() {
    pageText title;
    // Terminal mode puts the current terminal's MAC in the title and fails without a current
    // terminal.
    if (s.terminalMode) {
        if (!currentTerminal) return false;
        char16_t mac[macTextSize];
        title = u"DHCP параметры терминала ";
        title += currentTerminal->mac.macToDisplayText(mac);
    } else {
        title = u"DHCP параметры по умолчанию";
    }
    dialogWindow d{u"FDKDHCPOptions", dhcpOptions_wndProc,    title, sizableDialogStyle, 500, 500, 200, 250,
                   fdkModule,         "_options_createWindow"};
    return runModalDialog(d, &s.window);
}

} // namespace

HELEMENT dhcpOptionsElement(const char* selector) {
    return dialogElement(s.window, selector);
}

// The flag is stored before the buttons are looked up, so it is set even when they are missing.
void dhcpOptions_setModified(bool on) {
    s.modified = on;
    HELEMENT apply = dhcpOptionsElement("button#options_apply");
    HELEMENT restore = dhcpOptionsElement("button#options_restore");
    if (!apply || !restore) {
        FDK_INTERNAL_ERROR();
        return;
    }
    showModifiedButtons(apply, restore, on);
}

// Selects and scrolls to the row whose num equals current. When none matches, the first row is
// selected without scrolling, and current is left unchanged.
void dhcpOptions_selectCurrentRow() {
    std::vector<HELEMENT> rows = gridRows();
    for (HELEMENT row : rows)
        if (numberOf(row) == s.current) {
            callParentBehaviorMethod(row);
            HTMLayoutScrollToView(row, 0);
            return;
        }
    if (!rows.empty()) callParentBehaviorMethod(rows.front());
}

bool DHCP_optionsDialog(uint32_t initialOption, bool terminalMode) {
    s.closing = false;
    s.terminalMode = terminalMode;
    // Terminal mode needs a current terminal and server mode a loaded server set; otherwise the
    // dialog returns false before any window opens.
    const dhcpOptionSet* source =
        terminalMode ? (currentTerminal ? &currentTerminal->dhcpOptions : nullptr) : serverDhcpOptions;
    if (!source) return false;
    s.working = *source;
    s.initial = s.working;
    s.current = initialOption;
    s.modified = false;
    s.saved = false;
    if (!_options_createWindow()) return false;
    // True after any save, and also when edits were left unsaved, for example after No in the
    // close-box question.
    return s.modified || s.saved;
}
