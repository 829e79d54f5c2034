/*
 * Switches the terminal page to the entry chosen in the terminals list. It also enables, hides and
 * marks the controls to match whether that entry is a real terminal or a template row, and sets a
 * terminal's DHCP ignore state. On selection, unsaved changes are settled first through
 * askSaveTerminalChanges. Then every modified flag is cleared, the baseline is taken from the
 * terminal's configuration, and the panels are refilled. The tabs element's tlgID records which
 * terminal the page shows, and it is written last.
 */
#include "terminalSelection.h"

#include "DHCPIgnoreMACs.h"
#include "boundedText.h"
#include "desktop.h"
#include "logsPanel.h"
#include "mainPage.h"
#include "mainWindowState.h"
#include "networkPanel.h"
#include "pageElements.h"
#include "parametersPanel.h"
#include "programLog.h"
#include "saveFailedBox.h"
#include "screensEditor.h"
#include "screensPanels.h"
#include "sectionState.h"
#include "templatesPanel.h"
#include "terminal.h"
#include "terminalActions.h"
#include "terminalRegistry.h"
#include "terminalTabs.h"
#include "terminalsList.h"
#include "textPanel.h"
#include "videoPanel.h"

namespace {
constexpr const char* fdkModule = "ui";
} // namespace

namespace {

// Controls of the list's menu ("li#...") and of the terminal page.
HELEMENT control(const char* selector) {
    // The first letter picks where to search: "li#..." is looked up in the list menu, while others
    // such as "select#options_version" are looked up on the terminal page.
    return selector[0] == 'l' ? findInListMenu(selector) : findOnTerminalPage(selector);
}

void setEnabled(const char* selector, bool enabled) {
    HELEMENT he = control(selector);
    if (!he) return;
    changeState(he, enabled ? 0 : STATE_DISABLED, enabled ? STATE_DISABLED : 0);
}

void setTabHeaderShown(const char* panel, bool shown) {
    std::string selector = std::string("div[panel=") + panel + "]";
    setStyle(findOnTerminalPage(selector.c_str()), "display", shown ? u"block" : u"none");
}

// The DHCP marks of the list's context menu: `checked` gets "item_checked", the other the empty class.
void markDhcpItems(const char* checked, const char* other) {
    if (HELEMENT he = findInListMenu(checked)) HTMLayoutSetAttributeByName(he, "class", u"item_checked");
    if (HELEMENT he = findInListMenu(other)) HTMLayoutSetAttributeByName(he, "class", u"");
}

void setControlStates(terminal* t) {
    setEnabled("li#webinterface", t->ip != 0);
    const char* const controls[] = {"li#terminal_remove", "li#terminal_hide", "li#terminal_reboot",
                                    "select#options_version", "li#mac_copy"};
    // A template row has no DHCP or logs tabs, and the listed controls are all disabled.
    if (mainState.templateRowSelected) {
        setTabHeaderShown("panel-dhcp", false);
        setTabHeaderShown("panel-logs", false);
        for (const char* c : controls)
            setEnabled(c, false);
        // If one of the tabs that template rows do not show was open, the templates tab is
        // activated by a posted event, which takes effect after this call returns.
        if (mainState.settingsTab == 5 || mainState.settingsTab == 6) {
            HELEMENT header = findOnTerminalPage("div[panel=panel-templates]");
            HELEMENT strip = nullptr;
            if (header) HTMLayoutGetParentElement(header, &strip);
            if (strip) HTMLayoutPostEvent(strip, ACTIVATE_CHILD, header, 0);
        }
        for (const char* item : {"li#DHCPignores", "li#DHCPlistens"}) {
            HELEMENT he = findInListMenu(item);
            if (!he) continue;
            // Each DHCP menu item is disabled, loses its checked state and gets an empty class, so
            // neither item shows a mark.
            changeState(he, STATE_DISABLED, STATE_CHECKED);
            HTMLayoutSetAttributeByName(he, "class", u"");
        }
        return;
    }
    setTabHeaderShown("panel-dhcp", true);
    setTabHeaderShown("panel-logs", true);
    for (const char* c : controls)
        setEnabled(c, true);
    fillTerminalDHCPPanel();
    refreshLogsPanel();
    setEnabled("li#DHCPignores", true);
    setEnabled("li#DHCPlistens", true);
    if (isIgnoredByDHCP(t->mac))
        markDhcpItems("li#DHCPignores", "li#DHCPlistens");
    else
        markDhcpItems("li#DHCPlistens", "li#DHCPignores");
    if (HELEMENT hide = findInListMenu("li#terminal_hide")) {
        // The menu item offers the opposite of the terminal's current hidden state.
        const char16_t* caption = t->hidden ? u"Показать" : u"Скрыть";
        HTMLayoutSetElementInnerText16(hide, caption, UINT(wcsLenBounded(caption, 16)));
    }
}

// Adds or removes the current terminal's MAC in the ignore list: `listed` is whether it should be
// listed. The marks follow only a list that was saved.
void changeIgnoreList(bool ignore) {
    terminal* t = currentTerminal;
    if (!t) return;
    ignoreMacList& list = networkPanelIgnoreList;
    list.load();
    // Example: ignore=true with flag 0 adds the MAC; ignore=true with flag 1 removes it, since
    // under flag 1 a listed MAC is the one that is not ignored.
    bool listed = ignore == (list.flag == 0);
    if (listed)
        list.add(t->mac);
    else if (macIsReal(t->mac))
        list.remove(t->mac);
    if (!list.save()) {
        showSaveFailed(u"ignore_macs");
        return;
    }
    if (ignore)
        markDhcpItems("li#DHCPignores", "li#DHCPlistens");
    else
        markDhcpItems("li#DHCPlistens", "li#DHCPignores");
    fillTerminalDHCPPanel();
}

} // namespace

void onTerminalSelected(HELEMENT widget, bool reload) {
    HELEMENT entry = childWithState(widget, STATE_CURRENT);
    // A selection ends filtering: every entry is shown again and the chosen one is scrolled into
    // view.
    if (mainState.listFilterActive) {
        hideListFilter();
        if (entry) HTMLayoutScrollToView(entry, 0);
    }
    // Events raised while askSaveTerminalChanges has its question open are ignored.
    if (mainState.switching) return;
    HELEMENT tabs = findOnTerminalPage("div#main_tabs");
    if (!entry || !hasAttribute(entry, "tlgID") || !tabs || !hasAttribute(tabs, "tlgID")) {
        FDK_INTERNAL_ERROR();
        return;
    }
    std::u16string selected = elementAttribute(entry, "tlgID");
    // The page already shows this terminal, so only the row's links are enabled again.
    if (selected == elementAttribute(tabs, "tlgID")) {
        setRowLinksEnabled(entry, true);
        return;
    }
    // Keeps the entry referenced while the save question may run and alter the list.
    elementRef keep(entry);
    if (currentTerminal) {
        HELEMENT old = nullptr;
        if (terminalsList_findEntry(&old, currentTerminal)) setRowLinksEnabled(old, false);
    }
    setRowLinksEnabled(entry, true);
    if (hasUnsavedChanges() && currentTerminal && !askSaveTerminalChanges()) {
        // If the user cancels or a save fails, the list goes back to the terminal that is still
        // current.
        terminalsList_selectCurrent(currentTerminal);
        return;
    }
    mainState.templateRowSelected = hasAttribute(entry, "tmplt");
    terminal* t = findTerminalByMacText(selected.c_str());
    if (!t) {
        FDK_INTERNAL_ERROR();
        return;
    }
    currentTerminal = t;
    markConfigModified(false);
    markTextModified(false);
    markDhcpModified(false);
    mainState.hostModified = 0;
    markScreensModified(false);
    markScreensM2Modified(false);
    // A reload reads the configuration from disk before the baseline is taken from it.
    if (reload) t->reloadConfig();
    mainState.baseline = t->config;
    refreshTerminalPanels();
    setControlStates(t);
    HTMLayoutSetAttributeByName(tabs, "tlgID", selected.c_str());
}

void refreshTerminalPanels() {
    terminal* t = currentTerminal;
    if (!t) return;
    // State 1 fills every panel; state 0 shows the no-configuration view; any other state, such as
    // the broken copy, fills only the text panel. The version select is filled in every case.
    int state = t->configFileState();
    showSettingsPanelsOfCurrent();
    if (state == 1) {
        fillVideoPanel();
        updateWorkplacePanels();
        fillParametersList();
        markTemplatesListErrors();
        buildScreens(false);
        buildScreens(true);
        loadTextPanel();
    } else if (state == 0) {
        showNoConfigMac();
    } else {
        loadTextPanel();
    }
    fillVersionSelect();
}

void refreshAllPanels() {
    if (!currentTerminal) return;
    // Unlike refreshTerminalPanels, this does not check the file state, and it also refreshes the
    // terminal's row in the list.
    fillParametersList();
    buildScreens(false);
    buildScreens(true);
    fillVideoPanel();
    markTemplatesListErrors();
    loadTextPanel();
    fillVersionSelect();
    refreshCurrentTerminalRow();
}

void setTerminalDHCPIgnored() {
    changeIgnoreList(true);
}

void setTerminalDHCPListened() {
    changeIgnoreList(false);
}

void copyTerminalMACToClipboard() {
    terminal* t = currentTerminal;
    if (!t) return;
    char text[macTextSize];
    if (!platform::setClipboardText(t->mac.macToTextInto(text, false))) FDK_INTERNAL_ERROR();
}

bool isIgnoredByDHCP(const MAC& mac) {
    // A separate list read from disk, not the network panel's instance.
    ignoreMacList list;
    list.load();
    bool listed = macIsReal(mac) && list.contains(mac);
    if (list.flag == 0) return listed;
    if (list.flag == 1) return !listed;
    // Example: with flag 1, a MAC that is not real counts as unlisted and so as ignored; any flag
    // other than 0 or 1 gives false.
    return false;
}
