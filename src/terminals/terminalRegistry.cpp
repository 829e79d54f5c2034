/*
 * Keeps the registry's two lists in step: `all` holds every record in registration order, and
 * `shown` holds the records that pass the filter, kept sorted. Adding a record appends it to
 * `all`, then binary-inserts it into `shown`. A record whose sort key changed is taken out of
 * `shown` and inserted again, and the caller learns where it went. A full rebuild works out each
 * record's collation key once and then runs a stable sort. Every order compares by kind rank, then
 * the column, then the MAC bytes, with `currentListSettings` as the settings that `shown` is
 * currently sorted and filtered by.
 */
#include "terminalRegistry.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "clock.h"
#include "listColumns.h"
#include "programLog.h"
#include "textCollation.h"
#include "textConversions.h"

terminalLists terminalRegistry;
listSettings currentListSettings;

namespace {

constexpr const char* fdkModule = "ui_terminals";

// Position of the record in the list, or -1.
int indexOf(const terminalList& list, const terminal* record) {
    // A linear scan, so each lookup costs up to `count` pointer compares.
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.items[i] == record) return int(i);
    return -1;
}

// Takes the record at i out, the later ones moving down; nothing is destroyed.
bool removeAt(terminalList& list, uint32_t i) {
    if (i >= list.count) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    list.detach(i);
    return true;
}

// Detaching from the end means no later slots need to shift. The records themselves stay alive.
void emptyList(terminalList& list) {
    while (list.count)
        list.detach(list.count - 1);
}

// Binary search for the place after every equal record, then a shift up: the position, or -1.
int insertSorted(terminalList& list, terminal* record, int column) {
    // The shift below writes `items[count]`, so a full list must be refused here.
    if (!record || list.count >= maxTerminals) {
        FDK_INTERNAL_ERROR();
        return -1;
    }
    uint32_t low = 0, high = list.count;
    // This is an upper-bound search: only a strictly smaller comparison moves `high`. With three
    // items where the record equals items 0 and 1 and sorts before item 2, the search starts at
    // low 0, high 3. Middle 1 gives a result ≥ 0, so low becomes 2. Middle 2 gives a result < 0,
    // so high becomes 2. The record goes in at 2, after its equals.
    while (low < high) {
        uint32_t middle = (low + high) / 2;
        if (!list.items[middle]) {
            FDK_INTERNAL_ERROR();
            return -1;
        }
        if (terminalCompare(record, list.items[middle], column) < 0)
            high = middle;
        else
            low = middle + 1;
    }
    for (uint32_t i = list.count; i > low; --i)
        list.items[i] = list.items[i - 1];
    list.items[low] = record;
    ++list.count;
    return int(low);
}

// The ranks do not follow the kind numbers. Boot SD (kind 4) ranks 3, and groups (kind 3) rank 4,
// so groups sort after all boot media.
int kindRank(const MAC& mac) {
    switch (macKind(mac)) {
    case macKindTerminal:
        return 0;
    case macKindBootUSB:
        return 1;
    case macKindBootCD:
        return 2;
    case macKindBootSD:
        return 3;
    default:
        return 4; // groups last
    }
}

template <typename T> int sign(T a, T b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// Compares the bytes in order as unsigned values, the first difference deciding.
int compareMacBytes(const MAC& a, const MAC& b) {
    for (int i = 0; i < 6; ++i)
        if (a.bytes[i] != b.bytes[i]) return sign(a.bytes[i], b.bytes[i]);
    return 0;
}

// A record with what a sort compares most often worked out once: its kind's rank and, for the columns
// of texts sorted as the desktop sorts them, the text's collation key.
struct sortItem {
    terminal* record;
    int rank;
    const char16_t* text; // the collated text, null for other columns
    std::u32string key;
};

// The collation key is built once per record here, instead of once per comparison during the sort.
sortItem sortItemOf(terminal* record, const listColumn* column) {
    const char16_t* text = column && column->collatedText ? column->collatedText(record) : nullptr;
    return {record, kindRank(record->mac), text, text ? platform::collationKey(text) : std::u32string()};
}

// terminalCompare, with the keys standing in for the texts' comparison; empty texts last.
int compareItems(const sortItem& a, const sortItem& b, const listColumn* column) {
    if (a.rank != b.rank) return sign(a.rank, b.rank);
    int byColumn = 0;
    // Both items come from the same column, so `b.text` is set whenever `a.text` is. If a is empty
    // and b is not, sign(1, 0) = 1 and a goes after b. If both are empty the result is 0, so the
    // MAC decides.
    if (a.text)
        byColumn = !a.text[0] || !b.text[0] ? sign(!a.text[0], !b.text[0]) : a.key.compare(b.key);
    else if (column && column->compare)
        byColumn = column->compare(a.record, b.record);
    // addTerminalRecord refuses duplicate MACs, so two distinct records never compare equal.
    return byColumn ? byColumn : compareMacBytes(a.record->mac, b.record->mac);
}

SYSTEMTIME systemTimeOf(int64_t ms) {
    time_t seconds = time_t(ms / 1000);
    tm parts{};
    // The milliseconds are read as counting from the Unix epoch, the unit `gmtime_r` expects once
    // divided to seconds.
    gmtime_r(&seconds, &parts);
    return SYSTEMTIME{uint16_t(parts.tm_year + 1900), uint16_t(parts.tm_mon + 1), uint16_t(parts.tm_wday),
                      uint16_t(parts.tm_mday),        uint16_t(parts.tm_hour),    uint16_t(parts.tm_min),
                      uint16_t(parts.tm_sec),         uint16_t(ms % 1000)};
}

} // namespace

// ---- Registration

bool addTerminalRecord(terminal* record) {
    // Refusing a MAC that is already registered keeps MACs unique, which the MAC tie-break relies
    // on.
    if (!record || findTerminalByMac(record->mac) || terminalRegistry.all.full()) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    terminalRegistry.all.push(record);
    // The position is ignored. A record the filter rejects still stays registered in `all`.
    showTerminal(record, currentListSettings);
    return true;
}

bool removeTerminalRecord(terminal* record) {
    // The record is taken out of `shown` first, so `shown` never holds a record that is not in
    // `all`.
    int shown = indexOf(terminalRegistry.shown, record);
    if (shown >= 0) removeAt(terminalRegistry.shown, uint32_t(shown));
    int registered = indexOf(terminalRegistry.all, record);
    return registered >= 0 && removeAt(terminalRegistry.all, uint32_t(registered));
}

terminal* findTerminalByMac(const MAC& mac) {
    for (uint32_t i = 0; i < terminalRegistry.all.count; ++i) {
        terminal* record = terminalRegistry.all.items[i];
        if (!record) {
            FDK_INTERNAL_ERROR();
            return nullptr;
        }
        if (record->mac == mac) return record;
    }
    return nullptr;
}

terminal* findTerminalByMacText(const char16_t* text) {
    MAC mac;
    // The MAC must use ':' as its separator.
    if (!text || !mac.macFromTextW(text, u':')) return nullptr;
    return findTerminalByMac(mac);
}

void removeGroupTerminals() {
    // The walk goes backwards because removal shifts later slots down. Going this way, the slots
    // still to visit are untouched.
    for (uint32_t i = terminalRegistry.all.count; i-- > 0;) {
        terminal* record = terminalRegistry.all.items[i];
        if (!record || macKind(record->mac) != macKindGroup) continue;
        removeTerminalRecord(record);
        // `currentTerminal` is cleared before `deleteThis`, so it is never left pointing at a
        // destroyed record.
        if (record == currentTerminal) currentTerminal = nullptr;
        record->deleteThis();
    }
}

void clearTerminalRegistry() {
    // `shown` is emptied first, since it points at the records destroyed next.
    emptyList(terminalRegistry.shown);
    while (terminalRegistry.all.count)
        terminalRegistry.all.detach(terminalRegistry.all.count - 1)->deleteThis();
    currentTerminal = nullptr;
}

// ---- The shown list

int showTerminal(terminal* record, const listSettings& settings) {
    if (!record) {
        FDK_INTERNAL_ERROR();
        return -1;
    }
    if (!terminalPassesFilter(record, settings)) return -1;
    return insertSorted(terminalRegistry.shown, record, settings.sortColumn);
}

// With a record at 3 that lands at 3 again, the change is 0. If it lands at 0, the change is 1 and
// the predecessor is null. If the filter now rejects it, the change is -1. A record that was
// hidden and stays hidden has -1 both times, so the change is 0.
void repositionShownTerminal(terminal* record, shownChange* out) {
    shownChange result{0, nullptr};
    if (!record) {
        FDK_INTERNAL_ERROR();
        if (out) *out = result;
        return;
    }
    int before = indexOf(terminalRegistry.shown, record);
    if (before >= 0) removeAt(terminalRegistry.shown, uint32_t(before));
    // This uses `currentListSettings`, not settings given by the caller.
    int after = showTerminal(record, currentListSettings);
    if (after != before) {
        result.change = after < 0 ? -1 : 1;
        if (after > 0) result.predecessor = terminalRegistry.shown.items[after - 1];
    }
    if (out) *out = result;
}

void rebuildShownTerminals(const listSettings& settings) {
    emptyList(terminalRegistry.shown);
    const listColumn* column = listColumnBySort(settings.sortColumn);
    std::vector<sortItem> items;
    items.reserve(terminalRegistry.all.count);
    for (uint32_t i = 0; i < terminalRegistry.all.count; ++i) {
        terminal* record = terminalRegistry.all.items[i];
        // A null slot stops the rebuild, leaving `shown` empty.
        if (!record) {
            FDK_INTERNAL_ERROR();
            return;
        }
        if (terminalPassesFilter(record, settings)) items.push_back(sortItemOf(record, column));
    }
    // Stable, so records that compare equal keep their registration order, as insertSorted places them.
    std::stable_sort(items.begin(), items.end(),
                     [&](const sortItem& a, const sortItem& b) { return compareItems(a, b, column) < 0; });
    for (const sortItem& item : items)
        terminalRegistry.shown.push(item.record);
}

terminal* previousShownTerminal(terminal* record) {
    if (!record) {
        FDK_INTERNAL_ERROR();
        return nullptr;
    }
    int i = indexOf(terminalRegistry.shown, record);
    return i > 0 ? terminalRegistry.shown.items[i - 1] : nullptr;
}

// Asking for the first record of an empty list is reported as an internal error.
terminal* firstShownTerminal() {
    if (!terminalRegistry.shown.count) {
        FDK_INTERNAL_ERROR();
        return nullptr;
    }
    return terminalRegistry.shown.items[0];
}

void collectTerminalsSorted(terminalList& out) {
    for (uint32_t i = 0; i < terminalRegistry.all.count; ++i) {
        terminal* record = terminalRegistry.all.items[i];
        // Records are added to whatever `out` already holds, ordered by terminalCompare for sort
        // column 1. Overflow reports an error and stops partway.
        if (!record || insertSorted(out, record, 1) < 0) {
            FDK_INTERNAL_ERROR();
            return;
        }
    }
}

// ---- Order and filter

int macKindCompare(const MAC& a, const MAC& b) {
    return sign(kindRank(a), kindRank(b));
}

int terminalCompare(const terminal* a, const terminal* b, int column) {
    // A null record compares as equal.
    if (!a || !b) {
        FDK_INTERNAL_ERROR();
        return 0;
    }
    if (int kinds = macKindCompare(a->mac, b->mac)) return kinds;
    const listColumn* sorted = listColumnBySort(column);
    if (int byColumn = sorted && sorted->compare ? sorted->compare(a, b) : 0) return byColumn;
    return compareMacBytes(a->mac, b->mac);
}

bool terminalPassesFilter(const terminal* record, const listSettings& settings) {
    if (!record) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // Special MACs pass every filter, even when hidden.
    if (macIsSpecial(record->mac)) return true;
    // Filter 5 shows all records, hidden ones included. Filter 4, like any unlisted value, is an
    // internal error and shows nothing.
    switch (settings.filterColumn) {
    case 1:
        return !record->hidden;
    case 2:
        return !record->hidden && record->isNorvex;
    case 3:
        return !record->hidden && record->configFileState() == 1;
    case 5:
        return true;
    default:
        FDK_INTERNAL_ERROR();
        return false;
    }
}

// ---- Iterators, times and texts

bool terminalsIterator::next() {
    // The position starts at -1, so the first `next` selects slot 0. On an empty list it returns
    // false, and the position never moves past the last slot.
    if (position + 1 >= int32_t(list.count)) return false;
    ++position;
    return true;
}

terminal* terminalsIterator::current() {
    if (position < 0 || position >= int32_t(list.count)) {
        FDK_INTERNAL_ERROR();
        return nullptr;
    }
    return list.items[position];
}

struct timeDayAgo timeDayAgo() {
    // Both times come from this one reading, so they are exactly 24 hours apart.
    int64_t now = platform::systemTimeMs();
    return {systemTimeOf(now), systemTimeOf(now - 24 * 3600 * 1000)};
}

strokaA wstringToUtf8(const char16_t* text) {
    std::string bytes;
    // A null text gives an empty result. Each unit is encoded alone into at most 3 bytes, so a
    // surrogate pair becomes two separate 3-byte sequences.
    for (; text && *text; ++text) {
        char unit[3];
        bytes.append(unit, size_t(utf8EncodeUnit(*text, unit)));
    }
    strokaA out;
    out.assign(bytes.data(), uint32_t(bytes.size()));
    return out;
}
