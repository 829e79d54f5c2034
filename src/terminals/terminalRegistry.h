// The terminal registry: every known terminal record in the order it became known, and the subset
// the terminals list shows, sorted by the list's sort column and reduced by its filter. Fixed arrays
// inside one global object; UI thread only.
#pragma once

#include <cstdint>

#include "listSettings.h"
#include "nvvector.h"
#include "stroka.h"
#include "terminal.h"

constexpr uint32_t maxTerminals = 1024;

// Up to 1024 records; slots 0 .. count - 1 are non-null. Removal never destroys a record.
using terminalList = nvvector<terminal*, maxTerminals>;

class terminalLists {
  public:
    terminalList all;   // registration order; owns the records
    terminalList shown; // records of `all` that pass the filter, in comparator order
};
extern terminalLists terminalRegistry;

// The settings the registry sorts and filters by.
extern listSettings currentListSettings;

// Appends and shows the record; false (an internal error report, the record stays the caller's) for
// null, a MAC already registered, or a full registry.
bool addTerminalRecord(terminal* record);
// Takes the record out of both lists without destroying it; false when it was not registered.
bool removeTerminalRecord(terminal* record);
terminal* findTerminalByMac(const MAC& mac);
// Six hex pairs joined by ':' in either case; any other text finds nothing.
terminal* findTerminalByMacText(const char16_t* text);

// Inserts the record into `shown` after every record that compares equal to it when the filter takes
// it: its position, or -1.
int showTerminal(terminal* record, const listSettings& settings);
// change 0: the record stays where it was; -1: it left the shown list; 1: it moved and goes after
// `predecessor` (null: first).
struct shownChange {
    int change;
    terminal* predecessor;
};
void repositionShownTerminal(terminal* record, shownChange* out);
void rebuildShownTerminals(const listSettings& settings);
terminal* previousShownTerminal(terminal* record);
terminal* firstShownTerminal();
// Every registered record into the caller's list, by kind and then MAC.
void collectTerminalsSorted(terminalList& out);

// Kind order (real, boot USB, boot CD, boot SD, groups), then the column, then the MAC bytes.
int terminalCompare(const terminal* a, const terminal* b, int column);
int macKindCompare(const MAC& a, const MAC& b);
// Pseudo-terminals always pass.
bool terminalPassesFilter(const terminal* record, const listSettings& settings);

// Removes and destroys every group pseudo-terminal (when the groups change they are loaded anew).
// The current terminal is cleared when it was one of them.
void removeGroupTerminals();
// Destroys every registered record and empties both lists (a fresh program state).
void clearTerminalRegistry();

// A walk over one list: next() then current().
class terminalsIterator {
  public:
    explicit terminalsIterator(terminalList& list) : list(list), position(-1) {}
    bool next();
    terminal* current();

  private:
    terminalList& list;
    int32_t position;
};

// Broken-down UTC time as the list's day marks use it.
struct SYSTEMTIME {
    uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
// Now and exactly 24 hours earlier, taken together.
struct timeDayAgo {
    SYSTEMTIME now;
    SYSTEMTIME dayAgo;
};
struct timeDayAgo timeDayAgo();

// UTF-8 of the whole text, unit by unit (a surrogate gets its own three bytes), without a limit.
strokaA wstringToUtf8(const char16_t* text);
