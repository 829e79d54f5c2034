/*
 * Routes the main window's element events to the program's actions. onElementEvent takes each
 * event group and casts its parameters: mouse, key and behavior events go to their handlers, and
 * scroll events go to the log view. Button and menu clicks are looked up by element id in tables,
 * and the first row that matches runs. Drops are mostly answered by posting messages to the main
 * window rather than acting at once. Matching depends on mainState.monitor2Context, which adds an
 * "M2_" prefix to the ids, and on state shared between events: the deferred deletion, the
 * right-click target and the drag flag.
 */
#include "elementEvents.h"
#include "logView.h"
#include "logWindow.h"

#include <cstring>

#include "appMessage.h"
#include "desktop.h"
#include "dexlinkSessions.h"
#include "listColumns.h"
#include "logsPanel.h"
#include "mainPage.h"
#include "mainWindowState.h"
#include "networkPanel.h"
#include "parametersPanel.h"
#include "screensEditor.h"
#include "screensPanels.h"
#include "sectionState.h"
#include "templatesPanel.h"
#include "terminal.h"
#include "terminalActions.h"
#include "terminalCommands.h"
#include "terminalRegistry.h"
#include "terminalSelection.h"
#include "terminalTabs.h"
#include "terminalsList.h"
#include "textPanel.h"
#include "usbWizard.h"
#include "utilitiesEvents.h"
#include "videoPanel.h"
#include "wakeOnLan.h"

// Set to the dragged element just before a deferred deletion message is posted, so the element is
// still named after the drop event has returned.
elementRef deferredDeletion;
// Both are refreshed by onMouseEvent whenever the button state is the right (PROP) button: the
// screen canDropConnection gives for the target, or -1. rightClickConnection is filled by
// connectionFileOfElement only when no screen was found, and stays empty if that lookup fails.
int rightClickScreen = -1;
std::u16string rightClickConnection;

namespace {

constexpr UINT VK_RETURN = 13;

// Set on DRAG_ENTER and cleared on DRAG_LEAVE. A drag released while it is false is not handled as
// a drop.
bool dropTarget = false;

// An action of the click and menu tables; `anchor` is the element a menu belongs to.
using action = void (*)(HELEMENT element, HELEMENT anchor);

// One row of the click and menu tables. With monitorContext set, the id is compared through
// idMatchesContext: "add_screen" matches "M2_add_screen" while the second monitor context is on,
// and plain "add_screen" otherwise. Without it, the comparison is exact.
struct idAction {
    const char16_t* id;
    bool monitorContext; // compared with idMatchesContext
    action run;
};

// Does nothing when no terminal is current. The table rows pass 0 for reboot, 1 for shutdown and 2
// for update.
void withCurrentTerminal(int command) {
    if (terminal* t = currentTerminal) sendTerminalCommand(t->ip, command);
}

// The utility id is stored in mainState before openUtilityFromButton is called.
void openUtility(int id) {
    mainState.utilityID = id;
    openUtilityFromButton();
}

// A column check button of the list's menu: its state goes into its column's show flag.
void columnCheck(HELEMENT button, const listColumn& column) {
    // 1 when the button is checked, 0 when not. The menu is then rebuilt from the new settings.
    currentListSettings.setShown(column.shown, (elementState(button) & STATE_CHECKED) ? 1 : 0);
    buildColumnsMenu();
}

// Keeps the two radio buttons in div#div_btns in step with the check: when it is checked, they
// change one way and setSecondMonitor runs; when it is cleared, they change the other way and
// setExtendDesktop runs. Without the box, both lookups give null.
void checkSecondMonitor(HELEMENT button, HELEMENT) {
    HELEMENT box = closestElement(button, "div#div_btns");
    HELEMENT second = box ? findElement("button#radio_second_monitor", box) : nullptr;
    HELEMENT extend = box ? findElement("button#radio_extend_desktop", box) : nullptr;
    if (elementState(button) & STATE_CHECKED) {
        changeState(second, STATE_CHECKED, 0);
        changeState(extend, 0, STATE_CHECKED);
        setSecondMonitor();
    } else {
        changeState(second, 0, STATE_CHECKED);
        changeState(extend, STATE_CHECKED, 0);
        setExtendDesktop();
    }
}

// Searched first by onButtonClick, in order. An id listed twice runs only its first row.
const idAction buttonActions[] = {
    {u"terminals", false,
     [](HELEMENT, HELEMENT) {
         mainState.uiMode = uiModeTerminals;
         buildMainPageBody();
     }},
    {u"tools", false,
     [](HELEMENT, HELEMENT) {
         // A cancelled leave keeps the current mode and the page as they are.
         if (leavingTerminalCancelled()) return;
         mainState.uiMode = uiModeTools;
         buildMainPageBody();
     }},
    {u"BOOT_USB", false, [](HELEMENT, HELEMENT) { USBwizardDialog(false); }},
    {u"BOOT_pi", false, [](HELEMENT, HELEMENT) { USBwizardDialog(true); }},
    {u"terminals_dhcp_new", false, [](HELEMENT, HELEMENT) { addTerminalDHCPOption(); }},
    {u"terminals_dhcp_edit", false, [](HELEMENT, HELEMENT) { editTerminalDHCPOption(); }},
    {u"dhcp_default", false, [](HELEMENT, HELEMENT) { editDefaultDHCPOptions(); }},
    {u"terminals_dhcp_remove", false, [](HELEMENT, HELEMENT) { removeTerminalDHCPOption(); }},
    {u"add_terminal", false, [](HELEMENT, HELEMENT) { addTerminal(); }},
    {u"find_terminal", false, [](HELEMENT, HELEMENT) { findTerminal(); }},
    {u"delete_filter", false, [](HELEMENT, HELEMENT) { showListFilter(false); }},
    {u"copyto_terminal", false, [](HELEMENT, HELEMENT) { copyConfigToTerminals(); }},
    {u"hide_terminal", false, [](HELEMENT, HELEMENT) { toggleTerminalHidden(); }},
    {u"remove_terminal", false, [](HELEMENT, HELEMENT) { removeTerminal(); }},
    {u"save_config", false, [](HELEMENT, HELEMENT) { saveTerminalConfig(); }},
    {u"restore_config", false, [](HELEMENT, HELEMENT) { restoreTerminalConfig(); }},
    {u"save_screens_config", true, [](HELEMENT, HELEMENT) { saveTerminalConfig(); }},
    {u"restore_screens_config", true, [](HELEMENT, HELEMENT) { restoreTerminalConfig(); }},
    {u"create_config", true, [](HELEMENT, HELEMENT) { createTerminalConfig(); }},
    {u"add_screen", true, [](HELEMENT, HELEMENT) { addScreen(); }},
    {u"terminals_logStart", false, [](HELEMENT, HELEMENT) { startTerminalLog(); }},
    {u"terminals_logSave", false, [](HELEMENT, HELEMENT) { logview_saveCurrentLog(); }},
    {u"terminals_logEnd", false, [](HELEMENT, HELEMENT) { logview_scrollToEnd(); }},
    {u"terminals_logClear", false, [](HELEMENT, HELEMENT) { logview_clearCurrentLog(); }},
    {u"reboot_terminal", false, [](HELEMENT, HELEMENT) { withCurrentTerminal(0); }},
    {u"shutdown_terminal", false, [](HELEMENT, HELEMENT) { withCurrentTerminal(1); }},
    {u"update_terminal", false, [](HELEMENT, HELEMENT) { withCurrentTerminal(2); }},
    {u"test_textconfig", false, [](HELEMENT, HELEMENT) { testTextConfig(true); }},
    {u"save_textconfig", false, [](HELEMENT, HELEMENT) { saveTextConfig(); }},
    {u"restore_textconfig", false, [](HELEMENT, HELEMENT) { restoreTextConfig(); }},
    {u"WOL", false, [](HELEMENT, HELEMENT) { wakeTerminal(); }},
};

// After the screen_hidden prefixes, in the table's order.
const idAction laterButtonActions[] = {
    {u"dhcp_interfaces", false, [](HELEMENT, HELEMENT) { openUtility(7); }},
    {u"dhcp_ranges", false, [](HELEMENT, HELEMENT) { openUtility(8); }},
    {u"boot_default", false, [](HELEMENT, HELEMENT) { openUtility(16); }},
    {u"terminals_dhcp_unignore", false, [](HELEMENT, HELEMENT) { setTerminalDHCPListened(); }},
    {u"terminals_dhcp_save", false, [](HELEMENT, HELEMENT) { saveTerminalDHCP(); }},
    {u"terminals_dhcp_restore", false, [](HELEMENT, HELEMENT) { restoreTerminalDHCP(); }},
    {u"dhcp_ip", false, [](HELEMENT, HELEMENT) { changeTerminalIP(); }},
    {u"serverTime", false,
     [](HELEMENT button, HELEMENT) {
         // Saved with the next save of the list settings, not on its own.
         currentListSettings.serverTime = (elementState(button) & STATE_CHECKED) ? 1 : 0;
         logview_invalidate();
     }},
    {u"radio_extend_desktop", false, [](HELEMENT, HELEMENT) { setExtendDesktop(); }},
    {u"radio_second_monitor", false, [](HELEMENT, HELEMENT) { setSecondMonitor(); }},
    {u"check_second_monitor", false, checkSecondMonitor},
    {u"apply_type", false, [](HELEMENT, HELEMENT) { saveTerminalConfig(); }},
    {u"add_option", false, [](HELEMENT, HELEMENT) { addTerminalOption(); }},
};

// Searched by onMenuItemClick, where `anchor` is the element the menu was opened for. Some ids
// also appear in the button tables, but each table is searched on its own.
const idAction menuActions[] = {
    {u"terminals_options_new", false, [](HELEMENT, HELEMENT) { addTerminalOption(); }},
    {u"terminals_options_remove", false, [](HELEMENT, HELEMENT) { removeTerminalOption(); }},
    {u"terminals_options_edit", false, [](HELEMENT, HELEMENT) { editTerminalOption(); }},
    {u"terminal_new", false, [](HELEMENT, HELEMENT) { addTerminal(); }},
    {u"terminal_copyto", false, [](HELEMENT, HELEMENT) { copyConfigToTerminals(); }},
    {u"terminal_hide", false, [](HELEMENT, HELEMENT) { toggleTerminalHidden(); }},
    {u"webinterface", false, [](HELEMENT, HELEMENT) { openTerminalWebInterface(); }},
    {u"terminal_reboot", false, [](HELEMENT, HELEMENT) { withCurrentTerminal(0); }},
    {u"terminal_dexlink", false,
     [](HELEMENT, HELEMENT) {
         // The viewer is detached before a new session is started for the same terminal.
         if (terminal* t = currentTerminal) {
             detachDexlinkViewer(*t);
             startDexlinkSession(*t);
         }
     }},
    {u"terminal_find", false, [](HELEMENT, HELEMENT) { findTerminal(); }},
    {u"terminal_remove", false, [](HELEMENT, HELEMENT) { removeTerminal(); }},
    {u"templates_source_edit", false, [](HELEMENT, HELEMENT anchor) { editTemplate(anchor, false); }},
    {u"templates_source_copy", false, [](HELEMENT, HELEMENT anchor) { copyTemplateSource(anchor); }},
    {u"connections_source_edit", true, [](HELEMENT, HELEMENT anchor) { editConnectionSource(anchor); }},
    {u"connections_source_copy", true, [](HELEMENT, HELEMENT anchor) { copyConnectionSource(anchor); }},
    {u"connectionVsCorrection_edit", true,
     [](HELEMENT, HELEMENT anchor) { editConnectionCorrection(anchor); }},
    {u"templates_target_show", false, [](HELEMENT, HELEMENT anchor) { editTemplate(anchor, true); }},
    {u"screen_new", true, [](HELEMENT, HELEMENT) { addScreen(); }},
    {u"templates_target_delete", true, [](HELEMENT, HELEMENT anchor) { removeTerminalTemplate(anchor); }},
    {u"connectionVsCorrection_delete", true,
     [](HELEMENT, HELEMENT anchor) { removeConnectionCorrection(anchor); }},
    {u"templates_source_remove", false, [](HELEMENT, HELEMENT anchor) { removeTemplateSource(anchor); }},
    {u"connections_source_remove", true, [](HELEMENT, HELEMENT anchor) { removeConnectionSource(anchor); }},
    {u"screen_remove", true, [](HELEMENT, HELEMENT anchor) { removeScreen(anchor); }},
    {u"connectionVsCorrection_new", true, [](HELEMENT, HELEMENT anchor) { addConnectionCorrection(anchor); }},
    {u"templates_source_new", false, [](HELEMENT, HELEMENT) { newTemplateSource(); }},
    {u"connections_source_new", true, [](HELEMENT, HELEMENT) { newConnectionSource(); }},
    {u"terminals_dhcp_new", false, [](HELEMENT, HELEMENT) { addTerminalDHCPOption(); }},
    {u"terminals_dhcp_edit", false, [](HELEMENT, HELEMENT) { editTerminalDHCPOption(); }},
    {u"terminals_dhcp_remove", false, [](HELEMENT, HELEMENT) { removeTerminalDHCPOption(); }},
    // The menu's own item carries the file or screen it names.
    {u"menuTmplt", true, [](HELEMENT item, HELEMENT) { addTemplateFromMenu(item); }},
    {u"menuConn", true, [](HELEMENT item, HELEMENT) { addConnectionFromMenu(item); }},
    {u"menuScreen", true, [](HELEMENT item, HELEMENT) { addConnectionToScreenFromMenu(item); }},
    {u"templates_source_add", false, [](HELEMENT, HELEMENT anchor) { addSourceTemplateToTerminal(anchor); }},
    {u"mac_copy", false, [](HELEMENT, HELEMENT) { copyTerminalMACToClipboard(); }},
    {u"DHCPignores", false, [](HELEMENT, HELEMENT) { setTerminalDHCPIgnored(); }},
    {u"DHCPlistens", false, [](HELEMENT, HELEMENT) { setTerminalDHCPListened(); }},
};

// Runs the first row whose id matches and reports true; rows after it are never tried.
// idMatchesContext gives 0 on equality, hence the comparison with 0.
template <size_t N>
bool runFirstMatch(const idAction (&table)[N], const std::u16string& id, HELEMENT element, HELEMENT anchor) {
    for (const idAction& a : table) {
        bool match = a.monitorContext ? idMatchesContext(id, a.id) == 0 : id == a.id;
        if (!match) continue;
        a.run(element, anchor);
        return true;
    }
    return false;
}

// Folds ASCII A-Z only, by adding 32; every other character is compared as it is. "Screen_Hidden3"
// starts with "screen_hidden", and an empty prefix always matches.
bool startsWithNoCase(const std::u16string& text, const char16_t* prefix) {
    size_t n = std::char_traits<char16_t>::length(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char16_t a = text[i], b = prefix[i];
        if (a >= u'A' && a <= u'Z') a = char16_t(a + 32);
        if (b >= u'A' && b <= u'Z') b = char16_t(b + 32);
        if (a != b) return false;
    }
    return true;
}

// The element is, or lies inside, the element the selector names.
bool isOrInside(HELEMENT he, const char* selector) {
    return closestElement(he, selector) != nullptr;
}

// ("li", "connection") gives "li#connection", or "li#M2_connection" in the second monitor context.
std::string contextSelector(const char* tag, const char* id) {
    return std::string(tag) + "#" + (mainState.monitor2Context ? "M2_" : "") + id;
}

void post(UINT message) {
    platform::postMessage(mainWindowHandle, message, 0, 0);
}

// The screen of the current monitor a drop lands on, or -1.
int dropScreen(HELEMENT target) {
    terminal* t = currentTerminal;
    if (!t || !hasAttribute(target, "screen")) return -1;
    std::u16string text = elementAttribute(target, "screen");
    int n = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') break;
        n = n * 10 + (c - u'0');
    }
    int screen = n - 1;
    int count = int(t->config.screensOf(mainState.monitor2Context).count);
    return screen < count ? screen : -1;
}

// A placed connection may not go onto a hidden screen that already holds one.
void placeConnection(int screen) {
    terminal* t = currentTerminal;
    bool m2 = mainState.monitor2Context;
    if (t && screen >= 0 && t->config.isScreenHidden(screen, m2) && !t->config.isScreenEmpty(screen, m2)) {
        platform::messageBox(mainWindowHandle, u"Скрытый экран может содержать не более 1 соединения",
                             u"Ошибка", platform::MB_OK);
        post(screensRebuildCurrentMonitor);
        return;
    }
    post(screensChanged);
}

// Chooses by the dragged element's id. A source template dropped outside the trash becomes a
// template by rewriting its class and id. A dragged connection is renamed to the entry id before
// the trash test, so it is renamed even when dropped on the trash. A deletion from the trash asks
// for confirmation and then goes through deferredDeletion and a posted message.
void onDrop(MOUSE_PARAMS* p) {
    HELEMENT dragged = p->dragging;
    HELEMENT target = p->target;
    if (!dragged) return;
    std::u16string id = elementId(dragged);
    int screen = dropScreen(target);
    // The trash follows the monitor context, like the other ids.
    bool onTrash = isOrInside(target, mainState.monitor2Context ? "div#M2_trash" : "div#trash");
    if (id == u"template") {
        if (onTrash) post(templatesListChanged);
    } else if (id == u"sourcetemplate") {
        if (!onTrash) {
            HTMLayoutSetAttributeByName(dragged, "class", u"template");
            HTMLayoutSetAttributeByName(dragged, "id", u"template");
            post(templatesListChanged);
        } else if (confirmDeleteTemplateSource(dragged)) {
            deferredDeletion.set(dragged);
            post(deleteTemplateSourceDeferred);
        }
    } else if (idMatchesContext(id, u"connection") == 0) {
        std::u16string entryId = connectionEntryId();
        HTMLayoutSetAttributeByName(dragged, "class", entryId.c_str());
        HTMLayoutSetAttributeByName(dragged, "id", entryId.c_str());
        if (onTrash) {
            if (confirmDeleteConnectionSource(dragged)) {
                deferredDeletion.set(dragged);
                post(deleteConnectionSourceDeferred);
            }
        } else {
            placeConnection(screen);
        }
    } else if (idMatchesContext(id, u"connectionVsCorrection") == 0) {
        placeConnection(screen);
    } else {
        // Any of the four list ids, with the context prefix, posts one screensRebuild; the loop
        // stops at the first match.
        for (const char16_t* list :
             {u"connections_list1", u"connections_list2", u"connections_list3", u"connections_list4"})
            if (idMatchesContext(id, list) == 0) {
                post(screensRebuild);
                break;
            }
    }
}

// Checked in order: the options widget, the DHCP widget, template items, then placed connections.
// A template is opened for editing from ul#templates and shown from ul#templates_list; one outside
// both does nothing, and the handler still returns.
void onDoubleClick(HELEMENT target) {
    std::u16string id = elementId(target);
    if (id == u"terminals_templates_options" || isOrInside(target, "widget#terminals_templates_options")) {
        editTerminalOption();
        return;
    }
    if (id == u"terminals_DHCP" || isOrInside(target, "widget#terminals_DHCP")) {
        editTerminalDHCPOption();
        return;
    }
    HELEMENT tmpl = nullptr;
    if (id == u"template" || id == u"sourcetemplate")
        tmpl = target;
    else if (!(tmpl = closestElement(target, "li#template")))
        tmpl = closestElement(target, "li#sourcetemplate");
    if (tmpl) {
        if (isOrInside(tmpl, "ul#templates"))
            editTemplate(tmpl, false);
        else if (isOrInside(tmpl, "ul#templates_list"))
            editTemplate(tmpl, true);
        return;
    }
    std::string connection = contextSelector("li", "connection");
    std::string entry = contextSelector("li", "connectionVsCorrection");
    HELEMENT placed = closestElement(target, connection.c_str());
    if (!placed) placed = closestElement(target, entry.c_str());
    // The target itself counts only when no enclosing connection or entry was found and its own id
    // names one.
    if (!placed &&
        (idMatchesContext(id, u"connection") == 0 || idMatchesContext(id, u"connectionVsCorrection") == 0))
        placed = target;
    if (!placed) return;
    std::string files = contextSelector("ul", "connections");
    // Inside the connections list it is a connection file, so its source is edited; anywhere else
    // it is a placed entry, so its correction is edited.
    if (isOrInside(placed, files.c_str()))
        editConnectionSource(placed);
    else
        editConnectionCorrection(placed);
}

// Stores the width of div#col_table, right minus left of its location, as
// mainState.terminalsWidth. Gives false when there is no frameset or column, leaving the event
// unhandled.
bool onSplitterReleased(HELEMENT target) {
    HELEMENT frameset = closestElement(target, "frameset");
    HELEMENT column = frameset ? findElement("div#col_table", frameset) : nullptr;
    if (!column) return false;
    engine::rect box;
    HTMLayoutGetElementLocation(column, &box, 0);
    mainState.terminalsWidth = box.right - box.left;
    return true;
}

} // namespace

// Returns std::u16string::compare, so 0 means equal. In the second monitor context a plain id
// without "M2_" never matches.
int idMatchesContext(const std::u16string& id, const char16_t* name) {
    std::u16string expected = mainState.monitor2Context ? u"M2_" : u"";
    expected += name;
    return id.compare(expected);
}

std::u16string connectionEntryId() {
    return std::u16string(mainState.monitor2Context ? u"M2_" : u"") + u"connectionVsCorrection";
}

// Tried in order: the first table, the screen_hidden prefixes in either context, the list column
// settings, then the later table. An id that starts with screen_hidden never reaches the later
// table. An empty id is never matched.
bool onButtonClick(HELEMENT button) {
    std::u16string id = elementId(button);
    if (id.empty()) return false;
    if (runFirstMatch(buttonActions, id, button, nullptr)) return true;
    if (startsWithNoCase(id, u"screen_hidden") || startsWithNoCase(id, u"M2_screen_hidden")) {
        toggleHiddenScreen(button);
        return true;
    }
    if (const listColumn* column = listColumnBySetting(id)) {
        columnCheck(button, *column);
        return true;
    }
    return runFirstMatch(laterButtonActions, id, button, nullptr);
}

bool onMenuItemClick(HELEMENT item, HELEMENT anchor) {
    std::u16string id = elementId(item);
    if (id.empty()) return false;
    return runFirstMatch(menuActions, id, item, anchor);
}

// Only KEY_DOWN in the bubbling phase gets through: the first test drops other key commands, and
// the second drops the sinking phase.
bool onKeyEvent(KEY_PARAMS* p) {
    if ((p->cmd & ~(SINKING | HANDLED)) != KEY_DOWN || (p->cmd & SINKING)) return false;
    // Tools mode sees the key before the HANDLED test, so it sees keys a control already used.
    if (mainState.uiMode == uiModeTools) utilities_onKey(p);
    // A key the focused control used itself (Ctrl+Z undoing typing in a field) is its alone.
    if (p->cmd & HANDLED) return false;
    HELEMENT target = p->target;
    // Return is consumed whatever the target, even where neither list acts on it.
    if (p->key_code == VK_RETURN) {
        std::u16string id = elementId(target);
        if (id == u"terminals_templates_options" || isOrInside(target, "widget#terminals_templates_options"))
            editTerminalOption();
        if (id == u"terminals_DHCP" || isOrInside(target, "widget#terminals_DHCP")) editTerminalDHCPOption();
        return true;
    }
    // alt_state must equal CONTROL_KEY_PRESSED exactly, so Ctrl+Shift+Z or Ctrl+Alt+S do not
    // match.
    if (p->alt_state == CONTROL_KEY_PRESSED && p->key_code == 'Z') {
        restoreTerminalConfig();
        return true;
    }
    if (p->alt_state == CONTROL_KEY_PRESSED && p->key_code == 'S') {
        saveTerminalConfig();
        return true;
    }
    return false;
}

// HANDLED is removed from the command before the tests below.
bool onMouseEvent(MOUSE_PARAMS* p) {
    UINT cmd = p->cmd & ~HANDLED;
    // The wheel is taken once the elements had it: the log view pages on its sinking phase.
    if (cmd == MOUSE_WHEEL) return true;
    if (cmd & SINKING) return false;
    // Tested for every mouse command whose button state is the right button, not just a press.
    if (p->button_state == PROP_MOUSE_BUTTON) {
        int screen = -1;
        rightClickScreen = canDropConnection(p->target, screen) ? screen : -1;
        rightClickConnection.clear();
        if (rightClickScreen == -1 && !connectionFileOfElement(p->target, rightClickConnection))
            rightClickConnection.clear();
    }
    switch (cmd) {
    case MOUSE_DCLICK:
        onDoubleClick(p->target);
        return true;
    case MOUSE_UP:
        if (!p->target) return false;
        if (elementId(p->target) == u"splitter") return onSplitterReleased(p->target);
        // A button release on any other target is consumed.
        return true;
    case DRAG_ENTER:
        dropTarget = true;
        return false;
    case DRAG_LEAVE:
        dropTarget = false;
        return false;
    // A release while dragging is a drop, handled only when the drag entered a target first. It
    // still returns false.
    case MOUSE_UP | DRAGGING:
        if (dropTarget) onDrop(p);
        return false;
    }
    return false;
}

bool onRowDoubleClick(HELEMENT rows) {
    std::u16string id = elementId(rows);
    if (id == u"terminals_templates_options") {
        editTerminalOption();
        return true;
    }
    if (id == u"terminals_DHCP") {
        editTerminalDHCPOption();
        return true;
    }
    return false;
}

// Returns false so other handlers still see the expansion.
bool onTabExpanded(HELEMENT header) {
    if (hasAttribute(header, "panel")) onSettingsTabShown(header);
    return false;
}

bool onPopupReady(HELEMENT owner) {
    // The result of leavingTerminalCancelled is not used here, and the popup goes on opening.
    if (elementId(owner) == u"menu_terminals") leavingTerminalCancelled();
    return false;
}

bool onPopupDismissed(HELEMENT owner) {
    std::u16string id = elementId(owner);
    if (id == u"options_version") {
        onVersionChanged();
        return true;
    }
    // Closing the boot type popup marks the DHCP section as changed and enables its save and
    // restore buttons.
    if (id == u"boot_type") {
        mainState.dhcpModified = 1;
        setSectionDirty(true, "terminals_dhcp_save", "terminals_dhcp_restore");
        return true;
    }
    if (id == u"menu_terminals") {
        onColumnsMenuClosed(owner);
        return true;
    }
    // The filter popup's result is passed on as this handler's result.
    if (id == u"filter_terminals") return onFilterChanged(owner);
    return false;
}

// True for every non-empty id, including ids that none of the branches act on.
bool onEditValueChanged(HELEMENT source) {
    std::u16string id = elementId(source);
    if (id.empty()) return false;
    if (id == u"textConfig") {
        markTextModified(true);
    } else if (id == u"terminal_comment" || id == u"remote_control") {
        markDhcpModified(true);
    } else if (id == u"terminal_host") {
        mainState.hostModified = 1;
        markDhcpModified(true);
    } else if (id == u"input_filter") {
        applyListFilter();
    }
    return true;
}

// Tools mode sees each bubbling event first, and on settings tab 1 the video panel may consume it
// before the switch.
bool onBehaviorEvent(BEHAVIOR_EVENT_PARAMS* p) {
    if (p->cmd & SINKING) return false;
    if (mainState.uiMode == uiModeTools) utilities_onEvent(p);
    if (mainState.settingsTab == 1 && handleVideoPanelEvent(p)) return true;
    switch (p->cmd & ~HANDLED) {
    case BUTTON_CLICK:
        return onButtonClick(p->he);
    case EDIT_VALUE_CHANGED:
        return onEditValueChanged(p->he);
    case SELECT_SELECTION_CHANGED: {
        HELEMENT widget = closestElement(p->he, "widget");
        std::u16string id = elementId(widget);
        if (mainState.uiMode == uiModeTools && id == u"utility_widget") {
            onUtilitySelected(p->heTarget);
            return false;
        }
        if (mainState.uiMode == uiModeTerminals && id == u"terminals_widget") {
            // The second argument is false only when the selection was made by a key click.
            onTerminalSelected(widget, p->reason != BY_KEY_CLICK);
            return true;
        }
        return false;
    }
    case POPUP_READY:
        return onPopupReady(p->he);
    case POPUP_DISMISSED:
        return onPopupDismissed(p->he);
    case MENU_ITEM_CLICK:
        return onMenuItemClick(p->heTarget, p->he);
    case HYPERLINK_CLICK:
        // Hyperlink clicks are consumed, so they open nothing.
        return true;
    case TABLE_ROW_DBL_CLICK:
        return onRowDoubleClick(p->he);
    case ELEMENT_EXPANDED:
        return onTabExpanded(p->he);
    }
    return false;
}

// Entry point for the window's element events. Each group's parameters are cast to their type, and
// groups not listed are left unhandled. Sinking scroll events are ignored; bubbling ones go to
// logview_command.
bool onElementEvent(void*, HELEMENT, UINT evtg, void* prms) {
    switch (evtg) {
    case HANDLE_MOUSE:
        return onMouseEvent(static_cast<MOUSE_PARAMS*>(prms));
    case HANDLE_KEY:
        return onKeyEvent(static_cast<KEY_PARAMS*>(prms));
    case HANDLE_SCROLL: {
        auto* p = static_cast<SCROLL_PARAMS*>(prms);
        if (p->cmd & SINKING) return false;
        return logview_command(p);
    }
    case HANDLE_BEHAVIOR_EVENT:
        return onBehaviorEvent(static_cast<BEHAVIOR_EVENT_PARAMS*>(prms));
    }
    return false;
}
