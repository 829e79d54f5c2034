/*
 * Builds and edits the screens of the current terminal's configuration, for the first monitor or,
 * when mainState.monitor2Context is set, the second, whose page elements carry the "M2_" prefix.
 * buildScreens renders up to four screens and their placed connections with 1-based screen and
 * connection attributes, which the element helpers read back to find what a click or drop refers
 * to. Changes work on a copy of the configuration that the terminal takes with setConfig: option
 * edits are saved at once, added screens or connections only mark the screens modified. The
 * connection files themselves are listed, created, copied, edited and deleted here too.
 */
#include "screensEditor.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "appMessage.h"
#include "desktop.h"
#include "elementEvents.h"
#include "mainPage.h"
#include "mainWindowState.h"
#include "nativePath.h"
#include "optionsEditor.h"
#include "programLog.h"
#include "saveFailedBox.h"
#include "screensPanels.h"
#include "sectionState.h"
#include "templatesPanel.h"
#include "terminal.h"
#include "terminalActions.h"
#include "terminalRegistry.h"
#include "terminalSelection.h"
#include "terminalsList.h"
#include "textCompare.h"
#include "textConversions.h"
#include "textNumbers.h"
#include "textPanel.h"

namespace {
constexpr const char* fdkModule = "ui";
} // namespace

namespace {

// Ids and classes of the second monitor's elements carry this prefix; the first monitor's carry
// none.
const char* prefixOf(bool monitor2) {
    return monitor2 ? "M2_" : "";
}

bool editingMonitor2() {
    return mainState.monitor2Context != 0;
}

int attributeNumber(HELEMENT he, const char* name) {
    return wideToInt(elementAttribute(he, name).c_str());
}

std::string number(int n) {
    return std::to_string(n);
}

// `<div class="PscreenN[ Phiddenscreen]"><ul ... screen="N" id="Pconnections_listN"> ITEMS</ul></div>`
void screenHtml(std::string& out, const std::string& items, int n, bool hidden, bool monitor2) {
    // The screen attribute is 1-based, and so is the number ending the list's id;
    // canDropConnection reads either back and subtracts one. Only dstlist_ru goes without the
    // monitor prefix.
    std::string p = prefixOf(monitor2), N = number(n);
    out += "<div class=\"" + p + "screen" + N + (hidden ? " " + p + "hiddenscreen" : "") + "\"><ul class=\"" +
           p + "dstlist dstlist_ru " + p + "connectionlist " + p + "connections_list" + N +
           "_ru\" screen=\"" + N + "\" id=\"" + p + "connections_list" + N + "\"> " + items + "</ul></div>";
}

// Stands for screen 1 with no entries, shown when there is no terminal or the monitor has no
// screens, so the page still has a first list to drop onto.
std::string placeholderHtml(bool monitor2) {
    std::string p = prefixOf(monitor2);
    return "<div  class=\"" + p + "screen1\"><ul class=\"" + p + "dstlist dstlist_ru " + p +
           "connectionlist " + p + "connections_list1_ru\" screen=\"1\" id=\"" + p +
           "connections_list1\"></ul></div>";
}

void appendUtf8Units(std::string& out, const strokaW& text) {
    // Converts exactly text.length units, not up to a terminator.
    out += pageUtf8(std::u16string(text.text, text.length));
}

// The options editor on a connection entry's correcting parameters; the editor writes them into
// the copy at the entry's place.
bool editEntryOptions(terminal& t, optionList& list, GUIConfigFile& copy, const char16_t* title, int screen,
                      int entry, bool monitor2) {
    // Kind 3 is a placed connection's correcting parameters; screen and entry tell the editor
    // where in copy to write them. Without a version plugin the manual editor opens with no
    // initial name.
    if (t.plugin)
        return options_edit(list, &copy, nullptr, 3, t.plugin, title, screen, entry, monitor2, false);
    return options_editManual(list, &copy, "", 3, title, screen, entry, monitor2, false);
}

// Written at once; a save that did not reach the disk leaves the screens marked as unsaved.
void saveEditedConfiguration(terminal& t, const GUIConfigFile& copy) {
    t.setConfig(copy);
    if (!saveTerminalConfig()) markCurrentScreensModified();
    refreshAllPanels();
}

// Every entry naming the connection (ASCII case ignored) loses its name and file; its correcting
// parameters stay. True when one did.
bool dropConnectionName(GUIConfigFile& config, const char* name, const GUIConnectionsFile* file) {
    // Both monitors are walked whatever is being edited. An entry matches on its name, ASCII case
    // ignored, or, when file is not null, on pointing at that file, so an entry whose name differs
    // still lets go of the file.
    bool changed = false;
    for (bool monitor2 : {true, false}) {
        screenList& screens = config.screensOf(monitor2);
        for (uint32_t i = 0; i < screens.count; ++i) {
            if (!screens.items[i]) continue;
            connectionList& entries = screens.items[i]->connections;
            for (uint32_t j = 0; j < entries.count; ++j) {
                configConnection* entry = entries.items[j];
                if (!entry || !(strEqualNoCase(entry->name.text, name) || (file && entry->file == file)))
                    continue;
                entry->name.clear();
                entry->file = nullptr;
                changed = true;
            }
        }
    }
    return changed;
}

// A new connection file from the editor: written, then listed.
void createConnectionFile(GUIConnectionsFile& file) {
    // The editor works on the file itself, kind 3; on cancel nothing is written. A failed save
    // shows its box and leaves the file out of the list. What is listed is a heap copy of file,
    // and both monitors' source lists are refilled since either may show it.
    if (!editPolicyFile(file, 3, file.name, false)) return;
    if (!file.save()) {
        showSaveFailed(narrowToWideString(file.name).text);
        return;
    }
    insertConnectionSorted(new GUIConnectionsFile(file));
    fillConnectionSources(false);
    fillConnectionSources(true);
}

} // namespace

// ---- Elements and places

bool canDropConnection(HELEMENT element, int& screen) {
    // The 0-based screen index comes from one of three places: the element's own screen attribute,
    // a screen block whose class starts with screen or M2_screen, or the nearest placed entry. For
    // a block, its first child's id must start with the list prefix; e.g. M2_connections_list3 on
    // the second monitor gives 3 - 1 = 2. Only 0 to 3 count as a drop target.
    if (!currentTerminal || !element) return false;
    bool monitor2 = editingMonitor2();
    std::string p = prefixOf(monitor2);
    int index = -1;
    std::u16string cls = elementAttribute(element, "class");
    auto startsWith = [&](const char* prefix) {
        std::string narrow;
        // Only as many leading class characters as the prefix has are lowered and compared, so
        // class "screen2 hiddenscreen" matches "screen" and a class shorter than the prefix never
        // does.
        for (size_t i = 0; i < cls.size() && i < strlen(prefix); ++i)
            narrow += narrowLow(cls[i]);
        return strEqualNoCase(narrow.c_str(), prefix);
    };
    if (hasAttribute(element, "screen")) {
        index = attributeNumber(element, "screen") - 1;
    } else if (startsWith("screen") || startsWith("M2_screen")) {
        HELEMENT first = nullptr;
        HTMLayoutGetNthChild(element, 0, &first);
        std::u16string id = elementId(first);
        std::u16string listPrefix = narrowToWideString((p + "connections_list").c_str()).text;
        // Relies on screenHtml putting the ul first inside each screen block.
        if (id.compare(0, listPrefix.size(), listPrefix) != 0) {
            FDK_INTERNAL_ERROR();
            return false;
        }
        index = wideToInt(id.c_str() + listPrefix.size()) - 1;
    } else {
        std::string selector = "li#" + p + "connectionVsCorrection";
        HELEMENT entry = closestElement(element, selector.c_str());
        if (!entry) return false;
        index = attributeNumber(entry, "screen") - 1;
    }
    screen = index;
    return index >= 0 && index <= 3;
}

bool connectionFileOfElement(HELEMENT element, std::u16string& name) {
    if (!currentTerminal) return false;
    // Only source items of the monitor being edited count; an item without a file attribute gives
    // false.
    HELEMENT item = closestElement(element, editingMonitor2() ? "li#M2_connection" : "li#connection");
    if (!item) return false;
    name = elementAttribute(item, "file");
    return !name.empty();
}

bool connectionIndexOfElement(HELEMENT element, int& screen, int& entry) {
    if (!currentTerminal) return false;
    screen = entry = -1;
    // Both attributes are written 1-based by screenConnectionsHtml; a missing one or a value below
    // 1 is an internal error. Upper bounds are not checked here; editConnectionCorrection checks
    // them against the configuration.
    if (!hasAttribute(element, "screen") || !hasAttribute(element, "connection")) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    screen = attributeNumber(element, "screen") - 1;
    entry = attributeNumber(element, "connection") - 1;
    if (screen < 0 || entry < 0) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    return true;
}

// ---- Rendering

std::u16string connectionItemClass(const configConnection& entry, bool monitor2, bool& misfit) {
    // Without a current terminal the version check runs with no spec. The file-fit flag and the
    // offending parameters it gathers are not used; only the overall result marks the entry.
    const versionSpec* spec = currentTerminal ? currentTerminal->plugin : nullptr;
    bool fileFits = true;
    parameterTriple offenders(sectionConnection);
    misfit = !entry.checkVersion(spec, fileFits, offenders);
    // The entry's own autostart_delay wins over its file's; the timer class is added only when the
    // value found is not empty.
    const optionRecord* delay = entry.options.find("autostart_delay");
    if (!delay && entry.file) delay = entry.file->find("autostart_delay");
    std::u16string cls = monitor2 ? u"M2_connectionVsCorrection" : u"connectionVsCorrection";
    if (misfit) cls += u" error_ver";
    if (delay && !delay->value.empty()) cls += u" timer";
    return cls;
}

std::string connectionItemHtml(const configConnection& entry, const std::string& attributes, bool monitor2) {
    bool misfit = false;
    std::string cls = pageUtf8(connectionItemClass(entry, monitor2, misfit));
    std::string extra = attributes + (misfit ? " titleid=\"error_ver\"" : "");
    std::string label;
    appendUtf8Units(label, entry.displayName());
    // The item lists the file's options with the entry's correcting ones merged over them; the
    // icon shows a fix when the entry holds options of its own.
    optionList shown(sectionConnection);
    if (entry.file) shown.merge(*entry.file);
    shown.merge(entry.options);
    strokaA item;
    policyListItemHtml(item, cls.c_str(), monitor2 ? "M2_connectionVsCorrection" : "connectionVsCorrection",
                       entry.options.size() ? "connection_fix.png" : "connection.png", extra.c_str(),
                       entry.name.text, label.c_str(), shown);
    return std::string(item.text, item.length);
}

std::string screenConnectionsHtml(const configScreen& screen, int screenIndex, bool monitor2) {
    std::string out;
    for (uint32_t j = 0; j < screen.connections.count; ++j) {
        const configConnection* entry = screen.connections.items[j];
        // A screen whose only entry has no file, no options and no name is shown with no items;
        // addScreen creates exactly such an entry.
        if (!entry || (j == 0 && screen.connections.count == 1 && !entry->file && !entry->options.size() &&
                       entry->name.empty()))
            continue;
        // E.g. the first entry of the second screen gets screen = "2" connection = "1", which
        // connectionIndexOfElement turns back into 1 and 0.
        std::string attributes =
            "screen = \"" + number(screenIndex + 1) + "\" connection = \"" + number(int(j) + 1) + "\" ";
        out += connectionItemHtml(*entry, attributes, monitor2);
    }
    return out;
}

void buildScreens(bool monitor2) {
    std::string p = prefixOf(monitor2);
    HELEMENT area = findOnTerminalPage(monitor2 ? "div#M2_screens" : "div#screens");
    if (!area) {
        FDK_INTERNAL_ERROR();
        return;
    }
    emptyElement(area);
    terminal* t = currentTerminal;
    std::string html;
    int count = 0;
    if (!t) {
        html = placeholderHtml(monitor2);
    } else {
        const screenList& screens = t->config.screensOf(monitor2);
        count = int(screens.count);
        std::vector<HELEMENT> toggles;
        // Every screen's hide toggle is found before anything is rendered; a missing one stops the
        // rebuild with the area already emptied.
        for (int n = 1; n <= count; ++n) {
            std::string selector = "button#" + p + "screen_hidden" + number(n);
            HELEMENT toggle = findOnTerminalPage(selector.c_str());
            if (!toggle) {
                FDK_INTERNAL_ERROR();
                return;
            }
            toggles.push_back(toggle);
        }
        for (int i = 0; i < count; ++i) {
            bool hidden = screens.items[i]->hidden;
            // A hidden screen's toggle is checked, a shown one's unchecked.
            changeState(toggles[size_t(i)], hidden ? STATE_CHECKED : 0, hidden ? 0 : STATE_CHECKED);
        }
        if (!count) html = placeholderHtml(monitor2);
        std::string rows = "<div class=\"" + p + "screens\" id=\"" + p + "screens\">";
        for (int i = 0; i < count; ++i) {
            // Four screens are laid out as two rows of two inside a full-height block: the first
            // row opens before screen 1, the second replaces it before screen 3, and both close
            // after screen 4. Other counts are placed one after another.
            if (count == 4 && i == 0) html += "<div height=\"100%\">" + rows;
            if (count == 4 && i == 2) html += "</div>" + rows;
            const configScreen& screen = *screens.items[i];
            screenHtml(html, screenConnectionsHtml(screen, i, monitor2), i + 1, screen.hidden, monitor2);
            if (count == 4 && i == 3) html += "</div></div>";
        }
    }
    if (!html.empty()) setElementHtmlUtf8(area, html);
    // The area is updated even when nothing was put in it.
    HTMLayoutUpdateElement(area, false);
    std::string menuSelector = "menu#" + p + "add_source_connection2screen";
    HELEMENT menu = findOnTerminalPage(menuSelector.c_str());
    if (!menu) {
        FDK_INTERNAL_ERROR();
        return;
    }
    std::string items;
    // One menu item per screen, its screen attribute 1-based for addConnectionToScreenFromMenu;
    // with no terminal or no screens the menu ends empty.
    for (int n = 1; n <= count; ++n)
        items += "<li id=\"" + p + "menuScreen\" screen=\"" + number(n) + "\" >Экран " + number(n) + "</li>";
    setElementHtmlUtf8(menu, items);
}

// ---- Screens and placed connections

void addScreen() {
    terminal* t = currentTerminal;
    if (!t) return;
    bool monitor2 = editingMonitor2();
    GUIConfigFile copy = t->config;
    uint32_t count = copy.screensOf(monitor2).count;
    if (count >= screensPerMonitor) {
        platform::messageBox(mainWindowHandle, u"Добавить более 4 экранов невозможно.", u"Внимание",
                             platform::MB_OK);
        return;
    }
    // The first monitor always keeps a screen, so none there is an internal error; a second
    // monitor with none gets a screen from addScreen before the new one is set.
    if (!count) {
        if (!monitor2) {
            FDK_INTERNAL_ERROR();
            return;
        }
        copy.addScreen(true);
    }
    // The new screen holds one empty entry, which screenConnectionsHtml hides, and goes at index
    // count, just past the last screen.
    configScreen fresh;
    pushOwned(fresh.connections, new configConnection);
    copy.setScreen(int(copy.screensOf(monitor2).count), fresh, monitor2);
    // Not saved: the terminal takes the copy and the screens are only marked modified.
    t->setConfig(copy);
    buildScreens(monitor2);
    loadTextPanel();
    markCurrentScreensModified();
}

void removeScreen(HELEMENT anchor) {
    terminal* t = currentTerminal;
    if (!t) return;
    bool monitor2 = editingMonitor2();
    const GUIConfigFile& config = t->config;
    // Refused when the first monitor is down to one empty screen or the second has none.
    if ((!monitor2 && config.screens.count == 1 && config.isScreenEmpty(0, false)) ||
        (monitor2 && !config.screens2.count)) {
        platform::messageBox(mainWindowHandle, u"Экранов больше нет.", u"Внимание", platform::MB_OK);
        return;
    }
    // The element leaves the page before updateScreens runs; the area is then rebuilt from the
    // configuration.
    if (anchor) HTMLayoutDeleteElement(anchor);
    updateScreens();
    buildScreens(monitor2);
}

void addConnectionToScreen(const char* name, int screen) {
    terminal* t = currentTerminal;
    // screen is 0-based and at most 3; an index past the monitor's screens makes a new empty
    // screen there.
    if (!name || !*name || screen < 0 || screen > 3 || !t) {
        FDK_INTERNAL_ERROR();
        return;
    }
    bool monitor2 = editingMonitor2();
    GUIConfigFile copy = t->config;
    bool exists = uint32_t(screen) < copy.screensOf(monitor2).count;
    configScreen target = exists ? *copy.screenAt(screen, monitor2) : configScreen();
    // An empty screen's placeholder entries go, so the connection becomes its only entry.
    if (exists && copy.isScreenEmpty(screen, monitor2)) target.connections.clearItems();
    // A hidden screen holds at most one connection, so one that already has an entry refuses
    // another.
    if (target.connections.count && target.hidden) {
        platform::messageBox(mainWindowHandle, u"Скрытый экран может содержать не более 1 соединения",
                             u"Ошибка", platform::MB_OK);
        return;
    }
    pushOwned(target.connections, new configConnection(narrowToWideString(name).text));
    copy.setScreen(screen, target, monitor2);
    copy.resolveConnections(monitor2);
    t->setConfig(copy);
    buildScreens(monitor2);
    markCurrentScreensModified();
}

void addConnectionFromMenu(HELEMENT item) {
    if (!currentTerminal) return;
    if (!item) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // The item's file attribute, written by fillConnectionSources, names the connection; the
    // screen comes from rightClickScreen.
    addConnectionToScreen(narrowAttribute(item, "file").c_str(), rightClickScreen);
}

void addConnectionToScreenFromMenu(HELEMENT item) {
    if (!currentTerminal || !hasAttribute(item, "screen")) return;
    std::string name;
    // The right-clicked connection's name is narrowed unit by unit with narrowLow; the item's
    // screen attribute is 1-based.
    for (char16_t u : rightClickConnection)
        name += narrowLow(u);
    addConnectionToScreen(name.c_str(), attributeNumber(item, "screen") - 1);
}

void addConnectionCorrection(HELEMENT anchor) {
    terminal* t = currentTerminal;
    int screen = -1;
    if (!t || !canDropConnection(anchor, screen)) return;
    bool monitor2 = editingMonitor2();
    GUIConfigFile copy = t->config;
    // A second monitor with no screens gets one first, so a drop on its placeholder has a screen 0
    // to land on.
    if (monitor2 && !copy.screens2.count) copy.addScreen(true);
    if (uint32_t(screen) >= copy.screensOf(monitor2).count) {
        FDK_INTERNAL_ERROR();
        return;
    }
    configScreen target = *copy.screenAt(screen, monitor2);
    int entry = 0;
    // On an empty screen the correction goes into entry 0, created when the screen has no entries;
    // otherwise a new entry is appended at index count.
    if (copy.isScreenEmpty(screen, monitor2)) {
        if (!target.connections.count) {
            pushOwned(target.connections, new configConnection);
            copy.setScreen(screen, target, monitor2);
        }
    } else {
        entry = int(target.connections.count);
        if (entry == 1 && target.hidden) {
            platform::messageBox(mainWindowHandle, u"Скрытый экран может содержать не более 1 соединения",
                                 u"Ошибка", platform::MB_OK);
            return;
        }
        pushOwned(target.connections, new configConnection);
        copy.setScreen(screen, target, monitor2);
    }
    optionList list(sectionConnection);
    // The editor writes into copy at (screen, entry); cancelling leaves the terminal untouched
    // since only the copy changed. A confirmed edit is saved at once.
    if (!editEntryOptions(*t, list, copy, u"Новые", screen, entry, monitor2)) return;
    saveEditedConfiguration(*t, copy);
}

void editConnectionCorrection(HELEMENT anchor) {
    terminal* t = currentTerminal;
    int screen = -1, entry = -1;
    if (!t || !connectionIndexOfElement(anchor, screen, entry)) return;
    bool monitor2 = editingMonitor2();
    GUIConfigFile copy = t->config;
    configScreen* target = copy.screenAt(screen, monitor2);
    // The indexes come from page attributes, so they are checked against the copy before use.
    if (!target || uint32_t(entry) >= target->connections.count || !target->connections.items[entry]) {
        FDK_INTERNAL_ERROR();
        return;
    }
    const configConnection& placed = *target->connections.items[entry];
    // The editor starts from the entry's own correcting parameters and is titled with its display
    // name.
    optionList list(placed.options);
    strokaW title = placed.displayName();
    if (!editEntryOptions(*t, list, copy, title.text, screen, entry, monitor2)) return;
    saveEditedConfiguration(*t, copy);
}

void removeConnectionCorrection(HELEMENT anchor) {
    if (!currentTerminal) return;
    // Same order as removeScreen: the element leaves the page before updateScreens.
    if (anchor) HTMLayoutDeleteElement(anchor);
    updateScreens();
}

// ---- Connection files

void fillConnectionSources(bool monitor2) {
    std::string p = prefixOf(monitor2);
    // Every matching list and menu on the terminal page is filled, not only the first.
    std::vector<elementRef> lists = findAllOnTerminalPage(("ul#" + p + "connections").c_str());
    std::vector<elementRef> menus = findAllOnTerminalPage(("menu#" + p + "add_connection2screen").c_str());
    const versionSpec* builtIn = fallbackVersionPlugin();
    std::string items;
    pageText menuItems;
    strokaA item;
    for (uint32_t i = 0; i < connectionsList.count(); ++i) {
        const GUIConnectionsFile* file = connectionsList.at(i);
        // Files are checked against the fallback plugin, not the current terminal's; a misfit is
        // marked error_curr.
        connectionListItemHtml(*file, item, file->checkVersion(builtIn, nullptr) ? "" : "error_curr",
                               monitor2);
        items.append(item.text, item.length);
        // Menu items carry the file name for addConnectionFromMenu and the display name as text,
        // both escaped.
        menuItems += u"<li id=\"";
        appendAscii(menuItems, p.c_str());
        menuItems += u"menuConn\" file=\"";
        appendEscapedNarrow(menuItems, file->name);
        menuItems += u"\">";
        strokaW display = file->displayName();
        appendEscaped(menuItems, display.text);
        menuItems += u"</li>";
    }
    for (const elementRef& list : lists) {
        setElementHtmlUtf8(list.get(), items);
        HTMLayoutUpdateElement(list.get(), false);
    }
    for (const elementRef& menu : menus)
        setElementHtml(menu.get(), menuItems);
}

void newConnectionSource() {
    std::string name;
    // false asks for a connection file name rather than a template's; cancel creates nothing.
    if (!askNewFileName(false, name)) return;
    GUIConnectionsFile file(name.c_str());
    createConnectionFile(file);
}

void copyConnectionSource(HELEMENT anchor) {
    std::string name = narrowAttribute(anchor, "file");
    GUIConnectionsFile* source = findConnectionByName(name.c_str());
    if (!source) return;
    // The proposed name is the source's plus _copy, e.g. office becomes office_copy, and may be
    // changed in the dialog.
    std::string copyName = name + "_copy";
    if (!askNewFileName(false, copyName)) return;
    GUIConnectionsFile file(copyName.c_str());
    // Only the option list is assigned, so the copy keeps its new name.
    file.optionList::assign(*source);
    createConnectionFile(file);
}

void editConnectionSource(HELEMENT anchor) {
    std::string name = narrowAttribute(anchor, "file");
    GUIConnectionsFile* file = findConnectionByName(name.c_str());
    if (!file) return;
    // The edit works on a copy: the file in memory takes it only once its file on disk holds it.
    GUIConnectionsFile edited(*file);
    if (!editPolicyFile(edited, 3, edited.name, false)) return;
    if (!edited.save()) {
        showSaveFailed(narrowToWideString(edited.name).text);
        return;
    }
    *file = edited;
    // Both monitors' screens, both source lists and every terminal's config image are rebuilt,
    // since placed entries show the file's values.
    buildScreens(false);
    buildScreens(true);
    fillConnectionSources(false);
    fillConnectionSources(true);
    terminalsList_refreshAllConfigImages();
}

bool confirmDeleteConnectionSource(HELEMENT anchor) {
    std::string name = narrowAttribute(anchor, "file");
    // An unknown name asks nothing and answers false.
    if (!findConnectionByName(name.c_str())) return false;
    std::string users = options_terminalsUsingConnection(name.c_str());
    std::u16string question;
    // With users, the question lists them as options_terminalsUsingConnection gives them, one per
    // line, before asking; only Yes returns true.
    if (!users.empty()) {
        question = u"Удаление соединения ";
        question += narrowToWideString(name.c_str()).text;
        question += u" повлияет на параметры следующих терминалов:\n";
        question += narrowToWideString(users.c_str()).text;
    }
    question += u"Вы действительно хотите удалить соединение?";
    return platform::messageBox(mainWindowHandle, question, u"Внимание", platform::MB_YESNO) ==
           platform::IDYES;
}

void deleteConnectionSource(HELEMENT anchor) {
    // The name is read before the element is deleted, and the file pointer found before the file
    // leaves the list, so entries can still be matched on it.
    std::string name = narrowAttribute(anchor, "file");
    if (anchor) HTMLayoutDeleteElement(anchor);
    if (name.empty()) return;
    const GUIConnectionsFile* file = findConnectionByName(name.c_str());
    terminal* current = currentTerminal;
    for (uint32_t i = 0; i < terminalRegistry.all.count; ++i) {
        terminal* t = terminalRegistry.all.items[i];
        GUIConfigFile copy = t->config;
        if (!dropConnectionName(copy, name.c_str(), file)) continue;
        t->setConfig(copy);
        // The current terminal, when it has unsaved changes, is only marked modified; every other
        // changed terminal is saved at once.
        if (t == current && hasUnsavedChanges())
            markCurrentScreensModified();
        else if (!saveTerminalFiles(*t))
            FDK_INTERNAL_ERROR();
    }
    // Both monitors: an entry left on either would point at the file about to be freed.
    if (current && dropConnectionName(mainState.baseline, name.c_str(), file)) markCurrentScreensModified();
    strokaW path;
    // The path comes from the listed file before it is erased; a name no longer listed falls back
    // to the path a new file of that name would have. The file on disk is then unlinked either
    // way.
    for (uint32_t i = 0; i < connectionsList.count(); ++i)
        if (strEqualNoCase(connectionsList.at(i)->name, name.c_str())) {
            path = connectionsList.at(i)->path();
            connectionsList.eraseAt(i);
            break;
        }
    if (path.empty()) path = GUIConnectionsFile(name.c_str()).path();
    unlink(toNativePath(path.text).c_str());
    buildScreens(true);
    buildScreens(false);
    fillConnectionSources(false);
    fillConnectionSources(true);
    terminalsList_refreshAllConfigImages();
}

void removeConnectionSource(HELEMENT anchor) {
    elementRef keep(anchor);
    // Deletes only after a Yes; keep holds an elementRef to anchor across the question and the
    // deletion.
    if (confirmDeleteConnectionSource(anchor)) deleteConnectionSource(anchor);
}
