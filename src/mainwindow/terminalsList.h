// The terminals list of the main window: the entries of "widget#terminals_widget" with their row of
// columns and icons, the columns menu, and the operations that build, update, select and mark the
// entries. Every operation does nothing in the tools mode unless it says otherwise. UI thread only.
// An entry's content is written only here: the HTML each row was last given is kept, so that an
// announcement that changes nothing costs one comparison, and a part written alone forgets it.
#pragma once

#include <cstdint>
#include <string>

#include "pageElements.h"

class terminal;

// The days the last-access texts are compared with: today and yesterday, by the local calendar.
struct accessDays {
    int32_t today; // year * 10000 + month * 100 + day
    int32_t yesterday;
};
accessDays currentAccessDays();

// HTML of one entry's parts and of the whole entry as a rebuild writes it.
pageText platformImageHtml(const terminal& t);
pageText configImageHtml(const terminal& t);
// "Сегодня", "Вчера", the short date "dd.mm.yyyy", or empty (pseudo-terminals, an unreadable folder).
pageText terminalAccessTime(const terminal& t, const accessDays& days);
pageText terminalRowHtml(const terminal& t, const accessDays& days);
pageText terminalEntryHtml(const terminal& t, const accessDays& days);
// The columns menu's items (check items, sort select, filter select).
pageText buildListMenu();
std::string buildListMenuUtf8();

// The list widget of the main page, or null.
HELEMENT terminalsWidget();

void terminalsList_rebuild();
void terminalsList_selectCurrent(terminal* t);
void terminalsList_scrollToCurrent();
// Selects the entry as a user would: checked and current, a synthesized selection event, scrolled to.
void terminalsList_selectEntry(HELEMENT widget, HELEMENT entry);
void terminalsList_addTerminal(terminal* t);
void terminalsList_insertEntry(terminal* t);
void terminalsList_updateTerminal(terminal* t);
bool terminalsList_findEntry(HELEMENT* out, terminal* t);
void terminalsList_updatePlatformImage(terminal* t, HELEMENT entry);
void terminalsList_updateConfigImage(terminal* t, HELEMENT entry);
void terminalsList_updateAccessTime(terminal* t, HELEMENT entry);
// The version column's text of the terminal's entry, after its version was chosen.
void terminalsList_updateVersion(terminal* t, HELEMENT entry);
void terminalsList_refreshAllConfigImages();
void terminalsList_setOnlineClass(HELEMENT entry, bool online);
void terminalsList_onlineTick();
void terminalsList_refreshAccessTimes();
// A terminal's entry after its configuration or icons changed: the whole entry when every terminal is
// listed, else its configuration icon and access time; the current terminal's icons.
void refreshTerminalRow(terminal* t);
void refreshCurrentTerminalRow();

// The filter select of the columns menu changed: its current option's value becomes the filter.
bool onFilterChanged(HELEMENT select);
// The columns menu closed: the sort column from its select, then save and rebuild when changed.
void onColumnsMenuClosed(HELEMENT menuOwner);
