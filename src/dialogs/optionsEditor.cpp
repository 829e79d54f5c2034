/*
 * Runs the modal options editor for a list of parameters, either as a grid of one version's
 * parameters or as a manual page when no version is chosen. Each entry operation copies the list
 * into the shared session and sets the editing context for the editor's lookups. Before the window
 * opens, the version precheck may refuse to open it. The window's events then flow through
 * options_handler into click, edit, version and row handlers, which keep the edited list, the
 * restore point and the modified flag in step. Closing paths go through options_finishEditing,
 * which validates the current value, asks about affected terminals and writes the list into the
 * configuration. Once the window ends, the caller's context is restored and the edited list handed
 * back. The file also compares names and lists the terminals a template or connection file
 * reaches.
 */
#include "optionsEditor.h"

#include "appMessage.h"
#include "desktop.h"
#include "engineCallbacks.h"
#include "incompatibleVersionDlg.h"
#include "internalErrorBox.h"
#include "modalDialog.h"
#include "modalFrame.h"
#include "optionsSession.h"
#include "programLog.h"
#include "terminalRegistry.h"
#include "textCompare.h"
#include "utf.h"
#include "versionSelect.h"

// The one editing session, shared with the editor's other files; only one editor can be open at a
// time.
optionsSession optionsState;

namespace {

constexpr const char* fdkModule = "optionsDialog";
constexpr char16_t className[] = u"FleetdeskOptions";
constexpr const char* placementPrefix = "options";
// The window never opens smaller than 1000 by 600, whatever placement was saved.
constexpr int32_t minimumWidth = 1000;
constexpr int32_t minimumHeight = 600;

optionsSession& s = optionsState;

// The editor's rows come in ascending order of their names, letter case ignored, the way a linguistic
// comparison orders them: punctuation before digits before letters.
class row_sorter {
  public:
    // `column` is the index of the cell whose text is compared in each row.
    explicit row_sorter(UINT column) : column(column) {}
    virtual ~row_sorter() = default;
    virtual int compareRows(HELEMENT row1, HELEMENT row2) const;
    // Adapter with the layout engine's sort callback shape; `self` must point at a row_sorter.
    static int compare(HELEMENT a, HELEMENT b, void* self) {
        return static_cast<const row_sorter*>(self)->compareRows(a, b);
    }

  private:
    // Folds letter case and ranks by class. For example, 'a' and 'A' both give 0x341, '5' gives
    // 0x235 and '-' gives 0x12D, so "-x" sorts before "5x", which sorts before "ax".
    static int weight(char16_t c) {
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
        if (c >= u'A' && c <= u'Z') return 0x300 + c;
        if (c >= u'0' && c <= u'9') return 0x200 + c;
        return 0x100 + c;
    }
    UINT column;
};

// Compares by weight up to the shorter text, and then the shorter text comes first, so "ab"
// precedes "abc". A missing row counts as equal.
int row_sorter::compareRows(HELEMENT row1, HELEMENT row2) const {
    if (!row1 || !row2) return 0;
    HELEMENT cell1 = nullptr, cell2 = nullptr;
    HTMLayoutGetNthChild(row1, column, &cell1);
    HTMLayoutGetNthChild(row2, column, &cell2);
    std::u16string a = elementText(cell1), b = elementText(cell2);
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        int d = weight(a[i]) - weight(b[i]);
        if (d) return d < 0 ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The placement is saved before the window ends, while its handle is still valid.
void closeEditor(bool storePlacement) {
    if (storePlacement) saveWindowPlacement(s.window, placementPrefix);
    endModalWindow(s.window);
}

// Runs before the window opens and after each version change. False: the change is abandoned.
bool options_versionPrecheck() {
    // A manual session has no version to check against.
    if (!s.spec) return true;
    // On versionFits the switch falls through to true. After a deletion the session counts as
    // modified, so the dropped parameters are only kept if the user saves.
    switch (incompatibleVersionDlg(&s.spec, s.edited)) {
    case versionChosenOther:
        editingContext.spec = s.spec;
        if (s.config && currentTerminal) currentTerminal->setVersion(s.spec);
        return true;
    case versionOffendersDeleted:
        s.modified = true;
        options_setModified(true);
        return true;
    case versionChangeAbandoned:
        return false;
    }
    return true;
}

// Read-only sessions get no save or restore buttons; both buttons start disabled until something
// is changed.
void appendButtons(pageText& out) {
    if (s.readOnly) return;
    out += u"<button id=\"options_apply\" ";
    if (!s.modified) out += u" disabled";
    out += u" class=\"command savebutton\">Сохранить</button>\n<button id=\"options_restore\" ";
    if (!s.modified) out += u" disabled";
    out += u" class=\"command cancelbutton\">Восстановить</button>\n";
}

void appendCloseAndVersion(pageText& out) {
    out += u"<button id=\"options_cancel\" class=\"command closebutton\">Закрыть</button>\n";
    if (s.readOnly) return;
    std::u16string select;
    out += options_versionSelectHtml(select, s.spec, "options_version");
}

// Hidden parameters are skipped, as are those whose flags share no bit with the edited list's
// mask. Rows whose name is already in the list get the checked cell with its popup hint.
pageText options_gridRowsHtml() {
    pageText out;
    for (int i = 0; i < s.spec->count(); ++i) {
        const specParameter* p = s.spec->at(i);
        if (!p || (p->flags & specHidden) || !(p->flags & s.edited.mask)) continue;
        out += s.edited.find(p->name) ? u"<tr><td class=\"checked\" titleid=\"check-image\">" : u"<tr><td>";
        appendEscapedNarrow(out, p->name);
        out += u"</tr>\n";
    }
    return out;
}

// A delete id from the manual page is matched by its first 10 characters only, whatever their
// case. For example, "editDelete12" and "EDITDELETE3" both match.
bool options_onClick(HELEMENT he) {
    std::u16string id = elementId(he);
    if (id.size() >= 10 && equalNoCaseWA(id.substr(0, 10).c_str(), "editDelete"))
        return options_onManualDelete(id);
    if (id == u"options_apply") {
        // Save never asks unless terminals are affected. After it succeeds, the restore point
        // becomes the saved list, so Restore goes back to what was just saved rather than to the
        // opening list.
        if (options_finishEditing(true, false)) {
            s.applied = true;
            s.modified = false;
            options_setModified(false);
            s.restorePoint.assign(s.edited);
        }
        return true;
    }
    if (id == u"options_restore") {
        options_restoreSaved(true);
        return true;
    }
    if (id == u"options_cancel") {
        // Closes once the check and the save question let it: a refused value or the question's
        // Cancel keep the window, so Cancel never ends in a save.
        if (options_finishEditing(false, true)) {
            s.applied = true;
            s.modified = false;
            options_setModified(false);
            closeEditor(true);
        }
        return true;
    }
    if (id == u"options_delete") {
        // With no current parameter the click is swallowed and nothing changes. Otherwise the row
        // is unchecked, the parameter dropped and written through, and its editor redrawn.
        if (s.current) {
            options_setRowChecked(s.current->name, false);
            s.edited.erase(s.current->name);
            options_writeToConfig();
            options_showEditor();
            s.modified = true;
            options_setModified(true);
        }
        return true;
    }
    return false;
}

// Escape throws away unsaved changes without asking, then closes.
void options_onEscape() {
    options_restoreSaved(false);
    closeEditor(true);
}

// Enter closes just as the close button does, after the check and the save question.
void options_onEnter() {
    if (!options_finishEditing(false, true)) return;
    s.applied = true;
    s.modified = false;
    options_setModified(false);
    closeEditor(true);
}

// The current parameter's name is remembered first, so after the switch the same parameter can be
// found in the new version's table. Failing that, the first parameter becomes current. An
// abandoned precheck closes the whole editor, while choosing no version switches to the manual
// page.
bool options_onVersionChange(HELEMENT he) {
    if (!hasAttribute(he, "id")) return false;
    if (s.current)
        s.rememberedName = s.current->name;
    else if (!s.manual)
        s.rememberedName.clear();
    if (elementId(he) != u"options_version") return false;
    versionPlugin* chosen = s.spec;
    if (!options_readVersionChoice(s.window, &chosen)) return true;
    if (chosen == s.spec) return true;
    s.spec = chosen;
    editingContext.spec = chosen;
    if (!options_versionPrecheck()) {
        endModalWindow(s.window);
        return true;
    }
    if (s.config && currentTerminal) currentTerminal->setVersion(s.spec);
    s.manual = !s.spec;
    if (s.spec) {
        s.current = s.spec->find(s.rememberedName.c_str());
        if (!s.current && s.spec->count() > 0) s.current = s.spec->at(0);
        options_buildGridPage();
    } else {
        s.current = nullptr;
        options_buildManualPage();
    }
    return true;
}

// Every behaviour event goes to the processor before it is dispatched here; edit changes are
// handled only on the manual page.
bool options_onBehaviorEvent(BEHAVIOR_EVENT_PARAMS& p) {
    options_passToProcessor(p);
    switch (p.cmd) {
    case BUTTON_CLICK:
        return options_onClick(p.he);
    case EDIT_VALUE_CHANGED:
        return s.manual && options_onManualEdit(p.he);
    case POPUP_DISMISSED:
        return options_onVersionChange(p.he);
    case TABLE_ROW_CLICK:
        return options_onRowActivate(p.he, p.heTarget);
    }
    return false;
}

// Events arriving while no window is set are ignored.
bool options_handler(void*, HELEMENT, UINT group, void* params) {
    if (!s.window) return false;
    if (group == HANDLE_KEY) return dialogKeyDown(params, options_onEnter, options_onEscape);
    if (group == HANDLE_BEHAVIOR_EVENT)
        return options_onBehaviorEvent(*static_cast<BEHAVIOR_EVENT_PARAMS*>(params));
    return false;
}

void options_buildPage(HWND) {
    if (s.manual)
        options_buildManualPage();
    else
        options_buildGridPage();
}

// The close box closes only when finishing succeeds; a refused value or Cancel keeps the window.
LRESULT options_onClose(HWND) {
    if (options_finishEditing(false, true)) closeEditor(true);
    return 0;
}

// The copy message carries the display parameters' text pointer in lParam and is answered with 1.
// Activation in grid mode only scrolls the video, and the message is still left for normal
// handling.
bool options_onMessage(HWND, UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
    if (s.copyDisplayMessage && message == s.copyDisplayMessage) {
        options_copyDisplayParameters(reinterpret_cast<const char*>(lParam));
        *result = 1;
        return true;
    }
    if (message == platform::WM_ACTIVATE && !s.manual && s.window) options_scrollVideo();
    return false;
}

const dialogProcedure procedure{&s.window,       options_buildPage,
                                options_handler, HANDLE_KEY | HANDLE_BEHAVIOR_EVENT,
                                options_onClose, options_onMessage};

LRESULT options_wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return modalDialogProc(procedure, hwnd, message, wParam, lParam);
}

// Runs the precheck before making the window, so an abandoned version change never opens it. The
// title depends on the level: no configuration, the configuration file itself when the screen or
// entry is -1, or a screen entry. The saved placement overrides the centred default but is clamped
// to the minimum size. Offsets are zero because the position is given.
bool _options_createWindow(const char16_t* titleSuffix) {
    if (!options_versionPrecheck()) return false;
    s.manual = !s.spec;
    s.copyDisplayMessage = platform::registerWindowMessage(u"WM_COPY_DISPLAY_PARAMETERS");
    pageText title = !s.config                         ? u"Параметры "
                     : s.screen == -1 || s.entry == -1 ? u"Параметры конфигурационного файла "
                                                       : u"Корректирующие параметры ";
    title += titleSuffix ? titleSuffix : u"";
    platform::rect main;
    platform::getWindowRect(mainWindowHandle, main);
    int32_t left = main.left + main.width() / 2 - minimumWidth / 2;
    int32_t top = main.top + main.height() / 2 - minimumHeight / 2;
    int32_t width = minimumWidth, height = minimumHeight;
    loadWindowPlacement(placementPrefix, left, top, width, height);
    if (width < minimumWidth) width = minimumWidth;
    if (height < minimumHeight) height = minimumHeight;
    dialogWindow d{className, options_wndProc,        title, sizableDialogStyle, width, height, 0, 0,
                   fdkModule, "_options_createWindow"};
    return runModalDialogAt(d, left, top, &s.window);
}

// Steps shared by both entry operations: the copies and the flags.
void beginSession(optionList& list, GUIConfigFile* config, int kind, const char16_t* titleSuffix, int screen,
                  int entry, bool monitor2, bool readOnly) {
    s.config = config;
    s.screen = screen;
    s.entry = entry;
    s.monitor2 = monitor2;
    s.edited.assign(list);
    s.restorePoint.assign(list);
    s.readOnly = readOnly;
    s.kind = kind;
    s.modified = false;
    s.applied = false;
    s.manual = false;
    s.manualError = false;
    s.fileName.clear();
    if (!config)
        for (const char16_t* p = titleSuffix; p && *p; ++p)
            s.fileName.push_back(char(*p & 0xFF));
}

// True when something was changed or saved. The list gets the edited copy whenever the window ran,
// and stays as it was when the window never opened.
bool runSession(optionList& list, const char16_t* titleSuffix) {
    // The lookups read the editing context while the editor runs; the caller's context comes back
    // afterwards, so nothing points at the editor's objects once it has closed.
    editContext saved = editingContext;
    editingContext = editContext{s.config, s.spec, s.screen, s.entry, s.monitor2};
    bool ran = _options_createWindow(titleSuffix);
    editingContext = saved;
    // Cleared here so later event calls find no window.
    s.window = nullptr;
    if (!ran) return false;
    list.assign(s.edited);
    return s.modified || s.applied;
}

// Every parameter table the console holds belongs to a loaded plug-in, which begins with it.
versionPlugin* pluginOfSpec(const versionSpec* spec) {
    if (!spec) return nullptr;
    for (int i = 0; i < versionPluginCount(); ++i)
        if (static_cast<const versionSpec*>(versionPluginAt(i)) == spec) return versionPluginAt(i);
    return findVersionPlugin(spec->version);
}

} // namespace

HELEMENT optionsElement(const char* selector) {
    return dialogElement(s.window, selector);
}

// Sessions without a configuration keep their changes only in the edited list, for the caller to
// take back.
void options_writeToConfig() {
    if (s.config) s.config->setOptionsAt(s.edited, s.screen, s.entry, s.monitor2);
}

void options_setModified(bool on) {
    HELEMENT apply = optionsElement("button#options_apply");
    HELEMENT restore = optionsElement("button#options_restore");
    // Nothing happens when either button is missing, as on a read-only page.
    if (apply && restore) showModifiedButtons(apply, restore, on);
}

// The edited list goes back to the restore point and is written through at once, so the
// configuration never keeps the discarded values.
void options_restoreSaved(bool rebuild) {
    s.edited.assign(s.restorePoint);
    options_writeToConfig();
    s.modified = false;
    options_setModified(false);
    if (!rebuild) return;
    if (s.manual)
        options_buildManualPage();
    else
        options_buildGridPage();
}

// Without a configuration, a template or connection file first lists the MAC addresses of the
// terminals that use it. With no such terminals and `ask` false it returns true without a
// question. Yes keeps the changes as applied, No restores the saved list (rebuilding the page when
// asked) and still returns true so the caller may go on, and Cancel returns false.
bool options_confirmAffected(bool rebuildOnNo, bool ask) {
    std::u16string text;
    if (!s.config) {
        std::string users = s.kind == optionsKindTemplate ? options_terminalsUsingTemplate(s.fileName.c_str())
                            : s.kind == optionsKindConnection
                                ? options_terminalsUsingConnection(s.fileName.c_str())
                                : std::string();
        if (!users.empty()) {
            text = u"Сохранение параметров подключаемого файла ";
            appendAscii(text, s.fileName.c_str());
            text += u" повлияет на параметры следующих терминалов:\n";
            appendAscii(text, users.c_str());
        }
    }
    if (text.empty() && !ask) return true;
    text += u"Сохранить изменения?";
    int answer = platform::messageBox(s.window, text, u"Внимание", platform::MB_YESNOCANCEL);
    if (answer == platform::IDYES) {
        s.modified = false;
        options_setModified(false);
        s.applied = true;
        return true;
    }
    if (answer == platform::IDNO) {
        options_restoreSaved(rebuildOnNo);
        return true;
    }
    return false;
}

bool options_finishEditing(bool rebuildOnNo, bool ask) {
    // A value that fails its check stops here and keeps the editor open; an unmodified session
    // finishes without a question or a write.
    if (!s.manual ? !options_commitValue(nullptr) : !options_checkManualErrors()) return false;
    if (!s.modified) return true;
    bool confirmed = options_confirmAffected(rebuildOnNo, ask);
    if (confirmed) {
        options_writeToConfig();
        if (s.window) saveWindowPlacement(s.window, placementPrefix);
    }
    return confirmed;
}

// After the body is set, the parameter rows are sorted with the header row left in place. Then the
// current row is selected and the editor and help are drawn for it.
void options_buildGridPage() {
    if (!loadDialogDocument(s.window, {u"common-body.css", u"options.css", u"options-grid.css",
                                       u"options-details.css", u"main-tabs.css", u"command-button.css"}))
        return;
    pageText body = u"<div.options_main_div><table class=option_grid id=terminal_options  cellspacing=0  "
                    u"fixedrows=1>\n<tr><th>Параметр</th></tr>";
    body += options_gridRowsHtml();
    body += u"</table>\n<div .option_data>"
            u"<table id=\"option_editor\" .option_editor_data_table>\n"
            u"<div id=\"option_editor\" .option_editor_data>\n</div></table>"
            u"<div id=\"option_manual\" .option_manual>\n</div></div>\n</div>\n</div>\n"
            u"<div style=\"flow:horizontal; margin-top:5px;\">\n";
    if (!s.readOnly)
        body += u"<button id=\"options_delete\" class=\"command deletebutton\">Удалить параметр</button>\n";
    appendButtons(body);
    appendCloseAndVersion(body);
    body += u"</div>\n<popup id=\"check-image\">\nПараметр определен в списке "
            u"параметров\n</popup></body>\n</html>\n";
    HELEMENT bodyElement = optionsElement("body");
    if (!bodyElement || !setElementHtml(bodyElement, body)) {
        FDK_INTERNAL_ERROR();
        return;
    }
    HTMLayoutUpdateElement(bodyElement, true);
    if (HELEMENT table = optionsElement("table#terminal_options")) {
        UINT count = 0;
        HTMLayoutGetChildrenCount(table, &count);
        row_sorter sorter(0);
        // Children from index 1 up to the count are sorted, leaving the header at index 0 in
        // place; fewer than two parameter rows need no sorting.
        if (count > 2) HTMLayoutSortElements(table, 1, count, row_sorter::compare, &sorter);
    }
    _selectOption();
    options_showEditor();
    options_showHelp();
    HTMLayoutUpdateElement(dialogRoot(s.window), true);
}

// An absent table, or one with no rows at all, is reported as an internal error.
void _selectOption() {
    HELEMENT table = optionsElement("table#terminal_options");
    UINT count = 0;
    if (table) HTMLayoutGetChildrenCount(table, &count);
    if (!table || count == 0) {
        internalErrorBox(fdkModule, __LINE__, "_selectOption");
        return;
    }
    HELEMENT row = nullptr;
    // The search starts at 1 to pass the header and compares each row's text with the current name
    // without regard to case.
    for (UINT i = 1; s.current && i < count && !row; ++i) {
        HELEMENT r = nullptr;
        HTMLayoutGetNthChild(table, i, &r);
        if (equalNoCaseWA(elementText(r).c_str(), s.current->name)) row = r;
    }
    // The header row names no parameter: without a match the first parameter's row is taken, and a
    // grid of nothing but the header gets no current row.
    if (!row && count > 1) HTMLayoutGetNthChild(table, 1, &row);
    if (!row) return;
    ELEMENT_METHOD_PARAMS p;
    p.methodID = SEL_GRID_SET_CURRENT_ROW;
    p.element = row;
    HTMLayoutCallBehaviorMethod(table, &p);
}

// ---- Entry operations

bool options_edit(optionList& list, GUIConfigFile* config, const specParameter* parameter, int kind,
                  const versionSpec* spec, const char16_t* titleSuffix, int screen, int entry, bool monitor2,
                  bool readOnly) {
    // The table must belong to a loaded plug-in; otherwise the editor does not open and false is
    // returned.
    versionPlugin* plugin = pluginOfSpec(spec);
    if (!plugin) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    beginSession(list, config, kind, titleSuffix, screen, entry, monitor2, readOnly);
    s.spec = plugin;
    // A hidden parameter is never made current, because its row is not in the grid; the first
    // parameter of the version is taken instead.
    s.current = parameter && !(parameter->flags & specHidden) ? parameter : nullptr;
    if (!s.current && plugin->count() > 0) s.current = plugin->at(0);
    s.rememberedName.clear();
    return runSession(list, titleSuffix);
}

bool options_editManual(optionList& list, GUIConfigFile* config, const char* initialName, int kind,
                        const char16_t* titleSuffix, int screen, int entry, bool monitor2, bool readOnly) {
    beginSession(list, config, kind, titleSuffix, screen, entry, monitor2, readOnly);
    s.spec = nullptr;
    s.current = nullptr;
    s.manual = true;
    // The manual page starts at the given name, else at the list's first key, else at nothing.
    s.rememberedName = initialName && *initialName ? initialName
                       : list.size()               ? list.items.items[0]->key.text
                                                   : "";
    return runSession(list, titleSuffix);
}

// ---- Names

bool equalNoCaseWA(const char16_t* wide, const char* narrow) {
    // Compares a UTF-16 text with a narrow one, ignoring case for ASCII letters only. Any narrow
    // byte above 127 gives false, and equality needs both texts to end at the same place. For
    // example, u"Ab" against "aB" is true, but against "aBc" it is false.
    if (!wide || !narrow) return false;
    for (;; ++wide, ++narrow) {
        char16_t w = *wide;
        unsigned char n = static_cast<unsigned char>(*narrow);
        if (n > 127) return false;
        if (w >= u'a' && w <= u'z') w = char16_t(w - u'a' + u'A');
        if (n >= 'a' && n <= 'z') n = static_cast<unsigned char>(n - 'a' + 'A');
        if (w != char16_t(n)) return false;
        if (!w) return true;
    }
}

// A null name is looked up as the empty one; a missing name gives null.
strokaA* nameList_find(const nameList& names, const char* name) {
    int i = names.find(name ? name : "");
    return i < 0 ? nullptr : names.items[i];
}

// ---- The terminals a file's change reaches

namespace {

// The registered terminals in load order; a broken slot ends the walk.
template <typename F> std::string collectUsers(F uses) {
    std::string out;
    for (uint32_t i = 0; i < terminalRegistry.all.count; ++i) {
        const terminal* t = terminalRegistry.all.items[i];
        if (!t) {
            FDK_INTERNAL_ERROR();
            break;
        }
        if (!uses(*t)) continue;
        char mac[macTextSize];
        out += t->mac.macToTextInto(mac, false);
        out += '\n';
    }
    return out;
}

// Null screens and null connections are skipped, and names are compared without regard to case.
bool placesConnection(const screenList& screens, const char* name) {
    for (uint32_t i = 0; i < screens.count; ++i)
        for (uint32_t j = 0; screens.items[i] && j < screens.items[i]->connections.count; ++j) {
            const configConnection* c = screens.items[i]->connections.items[j];
            if (c && strEqualNoCase(c->name.text, name)) return true;
        }
    return false;
}

} // namespace

std::string options_terminalsUsingTemplate(const char* name) {
    // An empty result also when no template of that name exists, which spares the walk over
    // terminals.
    if (!name || !findTemplateByName(name)) return {};
    // The template is found by its name whatever its letter case, so every spelling names it.
    return collectUsers([&](const terminal& t) {
        for (uint32_t i = 0; i < t.config.templateNames.count; ++i)
            if (t.config.templateNames.items[i] &&
                strEqualNoCase(t.config.templateNames.items[i]->text, name))
                return true;
        return false;
    });
}

std::string options_terminalsUsingConnection(const char* name) {
    // A terminal uses the connection when any screen on either monitor places it.
    if (!name || !findConnectionByName(name)) return {};
    return collectUsers([&](const terminal& t) {
        return placesConnection(t.config.screens, name) || placesConnection(t.config.screens2, name);
    });
}
