/*
 * Runs the Templates tab of a terminal's page and the template files behind it. It covers the
 * current terminal's template list with version marks, the source list and its add-template menus,
 * and creating, copying, editing and deleting template files. A change to a terminal goes through
 * a copy of its config that setConfig takes, followed by markConfigModified. A template in memory
 * takes an edit only after its file saved. After a template changes, the parameter list, both
 * lists and the terminals list's config images are redrawn. It also picks which settings tabs show
 * for a terminal's config state and version.
 */
#include "templatesPanel.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "appMessage.h"
#include "desktop.h"
#include "fileNameDialog.h"
#include "mainPage.h"
#include "mainWindowState.h"
#include "nativePath.h"
#include "optionsDHCPText.h"
#include "optionsEditor.h"
#include "parametersPanel.h"
#include "programLog.h"
#include "saveFailedBox.h"
#include "screensPanels.h"
#include "sectionState.h"
#include "terminal.h"
#include "terminalActions.h"
#include "terminalRegistry.h"
#include "terminalSelection.h"
#include "terminalTabs.h"
#include "terminalsList.h"
#include "textCompare.h"
#include "textConversions.h"
#include "textPanel.h"
#include "versionSelect.h"

namespace {
constexpr const char* fdkModule = "ui";
} // namespace

namespace {

void appendItem(std::string& out, const strokaA& item) {
    out.append(item.text, item.length);
}

// A template's name in a configuration's name list: names bind to files ignoring ASCII case, so
// every spelling of the deleted template's name goes.
bool namesTemplate(const nameList& names, const char* name) {
    for (uint32_t i = 0; i < names.count; ++i)
        if (names.items[i] && strEqualNoCase(names.items[i]->text, name)) return true;
    return false;
}

// Walks backwards so that erasing an entry does not shift the entries still to be checked. Every
// case spelling of the name goes. resolveTemplates runs once, on the final name list.
void dropTemplateName(GUIConfigFile& config, const char* name) {
    for (uint32_t i = config.templateNames.count; i-- > 0;)
        if (config.templateNames.items[i] && strEqualNoCase(config.templateNames.items[i]->text, name))
            config.templateNames.erase(i);
    config.resolveTemplates();
}

// Compares addresses: only the generalPolicy object itself counts, not a listed template that
// shares its name.
bool isGeneralPolicy(const GUITemplatesFile* file) {
    return file == &generalPolicy;
}

// A new template file from the editor: written, then listed. False when nothing was created.
bool createTemplateFile(GUITemplatesFile& file) {
    // Uses the same editor kind number as editTemplate. storeNewTemplate runs only when the editor
    // returned true.
    return editPolicyFile(file, 2, file.name, false) && storeNewTemplate(file);
}

void showTab(const char* panel, bool shown) {
    setStyle(tabHeader(panel), "display", shown ? u"block" : u"none");
}

// True only when the header exists and its display style reads "none". A missing header or an
// unset style counts as shown.
bool tabHidden(const char* panel) {
    const char16_t* value = nullptr;
    HELEMENT header = tabHeader(panel);
    return header && HTMLayoutGetStyleAttribute(header, "display", &value) == HLDOM_OK && value &&
           std::u16string(value) == u"none";
}

} // namespace

// Each UTF-16 unit goes through narrowLow on its own, so the result has one byte per unit.
std::string narrowAttribute(HELEMENT he, const char* name) {
    std::string out;
    for (char16_t u : elementAttribute(he, name))
        out += narrowLow(u);
    return out;
}

// Nothing is listed when the save fails, and the failure box names the file. On success a new heap
// copy of file is inserted, so the caller's object stays apart from the list.
bool storeNewTemplate(GUITemplatesFile& file) {
    if (!file.save()) {
        showSaveFailed(narrowToWideString(file.name).text);
        return false;
    }
    insertTemplateSorted(new GUITemplatesFile(file));
    fillTemplateSources();
    return true;
}

// Kind 1 asks for a template name, 0 for any other. A name the dialog accepted but isPlainFileName
// rejects is reported as an internal error and treated as a cancel.
bool askNewFileName(bool isTemplate, std::string& name) {
    if (!inputFileNameDialog(isTemplate ? 1 : 0, name)) return false;
    if (isPlainFileName(name)) return true;
    FDK_INTERNAL_ERROR();
    return false;
}

// Accepts 1 to 63 ASCII letters, digits, underscores and hyphens. For example, "my_tmpl-2" passes,
// while "a.b" and an empty name fail.
bool isPlainFileName(const std::string& name) {
    if (name.empty() || name.size() > 63) return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
              c == '-'))
            return false;
    return true;
}

// With a fallback version plugin, the editor takes it as its spec. Without one, the manual editor
// runs with an empty string. Either way the editor's result is returned.
bool editPolicyFile(optionList& list, int kind, const char* name, bool readOnly) {
    strokaW title = narrowToWideString(name);
    if (versionPlugin* spec = fallbackVersionPlugin())
        return options_edit(list, nullptr, nullptr, kind, spec, title.text, -1, -1, false, readOnly);
    return options_editManual(list, nullptr, "", kind, title.text, -1, -1, false, readOnly);
}

// Rebuilds the list from the current terminal's resolved templates and skips null entries. A
// template whose checkVersion fails against the terminal's plugin gets the class error_ver. With
// no current terminal the list is left empty.
void markTemplatesListErrors() {
    HELEMENT list = findOnTerminalPage("ul#templates_list");
    if (!list) {
        FDK_INTERNAL_ERROR();
        return;
    }
    emptyElement(list);
    terminal* t = currentTerminal;
    if (!t) return;
    std::string html;
    strokaA item;
    for (const GUITemplatesFile* file : t->config.templates) {
        if (!file) continue;
        bool fits = file->checkVersion(t->plugin, nullptr);
        templateListItemHtml(*file, item, false, fits ? "" : "error_ver");
        appendItem(html, item);
    }
    setElementHtmlUtf8(list, html);
    HTMLayoutUpdateElement(list, false);
}

// Puts generalPolicy first, then every listed template. Entries that do not fit the built-in
// fallback version are marked error_curr. The same loop builds one menu item per template, with
// the name escaped. The result is written into every add_template2terminal menu found before the
// loop.
void fillTemplateSources() {
    HELEMENT sources = findOnTerminalPage("ul#templates");
    if (!sources) {
        FDK_INTERNAL_ERROR();
        return;
    }
    std::vector<elementRef> menus = findAllOnTerminalPage("menu#add_template2terminal");
    const versionSpec* builtIn = fallbackVersionPlugin();
    std::string items;
    strokaA item;
    bool policyFits = generalPolicy.checkVersion(builtIn, nullptr);
    policyListItemHtml(item, policyFits ? "all_template all_fdk" : "template all_fdk error_curr",
                       "sourcetemplate", "template_l.png", policyFits ? "" : " title_id=\"error_curr\"",
                       generalPolicy.name, generalPolicy.name, generalPolicy);
    appendItem(items, item);
    pageText menuItems;
    for (uint32_t i = 0; i < templatesList.count(); ++i) {
        const GUITemplatesFile* file = templatesList.at(i);
        templateListItemHtml(*file, item, true, file->checkVersion(builtIn, nullptr) ? "" : "error_curr");
        appendItem(items, item);
        menuItems += u"<li id=\"menuTmplt\" file=\"";
        appendEscapedNarrow(menuItems, file->name);
        menuItems += u"\">";
        appendEscapedNarrow(menuItems, file->name);
        menuItems += u"</li>";
    }
    setElementHtmlUtf8(sources, items);
    HTMLayoutUpdateElement(sources, false);
    for (const elementRef& menu : menus)
        setElementHtml(menu.get(), menuItems);
}

// Appends the name to a copy of the config, resolves it, and lets setConfig take the copy. A null
// or empty name, or no current terminal, is an internal error.
void addTemplateToTerminal(const char* name) {
    terminal* t = currentTerminal;
    if (!name || !*name || !t) {
        FDK_INTERNAL_ERROR();
        return;
    }
    GUIConfigFile copy = t->config;
    pushOwned(copy.templateNames, new strokaA(name));
    copy.resolveTemplates();
    t->setConfig(copy);
    markTemplatesListErrors();
    markConfigModified(true);
}

void addTemplateFromMenu(HELEMENT item) {
    if (!currentTerminal) return;
    if (!item) {
        FDK_INTERNAL_ERROR();
        return;
    }
    addTemplateToTerminal(narrowAttribute(item, "file").c_str());
}

void addSourceTemplateToTerminal(HELEMENT anchor) {
    if (!currentTerminal) return;
    HELEMENT source = closestElement(anchor, "li#sourcetemplate");
    if (source) addTemplateToTerminal(narrowAttribute(source, "file").c_str());
}

// The item is deleted only when it has a parent. updateTemplatesList then reads the list back from
// the page, so the config follows what the page shows.
void removeTerminalTemplate(HELEMENT anchor) {
    if (!currentTerminal) return;
    HELEMENT parent = nullptr;
    if (anchor && HTMLayoutGetParentElement(anchor, &parent) == HLDOM_OK && parent)
        HTMLayoutDeleteElement(anchor);
    updateTemplatesList();
}

// Finds the template by the anchor's "file" attribute and does nothing when none matches. A
// cancelled editor or a failed save leaves the template in memory as it was. After a save, every
// view that shows templates is redrawn.
void editTemplate(HELEMENT anchor, bool readOnly) {
    std::string name = narrowAttribute(anchor, "file");
    GUITemplatesFile* file = findTemplateByName(name.c_str());
    if (!file) return;
    // The edit works on a copy: the template in memory takes it only once its file holds it.
    GUITemplatesFile edited(*file);
    if (!editPolicyFile(edited, 2, edited.name, readOnly)) return;
    if (!edited.save()) {
        showSaveFailed(narrowToWideString(edited.name).text);
        return;
    }
    *file = edited;
    markTemplatesListErrors();
    fillParametersList();
    fillTemplateSources();
    terminalsList_refreshAllConfigImages();
}

void newTemplateSource() {
    std::string name;
    if (!askNewFileName(true, name)) return;
    GUITemplatesFile file(name.c_str());
    createTemplateFile(file);
}

// Offers the source's name with "_copy" as the default, so "base" becomes "base_copy". assign
// copies only the optionList part, so the new file keeps the name it was built with.
void copyTemplateSource(HELEMENT anchor) {
    std::string name = narrowAttribute(anchor, "file");
    GUITemplatesFile* source = findTemplateByName(name.c_str());
    if (!source) return;
    std::string copyName = name + "_copy";
    if (!askNewFileName(true, copyName)) return;
    GUITemplatesFile file(copyName.c_str());
    file.optionList::assign(*source);
    createTemplateFile(file);
}

// When terminals use the template, the question names them first. With none, only the final
// question is asked. Returns true only for Yes.
bool confirmDeleteTemplateSource(HELEMENT anchor) {
    std::string name = narrowAttribute(anchor, "file");
    GUITemplatesFile* file = findTemplateByName(name.c_str());
    // The general policy is no template file of the list: it is never deleted.
    if (!file || isGeneralPolicy(file)) return false;
    std::string users = options_terminalsUsingTemplate(name.c_str());
    std::u16string question;
    if (!users.empty()) {
        question = u"Удаление шаблона ";
        question += narrowToWideString(name.c_str()).text;
        question += u" повлияет на параметры следующих терминалов:\n";
        question += narrowToWideString(users.c_str()).text;
    }
    question += u"Вы действительно хотите удалить шаблон?";
    return platform::messageBox(mainWindowHandle, question, u"Внимание", platform::MB_YESNO) ==
           platform::IDYES;
}

// The page item goes first, even when the name turns out empty or names the general policy. Each
// terminal naming the template gets a copy of its config without it. The current terminal is only
// marked modified while something is unsaved; any other terminal is saved to disk at once.
void deleteTemplateSource(HELEMENT anchor) {
    std::string name = narrowAttribute(anchor, "file");
    if (anchor) HTMLayoutDeleteElement(anchor);
    GUITemplatesFile* file = findTemplateByName(name.c_str());
    if (name.empty() || isGeneralPolicy(file)) return;
    terminal* current = currentTerminal;
    for (uint32_t i = 0; i < terminalRegistry.all.count; ++i) {
        terminal* t = terminalRegistry.all.items[i];
        if (!namesTemplate(t->config.templateNames, name.c_str())) continue;
        GUIConfigFile copy = t->config;
        dropTemplateName(copy, name.c_str());
        t->setConfig(copy);
        if (t == current && hasUnsavedChanges())
            markConfigModified(true);
        else if (!saveTerminalFiles(*t))
            FDK_INTERNAL_ERROR();
    }
    // The baseline config loses the name too, and the config section counts as modified.
    if (current && namesTemplate(mainState.baseline.templateNames, name.c_str())) {
        dropTemplateName(mainState.baseline, name.c_str());
        markConfigModified(true);
    }
    strokaW path;
    for (uint32_t i = 0; i < templatesList.count(); ++i)
        if (strEqualNoCase(templatesList.at(i)->name, name.c_str())) {
            path = templatesList.at(i)->path();
            templatesList.eraseAt(i);
            break;
        }
    // A name not in the list still gets a path, from a new GUITemplatesFile of that name, so its
    // file on disk is removed all the same.
    if (path.empty()) path = GUITemplatesFile(name.c_str()).path();
    unlink(toNativePath(path.text).c_str());
    fillParametersList();
    markTemplatesListErrors();
    fillTemplateSources();
    loadTextPanel();
    terminalsList_refreshAllConfigImages();
}

// The anchor is held in an elementRef for the whole call, across the confirmation box and the
// deletion that removes it from the page.
void removeTemplateSource(HELEMENT anchor) {
    elementRef keep(anchor);
    if (confirmDeleteTemplateSource(anchor)) deleteTemplateSource(anchor);
}

// Does nothing with no current terminal or in uiModeTools. While a template row is selected, the
// terminal's version is switched to fallbackVersion and saved, unless it already matches ignoring
// case. Each option whose value matches the plugin's version, or "noversion" without a plugin, is
// made current and checked; no other option is cleared.
void fillVersionSelect() {
    terminal* t = currentTerminal;
    if (!t || mainState.uiMode == uiModeTools) return;
    HELEMENT select = findOnTerminalPage("select#options_version");
    if (!select) {
        FDK_INTERNAL_ERROR();
        return;
    }
    if (mainState.templateRowSelected && !strEqualNoCase(t->version, fallbackVersion)) {
        t->copyVersionName(fallbackVersion);
        t->saveVersion();
    }
    const char* wanted = t->plugin ? t->plugin->version : "noversion";
    UINT count = 0;
    HTMLayoutGetChildrenCount(select, &count);
    for (UINT i = 0; i < count; ++i) {
        HELEMENT option = nullptr;
        HTMLayoutGetNthChild(select, i, &option);
        const char* type = nullptr;
        HTMLayoutGetElementType(option, &type);
        if (!type || std::string(type) != "option") continue;
        if (equalNoCase(elementAttribute(option, "value").c_str(), narrowToWideString(wanted).text))
            changeState(option, STATE_CURRENT | STATE_CHECKED, 0);
    }
}

// Panels are shown for the new version before refreshAllPanels. The list's version column is
// updated only when it is shown and the terminal's entry is found. The text config is tested again
// only while the text tab is open.
void onVersionChanged() {
    terminal* t = currentTerminal;
    if (!t) return;
    versionPlugin* chosen = nullptr;
    options_readVersionChoice(mainWindowHandle, &chosen);
    t->setVersion(chosen);
    showSettingsPanelsOfCurrent();
    HELEMENT entry = nullptr;
    if (currentListSettings.showVersion && terminalsList_findEntry(&entry, t))
        terminalsList_updateVersion(t, entry);
    refreshAllPanels();
    if (mainState.settingsTab == tabText) testTextConfig(false);
}

// A missing version forces mode 2. Mode 0 shows only noConfig and leaves any tab that just hid.
// Mode 1 shows templates, workplace1 and text, shows video only when available, and leaves
// workplace2 alone. Other modes show only text and always activate it. In mode 1, outside the DHCP
// and logs tabs, templates is activated when it was hidden or noConfig was open. For example,
// state 1 with no video while tabVideo is open activates templates.
void showSettingsPanels(int state, bool noVersion, bool videoAvailable) {
    int mode = noVersion ? 2 : state;
    int tab = mainState.settingsTab;
    const char* activate = nullptr;
    if (mode == 0) {
        showTab("panel-noConfig", true);
        for (const char* panel :
             {"panel-templates", "panel-video", "panel-workplace1", "panel-workplace2", "panel-text"})
            showTab(panel, false);
        if (tab == tabTemplates || tab == tabVideo || tab == tabWorkplace1 || tab == tabWorkplace2 ||
            tab == tabText)
            activate = "panel-noConfig";
    } else if (mode == 1) {
        bool templatesWereHidden = tabHidden("panel-templates");
        for (const char* panel : {"panel-templates", "panel-workplace1", "panel-text"})
            showTab(panel, true);
        showTab("panel-video", videoAvailable);
        showTab("panel-noConfig", false);
        if (tab != tabDhcp && tab != tabLogs &&
            (templatesWereHidden || tab == tabNoConfig || (!videoAvailable && tab == tabVideo)))
            activate = "panel-templates";
    } else {
        showTab("panel-text", true);
        for (const char* panel :
             {"panel-templates", "panel-video", "panel-workplace1", "panel-workplace2", "panel-noConfig"})
            showTab(panel, false);
        activate = "panel-text";
    }
    if (activate) activateTab(tabHeader(activate));
}

bool isRaspberryPi(const terminal& t) {
    return t.platform == platformPi2B || t.platform == platformPi64bit;
}

// An empty version string counts as no version. Video counts as available on every platform except
// a Raspberry Pi.
void showSettingsPanelsOfCurrent() {
    if (terminal* t = currentTerminal)
        showSettingsPanels(t->configFileState(), t->version[0] == 0, !isRaspberryPi(*t));
}
