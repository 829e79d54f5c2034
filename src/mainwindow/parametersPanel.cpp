/*
 * Shows the current terminal's parameters as rows of a list on its page and edits them.
 * fillParametersList asks the configuration, key by key, for the effective value and its source,
 * skips keys that keep their default, and ends by making the first row current through
 * selectParameterRow. Adding and editing run the options editor on a copy of the configuration;
 * once the editor confirms, the terminal takes the copy and it is saved at once. Removing erases
 * one of the terminal's own options in place and only marks the configuration modified. Every
 * entry point starts from currentTerminal and does nothing without one.
 */
#include "parametersPanel.h"

#include "appMessage.h"
#include "displayNames.h"
#include "mainPage.h"
#include "mainWindowState.h"
#include "optionsEditor.h"
#include "pageElements.h"
#include "programLog.h"
#include "sectionState.h"
#include "terminal.h"
#include "terminalActions.h"
#include "terminalSelection.h"
#include "textConversions.h"
#include "textPanel.h"

namespace {
constexpr const char* fdkModule = "ui";
} // namespace

namespace {

HELEMENT parametersList() {
    return findOnTerminalPage("widget#terminals_templates_options");
}

// One row for a key whose value comes from somewhere other than its default.
void appendParameterRow(pageText& out, const terminal& t, const char* key) {
    strokaW value;
    strokaA templateName;
    // The returned source decides whether the key gets a row at all; templateName goes with it
    // into the label shown after the value.
    valueSource source = t.config.lookupWithSource(key, value, templateName, t.plugin);
    if (source == sourceDefault) return;
    // A value that does not fit the terminal's version (t.plugin) and options mask still gets its
    // row, only marked with the error class and the error_ver tooltip id.
    bool misfit = checkOptionAgainstSpec(key, value, t.plugin, t.config.options.mask) != optionFits;
    // The key becomes the row's id, which selectParameterRow and currentRowKey read back, and the
    // value its value attribute; both are escaped, as is the visible key=value text.
    out += u"<option  id=\"";
    appendEscapedNarrow(out, key);
    out += u"\"  value=\"";
    appendEscaped(out, value.text);
    out += u"\" ><div class=\"option\"";
    if (misfit) out += u" .option_error_ver titleid=\"error_ver\"";
    out += u">";
    appendEscapedNarrow(out, key);
    out += u"=";
    appendEscaped(out, value.text);
    out += u" <div .source>/";
    appendEscaped(out, valueSourceName(source, templateName.text).text);
    out += u"/</div></div></option>";
}

// The key of the list's current row, each unit above 126 read as '?'; empty without one.
std::string currentRowKey(HELEMENT list) {
    // An empty result also means the list has no current row, which the callers treat as nothing
    // selected.
    char key[64] = "";
    if (HELEMENT row = childWithState(list, STATE_CURRENT))
        wideToNarrow(elementId(row).c_str(), key, sizeof key);
    return key;
}

bool editOwnOptions(terminal& t, optionList& list, GUIConfigFile& copy, const char* key) {
    strokaW title;
    terminalDisplayName(t.mac, title);
    // Without a version plugin there is no parameter spec, so the manual editor opens with the key
    // as its initial name. Kind 1 is the terminal's own options, with -1, -1 for no screen and no
    // entry; an empty key opens either editor on no particular parameter.
    if (!t.plugin) return options_editManual(list, &copy, key, 1, title.text, -1, -1, false, false);
    const specParameter* parameter = key[0] ? t.plugin->find(key) : nullptr;
    return options_edit(list, &copy, parameter, 1, t.plugin, title.text, -1, -1, false, false);
}

// Written at once; a save that did not reach the disk leaves the edit marked as unsaved.
void saveEditedConfiguration(terminal& t, const GUIConfigFile& copy) {
    t.setConfig(copy);
    if (!saveTerminalConfig()) markConfigModified(true);
    refreshAllPanels();
}

} // namespace

void fillParametersList() {
    HELEMENT list = parametersList();
    if (!list) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // Emptied before the terminal check, so no current terminal leaves an empty list.
    emptyElement(list);
    terminal* t = currentTerminal;
    if (!t) return;
    pageText rows;
    bool complete = true;
    // With a plugin, rows follow the plugin's parameter order. A null parameter stops the walk:
    // the rows built so far are still added, but the list is neither updated nor given a current
    // row.
    if (const versionPlugin* spec = t->plugin) {
        for (int i = 0, n = spec->count(); i < n; ++i) {
            const specParameter* parameter = spec->at(i);
            if (!parameter) {
                FDK_INTERNAL_ERROR();
                complete = false;
                break;
            }
            appendParameterRow(rows, *t, parameter->name);
        }
    } else {
        // Without a plugin, the candidate keys are the union of every template's keys and the
        // terminal's own, null template entries skipped; each key is looked up afresh in
        // appendParameterRow, so the merged values themselves are not shown.
        optionList scratch(generalPolicy);
        for (const GUITemplatesFile* file : t->config.templates)
            if (file) scratch.merge(*file);
        scratch.merge(t->config.options);
        for (uint32_t i = 0; i < scratch.size(); ++i)
            appendParameterRow(rows, *t, scratch.items.items[i]->key.text);
    }
    if (!rows.empty()) setElementHtml(list, rows, SIH_APPEND_AFTER_LAST);
    if (!complete) return;
    HTMLayoutUpdateElement(list, false);
    selectParameterRow("");
}

void selectParameterRow(const char* key) {
    if (!currentTerminal) return;
    HELEMENT list = parametersList();
    if (!list) {
        FDK_INTERNAL_ERROR();
        return;
    }
    HELEMENT row = nullptr;
    // Rows are matched on the id appendParameterRow wrote; a null or empty key, or one with no
    // row, falls back to the first row, and an empty list leaves nothing current.
    if (key && *key) row = childWithAttribute(list, "id", narrowToWideString(key).text);
    if (!row) HTMLayoutGetNthChild(list, 0, &row);
    if (row) changeState(row, STATE_CURRENT | STATE_ACTIVE, 0);
}

void addTerminalOption() {
    terminal* t = currentTerminal;
    if (!t) return;
    GUIConfigFile copy = t->config;
    // The editor gets a list under the options' own mask holding the terminal's options; what is
    // saved is copy as the editor leaves it.
    optionList list(copy.options.mask);
    list.merge(copy.options);
    if (!editOwnOptions(*t, list, copy, "")) return;
    saveEditedConfiguration(*t, copy);
    selectParameterRow("");
}

void editTerminalOption() {
    terminal* t = currentTerminal;
    if (!t) return;
    HELEMENT list = parametersList();
    if (!list) {
        FDK_INTERNAL_ERROR();
        return;
    }
    GUIConfigFile copy = t->config;
    // scratch starts as the terminal's own options; after confirmation setOptionsAt writes it back
    // into copy with -1, -1 for screen and entry, as in the editor call.
    optionList scratch(copy.options);
    std::string key = currentRowKey(list);
    if (!editOwnOptions(*t, scratch, copy, key.c_str())) return;
    copy.setOptionsAt(scratch, -1, -1, false);
    saveEditedConfiguration(*t, copy);
    // The edited key is selected again so the same row stays current after the panels are
    // refreshed.
    selectParameterRow(key.c_str());
}

void removeTerminalOption() {
    terminal* t = currentTerminal;
    if (!t) return;
    HELEMENT list = parametersList();
    if (!list) {
        FDK_INTERNAL_ERROR();
        return;
    }
    std::string key = currentRowKey(list);
    // erase fails for a key the terminal does not hold itself, such as one that comes from a
    // template, and then nothing changes. The removal is not saved: the list and text panel are
    // rebuilt and the configuration is only marked modified.
    if (key.empty() || !t->config.options.erase(key.c_str())) return;
    fillParametersList();
    loadTextPanel();
    selectParameterRow("");
    markConfigModified(true);
}
