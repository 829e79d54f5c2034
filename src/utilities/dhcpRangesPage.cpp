/*
 * Edits the DHCP address pools: each stored range becomes a row with an interface select, first
 * and last address inputs, a hint cell and a delete button, and a trailing row numbered "new"
 * holds only a select. Choosing an interface in the new row turns it into a range row filled with
 * that interface's usable addresses and appends a fresh new row. Choosing an interface in an
 * existing row moves the row's range into that interface's subnet. Save reads every row except the
 * new one, marks invalid rows, writes "first-last" lines to ip_range, rebuilds the page, and
 * restarts DHCP if the file was written and the user is an administrator. rangeRowCounter hands
 * out row numbers and is reset on each build.
 */
#include "dhcpRangesPage.h"

#include <arpa/inet.h>
#include <string>
#include <vector>

#include "bindIPsList.h"
#include "bootServices.h"
#include "installPaths.h"
#include "interfacesPage.h"
#include "ipv4.h"
#include "optionsDHCPText.h"
#include "pageHooks.h"
#include "programLog.h"
#include "servicePages.h"
#include "smallFiles.h"
#include "socketSet.h"
#include "systemHandles.h"
#include "utilityPages.h"

namespace {

constexpr const char* fdkModule = "utilities";

// This page's number, passed to restartRunningServices.
constexpr int rangesPage = 8;

// Rows made since the page was built take the next number.
int rangeRowCounter = 0;

pageText dotted(uint32_t ip) {
    char16_t text[16];
    return ipToTextW(text, ip);
}

bool inOrder(const ipRange& r) {
    return ntohl(r.first) <= ntohl(r.last);
}

// The interface's usable addresses: network + 1 to broadcast - 1.
ipRange usable(const netInterface& n) {
    uint32_t network = ntohl(n.ip & n.mask), broadcast = ntohl((n.ip & n.mask) | ~n.mask);
    return {htonl(network + 1), htonl(broadcast - 1)};
}

void appendAddressInput(pageText& out, const char16_t* id, uint32_t ip) {
    out += u"<input type=\"text\" id=\"";
    out += id;
    // The filter allows only digits and dots to be typed; at most 15 characters fit a dotted
    // address.
    out += u"\" name=\"ipedit\" maxlength=\"15\" size=\"15\" filter=\"0~9.\" value=\"" + dotted(ip) + u"\">";
}

pageText newRowHtml() {
    // The new row has no address inputs; save recognises it by its num "new" and skips it.
    return u"<td>" + dhcpRanges_interfaceSelectHtml(u"new", nullptr) + u"</td><td></td><td></td><td></td>";
}

void refreshServedAddresses() {
    // The interfaces, bind list and sockets are refreshed before any select is built, because the
    // select lists interfaceSockets.
    refreshInterfaces();
    bindAddresses.load();
    syncInterfaceSockets();
}

} // namespace

pageText dhcpRanges_interfaceSelectHtml(const pageText& num, const netInterface* record) {
    pageText out = u"<select id=\"iterfacesList\" num=\"" + num + u"\" novalue=\" \" style=\"width:10em\">";
    // One option per interface socket; an option is selected when its address equals the record's
    // ip.
    for (uint32_t i = 0; i < interfaceSockets.count(); ++i) {
        uint32_t ip = interfaceSockets.entryAt(i).ip;
        appendOption(out, u"", record && record->ip == ip, dotted(ip).c_str());
    }
    out += u"</select>";
    return out;
}

pageText dhcpRanges_hintHtml(const netInterface& record) {
    ipRange r = usable(record);
    return u"Возможны адреса от " + dotted(r.first) + u"<br>и до " + dotted(r.last);
}

pageText dhcpRanges_rowHtml(const ipRange& range, const pageText& num, const netInterface* record,
                            bool useHint) {
    // The usable addresses replace the stored range only when a hint is asked for and an interface
    // is known; without a record the given range is shown.
    ipRange shown = useHint && record ? usable(*record) : range;
    pageText out = u"<td>" + dhcpRanges_interfaceSelectHtml(num, record) + u"&nbsp;&nbsp;&nbsp;</td><td>";
    appendAddressInput(out, u"firstip_editValue", shown.first);
    out += u"&nbsp;-&nbsp;";
    appendAddressInput(out, u"lastip_editValue", shown.last);
    out += u"</td><td><span id=\"comment\">";
    // A row with no matching interface gets an empty hint cell.
    if (record) out += dhcpRanges_hintHtml(*record);
    out += u"</span></td><td><button id=\"editDelete\" class=\"command border\" num=\"" + num +
           u"\">-</button></td>";
    return out;
}

pageText utility_dhcprangesPage() {
    refreshServedAddresses();
    bool allowed = isAdministrator();
    pageText out;
    appendUtilityHeader(out, u"Диапазоны IP-адресов DHCP");
    appendUtilityContents(out, allowed);
    out += u"<table id=\"ranges_editor\" "
           u"cellspacing=\"3\"><tr><td><b>Интерфейс:</b></td><td><b>Диапазон:</b></td>"
           u"</tr>";
    ipRangeList ranges;
    loadIpRanges(ranges);
    // Stored rows are numbered 0 to n-1 in load order, and rows added later continue from n.
    rangeRowCounter = 0;
    for (const ipRange& r : ranges)
        out += u"<tr>" + dhcpRanges_rowHtml(r, pageNumber(rangeRowCounter++), interfaceOfRange(r), false) +
               u"</tr>";
    out += u"<tr>" + newRowHtml() + u"</tr></table>";
    out += u"<div .div_h><button id=\"saveRanges\" class=\"command savebutton\">Сохранить диапазоны и "
           u"перезапустить "
           u"службу NVDHCP</button><button id=\"restoreRanges\" class=\"command "
           u"cancelbutton\">Восстановить</button></div></div>";
    if (!allowed) out += runAsAdministratorText;
    return out;
}

bool dhcpRanges_readRow(HELEMENT row, ipRange& range) {
    UINT children = 0;
    HTMLayoutGetChildrenCount(row, &children);
    // A deleted row has had its content emptied, so zero children reads as "no range" without
    // raising an internal error.
    if (!children) return false;
    HELEMENT first = findElement("input#firstip_editValue", row),
             last = findElement("input#lastip_editValue", row);
    if (!first || !last) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    ipRange r{};
    if (!ipFromTextW(elementText(first).c_str(), &r.first) ||
        !ipFromTextW(elementText(last).c_str(), &r.last) || !inOrder(r))
        return false;
    range = r;
    return true;
}

void dhcpRanges_onInterfaceChosen(HELEMENT select) {
    pageText num = elementAttribute(select, "num");
    pageText chosen = elementText(findElement("caption", select));
    // An empty caption means nothing was chosen, so the row is left unchanged.
    if (chosen.empty()) return;
    uint32_t ip = 0;
    // The parse result is ignored: a caption that fails to parse leaves ip at 0, and the interface
    // is then looked up with the one-address range {0,0}.
    ipFromTextW(chosen.c_str(), &ip);
    const netInterface* record = interfaceOfRange({ip, ip});
    HELEMENT row = closestElement(select, "tr");
    HELEMENT table = row ? closestElement(row, "table") : nullptr;
    if (!row || !table) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // In the new row, the row is redrawn as range row number n with the interface's usable
    // addresses, and a fresh new row is inserted at index 0x7FFFFFFF, which places it after the
    // last row.
    if (equalNoCase(num.c_str(), u"new")) {
        int n = rangeRowCounter++;
        setElementHtml(row, dhcpRanges_rowHtml({0, 0}, pageNumber(n), record, true));
        HELEMENT added = nullptr;
        if (HTMLayoutCreateElement("tr", nullptr, &added) != HLDOM_OK ||
            HTMLayoutInsertElement(added, table, 0x7FFFFFFF) != HLDOM_OK) {
            FDK_INTERNAL_ERROR();
            return;
        }
        setElementHtml(added, newRowHtml());
        HTMLayoutUpdateElement(table, true);
        return;
    }
    int32_t number = -1;
    std::string numText(num.begin(), num.end());
    // The row's num must parse (parseNumber returning 2) and be one of the numbers handed out
    // since the page was built.
    if (parseNumber(numText.c_str(), &number) != 2 || number < 0 || number >= rangeRowCounter) {
        FDK_INTERNAL_ERROR();
        return;
    }
    ipRange range{};
    if (!dhcpRanges_readRow(row, range)) {
        utilityBox(u"Ошибка в диапазоне.", u"Ошибка");
        return;
    }
    // The interface is checked after the range is read, so an invalid range is reported to the
    // user before this internal error.
    if (!record) {
        FDK_INTERNAL_ERROR();
        return;
    }
    uint32_t network = record->ip & record->mask;
    ipRange moved{network | (range.first & ~record->mask), network | (range.last & ~record->mask)};
    setElementHtml(row, dhcpRanges_rowHtml(moved, num, record, false));
    HTMLayoutUpdateElement(row, true);
}

void dhcpRanges_deleteRow(HELEMENT button) {
    HELEMENT row = closestElement(button, "tr");
    if (!row) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // Emptying the row also removes its select, so save no longer visits it and readRow reads it
    // as empty.
    HTMLayoutSetElementInnerText16(row, u"", 0);
}

void saveDhcpRanges() {
    HELEMENT table = findElement("table#ranges_editor");
    if (!table) {
        FDK_INTERNAL_ERROR();
        return;
    }
    elementsMatching selects(table, "select");
    std::string text;
    bool failed = false;
    for (HELEMENT select : selects) {
        // The new row is skipped because it has no addresses.
        if (equalNoCase(elementAttribute(select, "num").c_str(), u"new")) continue;
        HELEMENT row = closestElement(select, "tr");
        if (!row) {
            FDK_INTERNAL_ERROR();
            return;
        }
        ipRange r{};
        bool valid = dhcpRanges_readRow(row, r);
        HELEMENT cell = nullptr;
        HTMLayoutGetNthChild(row, 1, &cell);
        // Child 1 is the address cell; a failing row gets the range_error class and a valid one
        // has that class cleared.
        if (cell) HTMLayoutSetAttributeByName(cell, "class", valid ? u"" : u"range_error");
        if (!valid) {
            failed = true;
            // The loop keeps going so that every invalid row is marked before the single box is
            // shown.
            continue;
        }
        char first[16], last[16];
        text += std::string(ipToTextA(first, r.first)) + "-" + ipToTextA(last, r.last) + "\n";
    }
    if (failed) {
        utilityBox(u"Указаны некорректные диапазоны.", u"Ошибка");
        return;
    }
    char16_t path[260];
    folderFilePath(path, installFolders.folder(folderDhcp), "ip_range");
    // The service is not restarted over a file that was not written: it would serve the old ranges.
    bool written = writeTextFile(path, text.c_str());
    // The refresh and rebuild happen even when the write failed, so the page is built again from
    // whatever loadIpRanges now returns.
    refreshServedAddresses();
    pageHooks.renderUtilityPage();
    if (written && isAdministrator()) {
        // The DHCP service is looked up by label and its utilityID is passed as a one-element
        // list.
        const int dhcp[] = {bootServiceByLabel("DHCP")->utilityID};
        restartRunningServices(dhcp, 1, rangesPage);
    }
}
