/*
 * Builds and keeps up to date the HTML of the terminals list widget: one option entry per shown
 * terminal, keyed by its MAC in the tlgID attribute. A row's cells come from the columns table,
 * whose cell writers are installed here at static initialisation, in the table's order, split into
 * cells that name the terminal and the rest. Single entries are inserted, rewritten, moved or
 * detached as terminals change, and the whole list is rebuilt after the columns menu changes the
 * settings. rowHtmlGiven remembers the HTML each entry was last given, so a repeated announcement
 * with the same content writes nothing. writePart drops that memory whenever one part is
 * rewritten. Access times are the terminal folder's modification day on the local calendar, and
 * only the current terminal's row has its links enabled.
 */
#include "terminalsList.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <unordered_map>

#include "announceListener.h"
#include "clock.h"
#include "displayNames.h"
#include "installPaths.h"
#include "ipv4.h"
#include "listColumns.h"
#include "mainPage.h"
#include "mainWindowState.h"
#include "nativePath.h"
#include "programLog.h"
#include "smallFiles.h"
#include "terminal.h"
#include "terminalRegistry.h"
#include "textCompare.h"

namespace {
constexpr const char* fdkModule = "terminals_list";
} // namespace

namespace {

// Packs the date as year*10000 + month*100 + day, so different calendar days get different numbers
// that compare in calendar order.
int32_t dayNumber(const tm& parts) {
    return (parts.tm_year + 1900) * 10000 + (parts.tm_mon + 1) * 100 + parts.tm_mday;
}

// The list shows the calendar day of the administrator's own clock: a folder written this morning is
// "Сегодня" whatever the hour in UTC.
tm localParts(int64_t seconds) {
    time_t t = time_t(seconds);
    tm parts{};
    localtime_r(&t, &parts);
    return parts;
}

// Sixteen characters hold the longest dotted IPv4 text, fifteen, plus its terminator.
void appendIp(pageText& out, uint32_t ip) {
    char16_t text[16];
    out += ipToTextW(text, ip);
}

// Pseudo-terminals are those with a special MAC: they get no sort mark, version, access time or
// single-part updates, and they keep their name cell even when the MAC column is hidden.
bool isPseudo(const terminal& t) {
    return macIsSpecial(t.mac);
}

// Writes into an open class attribute, so callers put it before closing the attribute's quote.
void sortMark(pageText& out, const listColumn& column) {
    if (currentListSettings.sortColumn == column.number) out += u" sortProperty";
}

void nameCell(pageText& out, const terminal& t) {
    out += u"<div name=\"MAC_item\" class = \"MAC_item";
    // A pseudo-terminal's name is never marked as the sort column.
    if (!isPseudo(t)) sortMark(out, listColumns[columnMAC]);
    out += u"\">";
    strokaW name;
    terminalDisplayName(t.mac, name);
    appendEscaped(out, name.text);
    out += u"&nbsp;&nbsp;</div>";
}

// Whether the links take clicks (the current terminal's only) is their state, set where the row is
// written and changed in place as another terminal is chosen: the row's HTML is the same whichever
// terminal is current, so an announcement after a choice finds its row showing what it would write.
void linkedIpCell(pageText& out, const terminal& t) {
    // Writes two links: an http link to the address and a dexlink: link. A terminal without an
    // address gets neither.
    if (!t.ip) return;
    out += u"<div name=\"IP_item\" class=\"IP_item";
    sortMark(out, listColumns[columnIP]);
    out += u"\"><a target=\"blank\" href=\"http://";
    appendIp(out, t.ip);
    out += u"\">";
    appendIp(out, t.ip);
    out += u"</a></div><div><a href=\"dexlink:";
    appendIp(out, t.ip);
    out += u"\">Dexlink</a></div>";
}

// With the IP column shown too, the name and the linked address share a line.
void macCell(pageText& out, const listColumn&, const terminal& t, const accessDays&) {
    // macCell also runs for a pseudo-terminal with the MAC column hidden; that path writes the
    // name alone.
    if (!currentListSettings.showMAC || !currentListSettings.showIP) return nameCell(out, t);
    out += u"<div class=\"div_h\">";
    nameCell(out, t);
    linkedIpCell(out, t);
    out += u"</div>";
}

// Shown alone, without the links.
void ipCell(pageText& out, const listColumn& column, const terminal& t, const accessDays&) {
    // With the MAC column shown, macCell has already written the address with its links, so the IP
    // column adds nothing.
    if (!t.ip || currentListSettings.showMAC) return;
    out += u"<div name=\"IP_item\" class=\"IP_item";
    sortMark(out, column);
    out += u"\">";
    appendIp(out, t.ip);
    out += u"</div>";
}

void textCell(pageText& out, const char16_t* name, const listColumn& column, const pageText& text) {
    // Empty text writes no div at all; the same name serves as both the name attribute and the
    // class.
    if (text.empty()) return;
    out += u"<div name=\"";
    out += name;
    out += u"\" class=\"";
    out += name;
    sortMark(out, column);
    out += u"\">";
    out += text;
    out += u"</div>";
}

void hostCell(pageText& out, const listColumn& column, const terminal& t, const accessDays&) {
    pageText text;
    appendEscapedNarrow(text, t.host);
    textCell(out, u"host_item", column, text);
}

void commentCell(pageText& out, const listColumn& column, const terminal& t, const accessDays&) {
    pageText text;
    appendEscaped(text, t.comment);
    textCell(out, u"comment_item", column, text);
}

void lastloginCell(pageText& out, const listColumn& column, const terminal& t, const accessDays&) {
    pageText text;
    appendEscaped(text, t.lastlogin);
    textCell(out, u"lastlogin_item", column, text);
}

void accessTimeCell(pageText& out, const listColumn&, const terminal& t, const accessDays& days) {
    // The div is written even when the text is empty, so the access-time updates can always find
    // div[class=accesstime] in the row.
    out += u"<div class=\"accesstime\">";
    out += terminalAccessTime(t, days);
    out += u"</div>";
}

void versionCell(pageText& out, const listColumn&, const terminal& t, const accessDays&) {
    // No cell is written without a version or for a pseudo-terminal, and
    // terminalsList_updateVersion only fills an existing cell.
    if (!t.version[0] || isPseudo(t)) return;
    out += u"<div name=\"version_item\" class=\"version_item\">v.";
    appendEscapedNarrow(out, t.version);
    out += u"&nbsp;&nbsp;</div>";
}

// The cells are this window's part of the columns table; they are in place before anything runs.
[[maybe_unused]] const bool cellsFilled = [] {
    // Runs during static initialisation of this file. Columns left without a cell are skipped by
    // appendCells.
    listColumns[columnMAC].cell = macCell;
    listColumns[columnIP].cell = ipCell;
    listColumns[columnHost].cell = hostCell;
    listColumns[columnNote].cell = commentCell;
    listColumns[columnLastlogin].cell = lastloginCell;
    listColumns[columnTime].cell = accessTimeCell;
    listColumns[columnVersion].cell = versionCell;
    return true;
}();

// The cells of the shown columns that do (or do not) name the terminal, in the table's order. A
// pseudo-terminal has no name but its MAC cell, which it keeps without the MAC column.
void appendCells(pageText& out, const terminal& t, const accessDays& days, bool names) {
    for (const listColumn& c : listColumns) {
        if (c.names != names || !c.cell) continue;
        // A column is written when its setting member is true. The MAC column is also written for
        // any pseudo-terminal.
        if (currentListSettings.*c.shown || (&c == &listColumns[columnMAC] && isPseudo(t)))
            c.cell(out, c, t, days);
    }
}

// The terminal's folder, without creating it.
std::string folderPath(const terminal& t) {
    char16_t text[macTextSize];
    strokaW path = installFolders.folder(folderTerminals);
    path.appendZ(t.mac.macToPathText(text));
    return toNativePath(path.text);
}

const char16_t* entryClass(const terminal& t) {
    // Hidden takes precedence over online. The online class is used only when the online display
    // is on and the countdown is not zero.
    if (t.hidden) return u"hidden_item";
    if (currentListSettings.showOnline && t.onlineCountdown) return u"online";
    return u"";
}

void macAttribute(char16_t* out18, const terminal& t) {
    t.mac.macToDisplayText(out18);
}

bool uiInTerminalsMode() {
    return mainState.uiMode == uiModeTerminals;
}

// Finds the widget's child whose tlgID equals the terminal's display MAC; null when the terminal
// has no entry.
HELEMENT entryOf(HELEMENT widget, const terminal& t) {
    char16_t mac[macTextSize];
    macAttribute(mac, t);
    return childWithAttribute(widget, "tlgID", mac);
}

// The row HTML each entry was last given, by the entry's engine id (never handed out again). Every
// writer of a row's content is in this file: a part is written only through writePart, which forgets
// the entry's HTML.
std::unordered_map<uint64_t, pageText> rowHtmlGiven;

uint64_t entryId(HELEMENT entry) {
    // Stays 0 if the engine gives no id.
    uint64_t id = 0;
    HTMLayoutGetElementUID(entry, &id);
    return id;
}

void forgetRowHtml(HELEMENT entry) {
    rowHtmlGiven.erase(entryId(entry));
}

// Writes one part of an entry (an element inside it), as HTML or as text. The entry shows other than
// the HTML it was last given from then on, so the next announcement compares with what it shows.
void writePart(HELEMENT entry, HELEMENT part, const pageText& content, bool asText) {
    forgetRowHtml(entry);
    // Empty content is always written as text, which clears the part.
    if (asText || content.empty())
        HTMLayoutSetElementInnerText16(part, content.c_str(), UINT(content.size()));
    else
        setElementHtml(part, content);
}

void setEntryContent(HELEMENT entry, const terminal& t, const accessDays& days) {
    // A terminal announces itself every half minute: a row that shows the same keeps its links. A row
    // whose HTML is not known (built with the whole list, a part written since) is compared with what
    // it shows.
    pageText html = terminalRowHtml(t, days);
    uint64_t id = entryId(entry);
    auto given = rowHtmlGiven.find(id);
    bool known = given != rowHtmlGiven.end();
    // The early return also leaves the link state as it was, since the row was not rewritten.
    if (known && given->second == html) return;
    // A known row is written outright. An unknown one is written only when its shown content
    // differs. The HTML is remembered only when the write reports success; otherwise the old
    // memory is dropped, so the next call compares again.
    if (known ? setElementHtml(entry, html) : setElementHtmlWhenChanged(entry, html))
        rowHtmlGiven[id] = std::move(html);
    else
        rowHtmlGiven.erase(id);
    // Reapplied after every write, because the written HTML is the same whichever terminal is
    // current.
    setRowLinksEnabled(entry, &t == currentTerminal);
}

// Inserts the entry after the entry of `predecessor`, or first; false when the predecessor has none.
bool insertAfter(HELEMENT widget, HELEMENT entry, terminal* predecessor) {
    // With no predecessor the index stays 0; with a predecessor at index 3, the entry goes in at
    // 4.
    UINT index = 0;
    if (predecessor) {
        HELEMENT before = entryOf(widget, *predecessor);
        if (!before) {
            FDK_INTERNAL_ERROR();
            return false;
        }
        HTMLayoutGetElementIndex(before, &index);
        ++index;
    }
    return HTMLayoutInsertElement(entry, widget, index) == HLDOM_OK;
}

} // namespace

accessDays currentAccessDays() {
    int64_t now = platform::systemTimeMs() / 1000;
    tm today = localParts(now);
    tm yesterday = today;
    yesterday.tm_mday -= 1;
    yesterday.tm_hour = 12; // a calendar day back, whatever daylight saving does that night
    // mktime normalises day 0 to the last day of the previous month, and across January into the
    // previous year. Noon keeps a daylight-saving shift from moving the result to another day.
    mktime(&yesterday);
    return {dayNumber(today), dayNumber(yesterday)};
}

pageText platformImageHtml(const terminal& t) {
    const char16_t* x = nullptr;
    // The special MAC kinds decide first. Otherwise the platform does, and a platform value
    // outside the switch leaves x null.
    switch (macKind(t.mac)) {
    case macKindBootCD:
        x = u"\"cdrom.png\" title=\"cdrom\" titleid=\"cdrom\"";
        break;
    case macKindBootUSB:
        x = u"\"usb.png\" title=\"usb\" titleid=\"usb\"";
        break;
    case macKindGroup:
        x = u"\"group.png\" title=\"group\" titleid=\"group\"";
        break;
    default:
        switch (t.platform) {
        case platformNone:
            x = u"\"terminal_for_list.png\"";
            break;
        case platformX86:
            x = u"\"x86.png\" title=\"X86\" titleid=\"X86\"";
            break;
        case platformUefi:
            x = u"\"uefi.png\" title=\"uefi\" titleid=\"uefi\"";
            break;
        case platformPi2B:
            x = u"\"pi.png\" title=\"pi\" titleid=\"pi\"";
            break;
        case platformPi64bit:
            x = u"\"pi_64.png\" title=\"pi_64\" titleid=\"pi_64\"";
            break;
        case platformWindows:
            x = u"\"windows.png\" title=\"win\" titleid=\"win\"";
            break;
        }
    }
    // An unrecognised platform gives an empty cell rather than an image.
    if (!x) return {};
    return pageText(u"<img src=") + x + u" />";
}

pageText configImageHtml(const terminal& t) {
    // State 1 gets config.png, state 2 config_broken.png, and every other value the no-config
    // image.
    switch (t.configFileState()) {
    case 1:
        return u"<img src=\"config.png\" title=\"config\" titleid=\"config\"  />";
    case 2:
        return u"<img src=\"config_broken.png\" title=\"config broken\" titleid=\"config_broken\" />";
    default:
        return u"<img src=\"config_none.png\" title=\"no config\" titleid=\"noconfig\" />";
    }
}

pageText terminalAccessTime(const terminal& t, const accessDays& days) {
    if (isPseudo(t)) return {};
    std::string path = folderPath(t);
    struct stat st;
    // A missing path, or one that is not a directory, is logged with errno and gives empty text.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        int error = errno;
        printMessage("Unable to open %s. Error %d (0x%x).", path.c_str(), error, unsigned(error));
        return {};
    }
    tm parts = localParts(st.st_mtim.tv_sec);
    int32_t day = dayNumber(parts);
    if (day == days.today) return u"Сегодня";
    if (day == days.yesterday) return u"Вчера";
    char16_t text[64];
    // Days other than today and yesterday are shown as day.month.year, zero-padded to 2, 2 and 4
    // digits.
    swprintfN(text, 64, u"%02d.%02d.%04d", parts.tm_mday, parts.tm_mon + 1, parts.tm_year + 1900);
    return text;
}

pageText terminalRowHtml(const terminal& t, const accessDays& days) {
    pageText out;
    out.reserve(1024);
    // Layout: the two images first, then a column holding the naming cells with the other cells on
    // one line below them.
    out += u"<div class=\"div_h\"><div class=\"div_images\"><div class=\"platform_img\">";
    out += platformImageHtml(t);
    out += u"</div><div class=\"config_img\">";
    out += configImageHtml(t);
    out += u"</div></div>\n<div class=\"div_col\">\n";
    appendCells(out, t, days, true);
    out += u"<div class=\"div_h\">";
    appendCells(out, t, days, false);
    out += u"</div></div></div>\n";
    return out;
}

pageText terminalEntryHtml(const terminal& t, const accessDays& days) {
    char16_t mac[macTextSize];
    macAttribute(mac, t);
    pageText out = u"<option class=\"";
    out += entryClass(t);
    out += u"\"";
    // The current attribute and tmplt are written as bare attributes; tlgID carries the display
    // MAC that entryOf matches.
    if (&t == currentTerminal) out += u" current ";
    if (isPseudo(t)) out += u" tmplt";
    out += u" tlgID=\"";
    out += mac;
    out += u"\">";
    out += terminalRowHtml(t, days);
    out += u"</option>\n";
    return out;
}

pageText buildListMenu() {
    const listSettings& s = currentListSettings;
    pageText out;
    // Each column gets a checkbox whose id is its setting name, checked when the column is shown.
    for (const listColumn& c : listColumns) {
        out += u"<li><button type=\"checkbox\" class=\"menu_li\" id=\"";
        appendAscii(out, c.setting);
        out += u"\"";
        if (s.*c.shown) out += u" checked ";
        out += u">";
        out += c.menuText;
        out += u"</button></li>";
    }
    out += u"<li>&nbsp;Сортировать:<select id=\"sort_terminals\" style=\"width:16em\">";
    // The sort choice lists only shown columns with a non-zero number, and the current sort column
    // is marked as chosen.
    for (const listColumn& c : listColumns)
        if (c.number && s.*c.shown)
            appendOption(out, pageText(u" id=\"") + c.sortId + u"\" ", c.number == s.sortColumn,
                         c.sortCaption);
    out += u"</select></li><li>&nbsp;&nbsp;Показывать:<select id=\"filter_terminals\" style=\"width:16em\">";
    const struct {
        int value;
        const char16_t* label;
    } filters[] = {
        {1, u"Все кроме скрытых"},
        {2, u"Только Norvex"},
        {3, u"Только настроенные Norvex (с конфигом)"},
        {5, u"Все, в том числе скрытые"},
    };
    for (const auto& f : filters)
        appendOption(out, u" value=\"" + pageNumber(f.value) + u"\"", f.value == s.filterColumn, f.label);
    out += u"</select></li>";
    return out;
}

std::string buildListMenuUtf8() {
    return pageUtf8(buildListMenu());
}

HELEMENT terminalsWidget() {
    // The kept part is used only while it is still in the main document; otherwise the widget is
    // looked up by its id.
    HELEMENT widget = terminalsWidgetPart();
    return inMainDocument(widget) ? widget : findElement("widget#terminals_widget");
}

// ---- Whole list

void terminalsList_rebuild() {
    HELEMENT widget = terminalsWidget();
    if (!widget) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // Clears the widget and the whole HTML memory together: the old entries are gone, and the new
    // ones are written as one block, so none has a known row HTML.
    HTMLayoutSetElementInnerText16(widget, u"", 0);
    rowHtmlGiven.clear();
    accessDays days = currentAccessDays();
    pageText html;
    html.reserve(size_t(terminalRegistry.shown.count) * 1200);
    terminalsIterator it(terminalRegistry.shown);
    while (it.next()) {
        terminal* t = it.current();
        if (!t) {
            FDK_INTERNAL_ERROR();
            return;
        }
        // When no terminal is current, the first shown terminal becomes current.
        if (!currentTerminal) currentTerminal = t;
        html += terminalEntryHtml(*t, days);
    }
    setElementHtml(widget, html);
    // Links are disabled across the whole widget first, then enabled on the current terminal's row
    // only.
    setRowLinksEnabled(widget, false);
    if (currentTerminal) setRowLinksEnabled(entryOf(widget, *currentTerminal), true);
    HTMLayoutUpdateElement(widget, true);
}

void terminalsList_selectCurrent(terminal* t) {
    HELEMENT widget = terminalsWidget();
    if (!widget) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // With no shown terminals nothing is selected. Otherwise a null or unlisted terminal falls
    // back to the first entry.
    if (terminalRegistry.shown.count == 0) return;
    HELEMENT entry = t ? entryOf(widget, *t) : nullptr;
    if (!entry) HTMLayoutGetNthChild(widget, 0, &entry);
    if (entry) terminalsList_selectEntry(widget, entry);
}

void terminalsList_selectEntry(HELEMENT widget, HELEMENT entry) {
    // Sets the checked and current states, then posts a synthesized selection-changed event to the
    // widget, so the selection handlers run after this call returns.
    HTMLayoutSetElementState(entry, STATE_CHECKED | STATE_CURRENT, 0, true);
    HTMLayoutPostEvent(entry, SELECT_SELECTION_CHANGED, widget, SYNTHESIZED);
    HTMLayoutScrollToView(entry, 0);
}

void terminalsList_scrollToCurrent() {
    HELEMENT entry = nullptr;
    if (currentTerminal && terminalsList_findEntry(&entry, currentTerminal)) HTMLayoutScrollToView(entry, 0);
}

void terminalsList_addTerminal(terminal* t) {
    if (!t) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // The record is added first. An entry is inserted only when addTerminalRecord succeeds and the
    // list is in terminals mode.
    if (addTerminalRecord(t) && uiInTerminalsMode()) terminalsList_insertEntry(t);
}

void terminalsList_insertEntry(terminal* t) {
    if (!t || !uiInTerminalsMode()) return;
    HELEMENT widget = terminalsWidget();
    if (!widget) {
        FDK_INTERNAL_ERROR();
        return;
    }
    HELEMENT entry = nullptr;
    if (HTMLayoutCreateElement("option", nullptr, &entry) != HLDOM_OK) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // From here, the elementRef alone holds the new element, so an early return after a failed
    // insert releases it.
    elementRef created(entry);
    HTMLayout_UnuseElement(entry); // the holder keeps the one reference now
    char16_t mac[macTextSize];
    macAttribute(mac, *t);
    HTMLayoutSetAttributeByName(entry, "tlgID", mac);
    HTMLayoutSetAttributeByName(entry, "class", u"current");
    if (isPseudo(*t)) HTMLayoutSetAttributeByName(entry, "tmplt", u"");
    if (!insertAfter(widget, entry, previousShownTerminal(t))) return;
    // A new entry's id has no remembered HTML, so its content goes through the
    // compare-before-write path.
    setEntryContent(entry, *t, currentAccessDays());
    terminalsList_setOnlineClass(entry, t->onlineCountdown != 0);
}

void terminalsList_updateTerminal(terminal* t) {
    if (!uiInTerminalsMode() || !t || isPseudo(*t)) return;
    // Defaults to an in-place change when repositionShownTerminal leaves it as is. A change of -1
    // drops the terminal from the list; 1 moves it after change.predecessor.
    shownChange change{0, nullptr};
    repositionShownTerminal(t, &change);
    HELEMENT widget = terminalsWidget();
    if (!widget) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // The reference keeps the entry alive while it is detached and reinserted.
    elementRef entry(entryOf(widget, *t));
    if (change.change == -1) {
        // The HTML memory is dropped before detaching, since the entry is not inserted again.
        if (entry) forgetRowHtml(entry.get());
        if (entry) HTMLayoutDetachElement(entry.get());
        return;
    }
    if (!entry) return;
    setEntryContent(entry.get(), *t, currentAccessDays());
    terminalsList_setOnlineClass(entry.get(), t->onlineCountdown != 0);
    // The content is refreshed before any move, so a moved entry is inserted with its new content.
    if (change.change != 1) return;
    HTMLayoutDetachElement(entry.get());
    if (!insertAfter(widget, entry.get(), change.predecessor)) return;
    // The current terminal's entry is selected again after being reinserted.
    if (t == currentTerminal) terminalsList_selectCurrent(t);
}

bool terminalsList_findEntry(HELEMENT* out, terminal* t) {
    *out = nullptr;
    if (!uiInTerminalsMode() || !t) return false;
    HELEMENT widget = terminalsWidget();
    if (!widget) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    *out = entryOf(widget, *t);
    return *out != nullptr;
}

namespace {

// Replaces the content of one part of an entry, for a listed real terminal.
void updatePart(terminal* t, HELEMENT entry, const char* part, const pageText& html, bool asText) {
    if (!entry) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // Hidden terminals and pseudo-terminals are left untouched, without an error.
    if (!t || t->hidden || isPseudo(*t)) return;
    HELEMENT element = findElement(part, entry);
    if (element) writePart(entry, element, html, asText);
}

} // namespace

void terminalsList_updatePlatformImage(terminal* t, HELEMENT entry) {
    updatePart(t, entry, "div[class=platform_img]", t ? platformImageHtml(*t) : pageText(), false);
}

void terminalsList_updateConfigImage(terminal* t, HELEMENT entry) {
    updatePart(t, entry, "div[class=config_img]", t ? configImageHtml(*t) : pageText(), false);
}

void terminalsList_updateAccessTime(terminal* t, HELEMENT entry) {
    updatePart(t, entry, "div[class=accesstime]",
               t ? terminalAccessTime(*t, currentAccessDays()) : pageText(), true);
}

void terminalsList_updateVersion(terminal* t, HELEMENT entry) {
    // A null terminal or a row without a version cell writes nothing. An empty version clears the
    // cell but keeps it.
    HELEMENT cell = t ? findElement("div[class='version_item']", entry) : nullptr;
    if (!cell) return;
    pageText text;
    if (t->version[0]) {
        text = u"v.";
        appendAscii(text, t->version);
        // Written as text, so plain spaces stand where the row HTML has &nbsp; entities.
        text += u"  ";
    }
    writePart(entry, cell, text, true);
}

void terminalsList_refreshAllConfigImages() {
    if (!uiInTerminalsMode()) return;
    HELEMENT widget = terminalsWidget();
    if (!widget) {
        FDK_INTERNAL_ERROR();
        return;
    }
    UINT count = 0;
    HTMLayoutGetChildrenCount(widget, &count);
    for (UINT i = 0; i < count; ++i) {
        HELEMENT entry = nullptr;
        HTMLayoutGetNthChild(widget, i, &entry);
        std::u16string mac = elementAttribute(entry, "tlgID");
        // Children whose tlgID matches no terminal are skipped.
        if (terminal* t = findTerminalByMacText(mac.c_str())) terminalsList_updateConfigImage(t, entry);
    }
}

void terminalsList_setOnlineClass(HELEMENT entry, bool online) {
    // Does nothing while the online display is off. It replaces the whole class attribute but
    // leaves hidden rows with their hidden class.
    if (!currentListSettings.showOnline) return;
    if (!entry) {
        FDK_INTERNAL_ERROR();
        return;
    }
    if (elementAttribute(entry, "class") == u"hidden_item") return;
    HTMLayoutSetAttributeByName(entry, "class", online ? u"online" : u"");
}

void terminalsList_onlineTick() {
    // Probes first, then counts every terminal down by one tick. Example: a countdown of 2 stays
    // online after one tick and is marked offline on the next, when it reaches 0. Terminals
    // already at 0 are skipped.
    broadcastTerminalProbe();
    terminalsIterator it(terminalRegistry.all);
    while (it.next()) {
        terminal* t = it.current();
        if (!t) {
            FDK_INTERNAL_ERROR();
            return;
        }
        if (!t->onlineCountdown) continue;
        if (--t->onlineCountdown) continue;
        HELEMENT entry = nullptr;
        if (terminalsList_findEntry(&entry, t)) terminalsList_setOnlineClass(entry, false);
    }
}

void terminalsList_refreshAccessTimes() {
    if (!currentListSettings.showTime) return;
    HELEMENT widget = terminalsWidget();
    if (!widget) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // The day numbers are computed once for the whole pass. Children that are not option elements
    // with a tlgID are skipped.
    accessDays days = currentAccessDays();
    UINT count = 0;
    HTMLayoutGetChildrenCount(widget, &count);
    for (UINT i = 0; i < count; ++i) {
        HELEMENT entry = nullptr;
        HTMLayoutGetNthChild(widget, i, &entry);
        const char* type = nullptr;
        HTMLayoutGetElementType(entry, &type);
        if (!type || std::strcmp(type, "option") != 0 || !hasAttribute(entry, "tlgID")) continue;
        terminal* t = findTerminalByMacText(elementAttribute(entry, "tlgID").c_str());
        HELEMENT cell = t ? findElement("div[class=accesstime]", entry) : nullptr;
        if (!cell) continue;
        writePart(entry, cell, terminalAccessTime(*t, days), true);
    }
}

void refreshTerminalRow(terminal* t) {
    HELEMENT entry = nullptr;
    if (!terminalsList_findEntry(&entry, t)) return;
    // Filter 5 is the menu's all-including-hidden choice. updatePart skips hidden terminals, so
    // with this filter the whole entry goes through terminalsList_updateTerminal, which may also
    // move or remove it.
    if (currentListSettings.filterColumn == 5) {
        terminalsList_updateTerminal(t);
        return;
    }
    terminalsList_updateConfigImage(t, entry);
    if (currentListSettings.showTime) terminalsList_updateAccessTime(t, entry);
}

void refreshCurrentTerminalRow() {
    HELEMENT entry = nullptr;
    if (!terminalsList_findEntry(&entry, currentTerminal)) return;
    terminalsList_updatePlatformImage(currentTerminal, entry);
    terminalsList_updateConfigImage(currentTerminal, entry);
}

// ---- The columns menu

bool onFilterChanged(HELEMENT select) {
    // Reads the leading decimal digits of the chosen option's value: "3" gives 3, "12x" gives 12
    // and an empty value gives 0. The list is not rebuilt here.
    HELEMENT option = select ? findElement("option:current", select) : nullptr;
    if (!option) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    std::u16string value = elementAttribute(option, "value");
    int32_t filter = 0;
    for (char16_t c : value) {
        if (c < u'0' || c > u'9') break;
        filter = filter * 10 + (c - u'0');
    }
    currentListSettings.setFilterColumn(filter);
    return true;
}

void onColumnsMenuClosed(HELEMENT menuOwner) {
    HELEMENT caption = menuOwner ? findElement("select#sort_terminals caption", menuOwner) : nullptr;
    std::u16string text = elementText(caption);
    strokaA narrow = wstringToUtf8(text.c_str());
    // A caption of no column (no option chosen) sorts by the access time, as it always has.
    int32_t column = listColumns[columnTime].number;
    for (const listColumn& c : listColumns)
        if (c.number && strEqualNoCase(narrow.text, pageUtf8(c.sortCaption).c_str())) {
            column = c.number;
            break;
        }
    currentListSettings.setSortColumn(column);
    // Nothing else happens unless the settings report a change. The shown set is rebuilt before
    // the widget, which iterates it, and the current terminal is selected again in the new
    // entries.
    if (!currentListSettings.dirty) return;
    currentListSettings.normalise();
    currentListSettings.save();
    rebuildShownTerminals(currentListSettings);
    terminalsList_rebuild();
    terminalsList_selectCurrent(currentTerminal);
}
