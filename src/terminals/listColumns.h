// The columns of the terminals list, one row each: its sort number, its show flag and the name under
// which the flag is stored and checked in the columns menu, its menu text, its sort option, its cell and
// its order. The list's settings, the registry's sort, the list's rows and columns menu and the menu's
// check items all read this table, so a new column is a row here, its flag in listSettings, and the
// code that is really new: its cell, its comparison, its style.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "listSettings.h"

class terminal;
struct accessDays; // terminalsList.h

struct listColumn;
// A column's cell in an entry's row HTML. The cells are the main window's (terminalsList.cpp fills
// them in); this layer knows no HTML.
using listCell = void (*)(std::u16string& out, const listColumn& column, const terminal& t,
                          const accessDays& days);

struct listColumn {
    // The sortColumn value that sorts by it; 0 for a column the list is not sorted by.
    int32_t number;
    uint8_t listSettings::*shown;
    // The name of its stored flag in the user's key, and the id of its check item in the columns menu.
    const char* setting;
    // The place of its flag among the stored flags: the order of the user's key, kept as it always was.
    uint8_t stored;
    const char16_t* menuText;
    // A sortable column's option in the sort select: its id and its caption, which is also what the
    // select shows when the menu closes.
    const char16_t* sortId;
    const char16_t* sortCaption;
    // It names the terminal: its cell is one of the row's first lines, and a row shows at least one
    // such column. The other cells share the row's last line.
    bool names;
    // The order of two records by this column (< 0, 0, > 0); null when the column is not sortable.
    int (*compare)(const terminal* a, const terminal* b);
    // A column of texts sorted as the desktop sorts them: the text its order compares, so that a sort can
    // weigh each text once (its collation key) instead of at every comparison; null for the others.
    const char16_t* (*collatedText)(const terminal* t);
    // Null for a column without a cell (the online mark is the entry's class).
    listCell cell;
};

// The table's rows, in the order of the columns menu, the row and the sort select.
enum listColumnIndex : size_t {
    columnMAC,
    columnIP,
    columnHost,
    columnNote,
    columnLastlogin,
    columnOnline,
    columnTime,
    columnVersion,
    listColumnCount
};
extern listColumn listColumns[listColumnCount];

// The column that sortColumn `number` sorts by, or null.
const listColumn* listColumnBySort(int32_t number);
// The column whose setting is `name` (a check item's id), or null.
const listColumn* listColumnBySetting(std::u16string_view name);
