/*
 * Tracks which settings tab is shown and, when another panel still holds unsaved changes, puts the
 * save question and returns to that panel's tab when the question returns false. It also creates a
 * missing configuration file and builds the HTML of the no-configuration and templates panels. The
 * tab number comes from matching a header's panel attribute against a name table whose order
 * follows the tab constants. That number is kept in mainState together with the second-monitor
 * context. The MAC text written by both the no-config HTML and showNoConfigMac is the current
 * terminal's, so nothing is written when no terminal is current.
 */
#include "terminalTabs.h"

#include <string>

#include "appMessage.h"
#include "mainPage.h"
#include "mainWindowState.h"
#include "programLog.h"
#include "saveFailedBox.h"
#include "screensPanels.h"
#include "sectionState.h"
#include "templatesPanel.h"
#include "terminal.h"
#include "terminalActions.h"
#include "terminalSelection.h"
#include "videoPanel.h"

namespace {

// The panel names by tab number.
const char16_t* const panelNames[] = {u"panel-templates",  u"panel-video",   u"panel-workplace1",
                                      u"panel-workplace2", u"panel-text",    u"panel-dhcp",
                                      u"panel-logs",       u"panel-noConfig"};

// Lengths are compared first; then only A-Z are folded to lower case (by adding 32), so any other
// character, ASCII or not, must match exactly.
bool equalNoCaseAscii(const std::u16string& a, const char16_t* b) {
    size_t n = std::char_traits<char16_t>::length(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The tab of the first panel with unsaved changes, in the order the guard asks about them.
const char* modifiedPanel() {
    const mainWindowState& s = mainState;
    if (s.textModified) return "panel-text";
    if (s.dhcpModified || s.hostModified) return "panel-dhcp";
    if (s.configModified) return "panel-templates";
    if (s.screensModified) return "panel-workplace1";
    if (s.screensModifiedM2) return "panel-workplace2";
    if (videoPanelDiffers()) return "panel-video";
    return nullptr;
}

// Appends nothing when no terminal is current, so the callers' HTML then has empty code elements.
void macText(pageText& out) {
    if (!currentTerminal) return;
    char text[macTextSize];
    appendAscii(out, currentTerminal->mac.macToTextInto(text, false));
}

// These items are shared: addTemplate appears in two menus, newTemplate in three, and the edit and
// copy items in two each.
const menuItemText addTemplate = {u"templates_add", u"Добавить шаблон из списка ", u"add_template2terminal"};
const menuItemText newTemplate = {u"templates_source_new", u"Создать новый шаблон"};
const menuItemText editTemplateItem = {u"templates_source_edit", u"Редактировать шаблон"};
const menuItemText copyTemplate = {u"templates_source_copy", u"Сделать копию шаблона"};

} // namespace

// The panel name goes into the selector unquoted: for example, "panel-dhcp" gives
// div[panel=panel-dhcp].
HELEMENT tabHeader(const char* panel) {
    std::string selector = std::string("div[panel=") + panel + "]";
    return findOnTerminalPage(selector.c_str());
}

// The event is posted to the header's parent rather than sent, so the switch happens after the
// current handler returns. A null header or one without a parent does nothing.
void activateTab(HELEMENT header) {
    HELEMENT strip = nullptr;
    if (header) HTMLayoutGetParentElement(header, &strip);
    if (strip) HTMLayoutPostEvent(strip, ACTIVATE_CHILD, header, 0);
}

void onSettingsTabShown(HELEMENT header) {
    // Cleared before the name is matched, so every tab except the second workplace, including an
    // unknown panel name, leaves the context at 0.
    mainState.monitor2Context = 0;
    std::u16string panel = elementAttribute(header, "panel");
    int tab = -1;
    // The loop stops at the first matching name, and the index is the tab number, because
    // panelNames follows the order of the tab constants.
    for (int i = 0; i < 8 && tab < 0; ++i)
        if (equalNoCaseAscii(panel, panelNames[i])) tab = i;
    if (tab < 0) return;
    mainState.settingsTab = tab;
    if (tab == tabWorkplace2) mainState.monitor2Context = 1;
    if (!currentTerminal) return;
    // Example: the text is modified and the user opens the video tab. modifiedPanel gives
    // "panel-text", its header is found in the same strip, and if the save question returns false
    // the text tab is activated again. A modified panel whose header is the one just shown asks
    // nothing.
    const char* modified = modifiedPanel();
    if (!modified) return;
    HELEMENT strip = nullptr;
    HTMLayoutGetParentElement(header, &strip);
    std::string selector = std::string("div[panel=") + modified + "]";
    HELEMENT item = strip ? findElement(selector.c_str(), strip) : nullptr;
    if (!item || item == header) return;
    // Holds a reference to the header across the save question and the posted activation.
    elementRef keep(item);
    if (!askSaveTerminalChanges()) activateTab(item);
}

void createTerminalConfig() {
    terminal* t = currentTerminal;
    if (!t) return;
    // A file that could not be written leaves the terminal without one: the page stays as it is.
    if (!t->saveConfig()) {
        showSaveFailed(u"config.fdk");
        return;
    }
    showSettingsPanelsOfCurrent();
    updateWorkplacePanels();
    refreshAllPanels();
}

// Fills the two code elements that noConfigPanelHtml writes (mac1 and mac2) as plain text; a
// missing one is skipped.
void showNoConfigMac() {
    if (!currentTerminal) return;
    pageText mac;
    macText(mac);
    for (const char* selector : {"code#mac1", "code#mac2"})
        if (HELEMENT he = findOnTerminalPage(selector))
            HTMLayoutSetElementInnerText16(he, mac.c_str(), UINT(mac.size()));
}

// The MAC goes into the two code elements whose ids showNoConfigMac later fills, and the button
// carries the id create_config.
pageText noConfigPanelHtml() {
    pageText out = u"<div style=\"padding:5em 0;text-align:center; \">"
                   u"На этом компьютере нет конфигурационного файла для терминала с MAC-адресом "
                   u"<code id=\"mac1\">";
    macText(out);
    out += u"</code><br>Возможно, конфигурационный файл хранится на локальном диске терминала.<br>В этом "
           u"случае вы можете редактировать его через web-браузер по HTTP. <br>Или это вообще не терминал "
           u"Norvex.<br><br><button class=\"command addbutton\"  id=\"create_config\">"
           u"Создать пустой индивидуальный конфигурационный файл<br> для терминала с MAC-адресом "
           u"<code id=\"mac2\">";
    macText(out);
    out += u"</code></button></div>";
    return out;
}

// Save and restore start disabled. The context menus follow the panel's div and are found by their
// ids.
pageText templatesPanelHtml() {
    pageText out = u"<div .panels flow:vertical>\n<div  .terminalfill .top >\n<div .left >\n"
                   u"<WIDGET type=\"select\" class=\"select_widget options_list\" "
                   u"id=\"terminals_templates_options\" >\n</WIDGET>\n</div>\n"
                   u"<div .right>\n\n<ul .dstlist .dstlist_ru .tmpltlist id=\"templates_list\" "
                   u"style=\"height:100%%; overflow: auto;\">\n</ul>\n\n</div>\n"
                   u"<ul id=\"thebar\">\n<li default><p class=\"caption\" "
                   u"style=\"foreground-image:url(template.png)\">Шаблоны</p>\n"
                   u"<div .trash id=\"trash\">Тащить сюда, чтобы удалить из списка.</div>\n"
                   u"<div class=\"content sourcetmpltlist\">\n<div .panels>\n"
                   u"<ul class=\"sourcelist sourcetmpltlist templates\" id=\"templates\">\n</ul>\n"
                   u"</div>\n</div>\n</li>\n</ul>\n</div>\n"
                   u"<button class=\"command addbutton\" id=\"add_option\">Добавить новый параметр</button>"
                   u"<button class=\"command savebutton\" disabled id=\"save_config\">Сохранить</button>\n"
                   u"<button class=\"command cancelbutton\" disabled id=\"restore_config\">Восстановить"
                   u"</button>\n</div>\n";
    appendPopupMenu(out, u"<menu .context id=templates_target_context>", u"", {addTemplate});
    appendPopupMenu(out, u"<menu .context id=template_target_context>", u"",
                    {{u"templates_target_show", u"Показать шаблон"},
                     addTemplate,
                     {u"templates_target_delete", u"Удалить шаблон"}});
    appendPopupMenu(
        out, u"<menu id=options_context>", u"",
        {{u"terminals_options_new", u"Добавить новый параметр"},
         {u"terminals_options_edit", u"Редактировать параметр"},
         {u"terminals_options_remove", u"Удалить параметр из конфигурационного файла терминала"}});
    appendPopupMenu(out, u"<menu id=all_template_source_context>", u"",
                    {newTemplate, editTemplateItem, copyTemplate});
    appendPopupMenu(out, u"<menu id=templates_source_context>", u"",
                    {newTemplate,
                     {u"templates_source_add", u"Добавить шаблон в терминал"},
                     editTemplateItem,
                     copyTemplate,
                     {u"templates_source_remove", u"Удалить шаблон"}});
    appendPopupMenu(out, u"<menu id=sourcetmpltlist_context>", u"", {newTemplate});
    return out;
}
