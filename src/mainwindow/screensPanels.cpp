/*
 * Builds the markup of each monitor's screens panel and of the second-workplace tab, and keeps a
 * terminal's configuration in step with what the user arranges on that page. updateScreens and
 * updateTemplatesList read the page's lists back into a copy of the current terminal's
 * configuration, restyle and renumber the items, then install the copy with setConfig and mark the
 * page modified. The workplace functions switch monitor 2 between sharing monitor 1's session and
 * holding its own screens, and show or hide tabs, radio buttons and panels to match. They work on
 * currentTerminal and, where a monitor is implied, on mainState.monitor2Context.
 */
#include "screensPanels.h"

#include <string>
#include <vector>

#include "appMessage.h"
#include "desktop.h"
#include "mainPage.h"
#include "mainWindowState.h"
#include "parametersPanel.h"
#include "programLog.h"
#include "screensEditor.h"
#include "sectionState.h"
#include "templatesPanel.h"
#include "terminal.h"
#include "terminalActions.h"
#include "terminalTabs.h"
#include "terminalsList.h"
#include "textNumbers.h"
#include "textPanel.h"
#include "videoPanel.h"

namespace {
constexpr const char* fdkModule = "ui";
} // namespace

namespace {

const char16_t* prefixOf(bool monitor2) {
    return monitor2 ? u"M2_" : u"";
}

const menuItemText addFromList = {u"connectionVsCorrection_add", u"Добавить соединение из списка ",
                                  u"add_connection2screen"};

// Appends the context menu of screen n (1 to 4): creating a screen, adding a connection by hand or
// from the list, the hidden-screen check box with id screen_hiddenN, and removing the screen. The
// number at the end of that id is what toggleHiddenScreen parses back.
void screenMenu(pageText& out, const char16_t* p, int n) {
    pageText number = pageNumber(n);
    // Menus 1 and 2 quote their id; menu 1 has two blanks before its check box's id.
    pageText opening = pageText(u"<menu .context id=") + (n <= 2 ? u"\"" : u"") + p + u"screen_context" +
                       number + (n <= 2 ? u"\"" : u"") + u">";
    pageText hidden =
        pageText(n == 1 ? u"<li><button type=\"checkbox\"  id=" : u"<li><button type=\"checkbox\" id=") + p +
        u"screen_hidden" + number + u">&nbsp;</button>Скрытый экран</li>";
    appendPopupMenu(out, opening, p,
                    {{u"screen_new", u"Создать новый экран"},
                     {u"connectionVsCorrection_new", u"Добавить новое соединение вручную"},
                     addFromList,
                     {nullptr, hidden.c_str()},
                     {u"screen_remove", u"Удалить экран"}});
}

void setShown(HELEMENT he, bool shown) {
    setStyle(he, "display", shown ? u"block" : u"none");
}

// Sets or clears only STATE_CHECKED, leaving the element's other states as they are.
void setChecked(HELEMENT he, bool checked) {
    changeState(he, checked ? STATE_CHECKED : 0, checked ? 0 : STATE_CHECKED);
}

// A null element is ignored; the length is counted up to the terminating zero of text.
void setText(HELEMENT he, const char16_t* text) {
    if (he) HTMLayoutSetElementInnerText16(he, text, UINT(std::char_traits<char16_t>::length(text)));
}

std::u16string numberText(int n) {
    return pageNumber(n);
}

// The page's entry for the child of a screen list: a moved entry keeps what the configuration held at
// its old place, an entry dropped from the source list names its file. False (nothing to take) when the
// child has neither.
bool entryOfChild(HELEMENT child, const terminal& t, bool monitor2, configConnection& out) {
    // A missing attribute counts as 0, which fails the ">= 1" test below and sends the child to
    // the file branch.
    int screen = hasAttribute(child, "screen") ? wideToInt(elementAttribute(child, "screen").c_str()) : 0;
    int place =
        hasAttribute(child, "connection") ? wideToInt(elementAttribute(child, "connection").c_str()) : 0;
    std::u16string file = elementAttribute(child, "file");
    // Both numbers are 1-based; e.g. screen="2" connection="3" reads the third connection of the
    // configuration's second screen. An out-of-range place or an empty slot fails.
    if (screen >= 1 && place >= 1) {
        const configScreen* from = t.config.screenAt(screen - 1, monitor2);
        if (!from || uint32_t(place - 1) >= from->connections.count || !from->connections.items[place - 1])
            return false;
        const configConnection& moved = *from->connections.items[place - 1];
        out.name = moved.name;
        out.file = moved.file;
        out.options.assign(moved.options);
        return true;
    }
    // Each UTF-16 unit of the file attribute goes through narrowLow into the name; the file
    // pointer comes from findConnectionByName, which may find none.
    if (file.empty()) return false;
    std::string name;
    for (char16_t u : file)
        name += narrowLow(u);
    out.name.assignZ(name.c_str());
    out.file = findConnectionByName(name.c_str());
    return true;
}

} // namespace

// The panel holds one screen with an empty list numbered 1, a bar with the trash drop target and
// the source connection list, add/save/restore buttons with save and restore disabled, the entry
// and source context menus, and four screen menus. Every id and class takes the M2_ prefix on
// monitor 2.
pageText screensPanelHtml(bool monitor2) {
    const char16_t* p = prefixOf(monitor2);
    pageText out = u"<div .panels id=\"";
    out += p;
    out += u"panels\" flow:vertical>\n<div class=\"terminalfill\" .top>\n<div class=\"";
    out += p;
    out += u"screens\" id=\"";
    out += p;
    out += u"screens\">\n<div  class=\"";
    out += p;
    out += u"screen\"><ul class=\"";
    out += pageText(p) + u"dstlist " + p + u"dstlist_ru " + p + u"connectionlist " + p +
           u"connections_list1_ru\" id=\"" + p + u"connections_list1\"></ul></div>\n</div>\n";
    out += u"<ul id=\"thebar\">\n<li default><p class=\"caption\" "
           u"style=\"foreground-image:url(connections.png)\">"
           u"Соединения</p>\n<div class=\"";
    out += pageText(p) + u"trash\" id=\"" + p + u"trash\">Тащить сюда, чтобы удалить из списка.</div>\n";
    out += pageText(u"<div class=\"content ") + p + u"sourceconnectionlist\"><div .panels>\n<ul class=\"" +
           p + u"sourcelist " + p + u"sourceconnectionlist " + p + u"connections\" id=\"" + p +
           u"connections\">\n</ul>\n"
           u"</div> <!-- конец div terminalfill-->\n</li>\n</ul>\n</div>\n";
    out +=
        pageText(u"<button class=\"command addbutton\" id=\"") + p +
        u"add_screen\">Добавить новый экран</button>\n<button class=\"command savebutton\" disabled id=\"" +
        p +
        u"save_screens_config\">Сохранить</button>\n<button class=\"command cancelbutton\" disabled id=\"" +
        p + u"restore_screens_config\">Восстановить</button>\n</div>\n";
    appendPopupMenu(out, pageText(u"<menu .context id=") + p + u"connectionVsCorrection_context>", p,
                    {{u"connectionVsCorrection_new", u"Добавить новое соединение вручную"},
                     addFromList,
                     {u"connectionVsCorrection_edit", u"Корректировать параметры"},
                     {u"connectionVsCorrection_delete", u"Удалить соединение из экрана"}});
    appendPopupMenu(
        out, pageText(u"<menu .context id=") + p + u"connections_source_context>", p,
        {{u"connections_source_new", u"Создать новое соединение"},
         {u"connections_source_add", u"Добавить соединение в ...", u"add_source_connection2screen"},
         {u"connections_source_edit", u"Редактировать соединение"},
         {u"connections_source_copy", u"Сделать копию соединения"},
         {u"connections_source_remove", u"Удалить соединение"}});
    appendPopupMenu(out, pageText(u"<menu id=") + p + u"sourceconnectionlist_context>", p,
                    {{u"connections_source_new", u"Создать новое соединение"}});
    for (int n = 1; n <= 4; ++n)
        screenMenu(out, p, n);
    return out;
}

pageText workplace1PanelHtml() {
    return screensPanelHtml(false);
}

// The radio buttons (extend checked in the markup), the second-monitor check box and the apply
// button come first; monitor 2's screens panel and the notice that monitor 1's session stretches
// over follow, their visibility left to updateWorkplacePanels.
pageText workplace2PanelHtml() {
    pageText out =
        u"<div .div_h id=\"div_btns\" style=\"width:max-intrinsic\">"
        u"<div><button type=\"radio\" name=\"workplace_type\" id=\"radio_extend_desktop\" value=\"1\" "
        u"checked>"
        u"Объединить дисплеи</button></div>\n"
        u"<div><button type=\"radio\" name=\"workplace_type\" id=\"radio_second_monitor\" value=\"2\">"
        u"Разделить дисплеи</button></div>\n"
        u"<div><button type=\"checkbox\" id=\"check_second_monitor\">"
        u"Настроить отдельную сессию на втором мониторе для Pi 4</button></div>\n"
        u"<div>&nbsp;&nbsp;</div><div><button class=\"command savebutton\" id=\"apply_type\">"
        u"Применить и сохранить конфигурацию терминала</button></div></div>";
    out += screensPanelHtml(true);
    out += u"<div style=\"height:100%%;width:100%%;font-size:18pt;vertical-align:middle;text-align:center\" "
           u"id=\"div_M2_noscreens\">RDP сессия первого монитора растягивается на второй монитор</div>";
    return out;
}

void updateScreens() {
    bool monitor2 = mainState.monitor2Context != 0;
    const char16_t* p = prefixOf(monitor2);
    HELEMENT area = findOnTerminalPage(monitor2 ? "div#M2_screens" : "div#screens");
    if (!area) {
        FDK_INTERNAL_ERROR();
        return;
    }
    terminal* t = currentTerminal;
    // Without a terminal only the screens are rebuilt; no configuration is touched.
    if (!t) {
        buildScreens(monitor2);
        return;
    }
    elementRef keepArea(area);
    // Each ul in the area is one screen, in page order; lists past screensPerMonitor are ignored.
    std::vector<elementRef> lists = selectAll(area, "ul");
    // Working on a copy keeps the old positions read by entryOfChild coming from the unchanged
    // configuration while new screens are set into the copy.
    GUIConfigFile copy = t->config;
    // Marks go on the page only once the whole page has been read.
    struct mark {
        elementRef child;
        std::u16string cls;
        bool misfit;
        int screen, place;
    };
    std::vector<mark> marks;
    int screenCount = 0;
    for (size_t i = 0; i < lists.size() && i < screensPerMonitor; ++i, ++screenCount) {
        HELEMENT list = lists[i].get();
        configScreen screen;
        UINT children = 0;
        HTMLayoutGetChildrenCount(list, &children);
        for (UINT k = 0; k < children; ++k) {
            HELEMENT child = nullptr;
            HTMLayoutGetNthChild(list, k, &child);
            configConnection entry;
            // A child that yields no entry aborts the whole update: no mark has been applied and
            // setConfig not yet called, so page and configuration stay as they were.
            if (!entryOfChild(child, *t, monitor2, entry)) {
                FDK_INTERNAL_ERROR();
                return;
            }
            // An entry pushOwned refuses gets no mark and keeps its old attributes. The mark's
            // place is the count after the push, so places are 1-based and contiguous among
            // accepted entries.
            if (!pushOwned(screen.connections, new configConnection(entry))) continue;
            bool misfit = false;
            std::u16string cls = connectionItemClass(entry, monitor2, misfit);
            marks.push_back({elementRef(child), cls, misfit, int(i) + 1, int(screen.connections.count)});
        }
        // A screen is hidden when the area holds a div whose class is exactly "screenN
        // hiddenscreen" (prefixed on monitor 2), N being the list's screen attribute.
        std::u16string hiddenClass =
            pageText(p) + u"screen" + elementAttribute(list, "screen") + u" " + p + u"hiddenscreen";
        std::u16string selector = u"div[class='" + hiddenClass + u"']";
        screen.hidden = findElementW(selector.c_str(), area) != nullptr;
        copy.setScreen(int(i), screen, monitor2);
    }
    // Screens the page no longer shows are dropped from the end; e.g. two lists against three
    // configured screens removes the third. Monitor 1 keeps at least one screen, monitor 2 may end
    // with none.
    while (copy.screensOf(monitor2).count > uint32_t(screenCount))
        copy.removeLastScreen(monitor2);
    if (!monitor2 && !copy.screens.count) copy.addScreen(false);
    std::u16string entryId = pageText(p) + u"connectionVsCorrection";
    // Each item gets its position in the new layout, so a later update reads it back from the
    // configuration installed just below.
    for (const mark& m : marks) {
        HELEMENT child = m.child.get();
        HTMLayoutSetAttributeByName(child, "class", m.cls.c_str());
        HTMLayoutSetAttributeByName(child, "titleid", m.misfit ? u"error_ver" : u"");
        HTMLayoutSetAttributeByName(child, "id", entryId.c_str());
        HTMLayoutSetAttributeByName(child, "screen", numberText(m.screen).c_str());
        HTMLayoutSetAttributeByName(child, "connection", numberText(m.place).c_str());
        HTMLayoutUpdateElement(child, false);
    }
    t->setConfig(copy);
    loadTextPanel();
    if (monitor2)
        markScreensM2Modified(true);
    else
        markScreensModified(true);
}

// Rebuilds the template names from the items in page order; items without a file attribute are
// skipped and left unstyled. A template that is not found counts as fitting; one found but failing
// checkVersion against the terminal's plugin is marked error_ver.
void updateTemplatesList() {
    HELEMENT list = findOnTerminalPage("ul#templates_list");
    if (!list) {
        FDK_INTERNAL_ERROR();
        return;
    }
    terminal* t = currentTerminal;
    if (!t) {
        emptyElement(list);
        return;
    }
    GUIConfigFile copy = t->config;
    copy.templateNames.clearItems();
    UINT children = 0;
    HTMLayoutGetChildrenCount(list, &children);
    for (UINT k = 0; k < children; ++k) {
        HELEMENT child = nullptr;
        HTMLayoutGetNthChild(list, k, &child);
        if (!hasAttribute(child, "file")) continue;
        std::string name = narrowAttribute(child, "file");
        pushOwned(copy.templateNames, new strokaA(name.c_str()));
        const GUITemplatesFile* file = findTemplateByName(name.c_str());
        bool misfit = file && !file->checkVersion(t->plugin, nullptr);
        HTMLayoutSetAttributeByName(child, "class", misfit ? u"template error_ver" : u"template");
        HTMLayoutSetAttributeByName(child, "id", u"template");
        HTMLayoutSetAttributeByName(child, "titleid", misfit ? u"error_ver" : u"");
    }
    // Applied to the copy before setConfig; the parameters list, text panel and terminal row are
    // then refreshed from the installed configuration.
    copy.resolveTemplates();
    t->setConfig(copy);
    fillParametersList();
    loadTextPanel();
    refreshTerminalRow(t);
    markConfigModified(true);
}

// The page is read back first, for the monitor in monitor2Context, so the rebuild of both monitors
// starts from the layout the user arranged.
void rebuildScreensDeferred() {
    updateScreens();
    buildScreens(false);
    buildScreens(true);
    loadTextPanel();
}

void toggleHiddenScreen(HELEMENT button) {
    terminal* t = currentTerminal;
    if (!t) return;
    bool monitor2 = mainState.monitor2Context != 0;
    std::u16string id = elementId(button);
    size_t at = id.rfind(u"screen_hidden");
    // The number after "screen_hidden" (13 units) is 1-based; e.g. id "M2_screen_hidden3" gives
    // screen 2. An id without that text gives screen 0.
    int screen = at == std::u16string::npos ? 0 : wideToInt(id.c_str() + at + 13) - 1;
    bool checked = elementState(button) & STATE_CHECKED;
    // Only turning the flag on is checked: a screen with more than one connection cannot be
    // hidden, so the button is unchecked again and the configuration is left alone.
    if (checked && t->config.screenHasSeveralConnections(screen, monitor2)) {
        setChecked(button, false);
        platform::messageBox(mainWindowHandle, u"Скрытый экран может содержать не более 1 соединения",
                             u"Ошибка", platform::MB_OK);
        return;
    }
    t->config.setScreenHidden(screen, checked, monitor2);
    buildScreens(monitor2);
    loadTextPanel();
    if (monitor2)
        markScreensM2Modified(true);
    else
        markScreensModified(true);
}

namespace {

// Does nothing unless a terminal is current and monitor 2's context is active; shows either
// monitor 2's panels or the notice, never both, and marks monitor 2 modified although the
// configuration is not changed here.
void showSecondMonitorScreens(bool shown) {
    if (!currentTerminal || !mainState.monitor2Context) return;
    HELEMENT panels = findOnTerminalPage("div#M2_panels");
    HELEMENT notice = findOnTerminalPage("div#div_M2_noscreens");
    if (!panels || !notice) {
        FDK_INTERNAL_ERROR();
        return;
    }
    setShown(panels, shown);
    setShown(notice, !shown);
    markScreensM2Modified(true);
}

} // namespace

void setExtendDesktop() {
    showSecondMonitorScreens(false);
}

void setSecondMonitor() {
    showSecondMonitorScreens(true);
}

// The extend radio checked means mode 1, otherwise mode 2. The configuration is installed even
// when the save fails; only a successful save clears monitor 2's modified mark. Returns whether it
// saved.
bool applyWorkplaceType() {
    terminal* t = currentTerminal;
    if (!t) return false;
    HELEMENT extend = findOnTerminalPage("button#radio_extend_desktop");
    if (!extend) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    GUIConfigFile copy = t->config;
    setWorkplaceScreens((elementState(extend) & STATE_CHECKED) ? 1 : 2, copy);
    t->setConfig(copy);
    bool saved = saveCurrentConfigChecked();
    buildScreens(false);
    buildScreens(true);
    fillVideoPanel();
    loadTextPanel();
    if (saved) markScreensM2Modified(false);
    return saved;
}

// Mode 2 keeps existing monitor-2 screens and ensures there is at least one; any other mode
// removes every monitor-2 screen.
void setWorkplaceScreens(int mode, GUIConfigFile& config) {
    if (mode == 2) {
        if (!config.screens2.count) config.addScreen(true);
        return;
    }
    while (config.screens2.count)
        config.removeLastScreen(true);
}

void updateWorkplacePanels() {
    terminal* t = currentTerminal;
    if (!t) return;
    HELEMENT tab1 = tabHeader("panel-workplace1");
    HELEMENT tab2 = tabHeader("panel-workplace2");
    HELEMENT notice = findOnTerminalPage("div#div_M2_noscreens");
    if (!tab1 || !tab2 || !notice) {
        FDK_INTERNAL_ERROR();
        return;
    }
    int mode = t->config.workplaceMode();
    bool pi = isRaspberryPi(*t);
    HELEMENT extend = findOnTerminalPage("button#radio_extend_desktop");
    HELEMENT second = findOnTerminalPage("button#radio_second_monitor");
    // The radio buttons always tell the configuration's mode: a save applies what they say, also for
    // a terminal whose page never shows them.
    setChecked(extend, mode != 2);
    setChecked(second, mode == 2);
    // Mode 0 without isRaspberryPi means a single monitor: the second tab is hidden, the user is
    // moved off it if it was active, and the first tab is labelled as plain screens.
    if (mode == 0 && !pi) {
        setShown(tab2, false);
        if (mainState.settingsTab == tabWorkplace2) {
            activateTab(tab1);
            mainState.settingsTab = tabWorkplace1;
        }
        setText(tab1, u"Экраны");
        setShown(notice, false);
        return;
    }
    setShown(tab2, true);
    HELEMENT check = findOnTerminalPage("button#check_second_monitor");
    HELEMENT panels = findOnTerminalPage("div#M2_panels");
    if (!extend || !second || !check || !panels) {
        FDK_INTERNAL_ERROR();
        return;
    }
    setText(tab1, u"Монитор 1");
    setText(tab2, u"Монитор 2");
    // The radios show only when isRaspberryPi is false and the check box only when it is true; the
    // check box mirrors mode 2.
    setShown(extend, !pi);
    setShown(second, !pi);
    setShown(check, pi);
    if (pi) setChecked(check, mode == 2);
    // Monitor 2's panels show only for mode 2; the stretched-session notice shows for any other
    // mode.
    setShown(panels, mode == 2);
    setShown(notice, mode != 2);
}
