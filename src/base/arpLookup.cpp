/*
 * Searches the rows from platform::readArpTable in both directions and skips rows of invalid type.
 */
#include "arpLookup.h"

#include <cstring>
#include <vector>

#include "arpTable.h"
#include "programLog.h"
#include "ipv4.h"

namespace {

bool sameBytes(const uint8_t* bytes, uint8_t value, int count) {
    for (int i = 0; i < count; ++i)
        if (bytes[i] != value) return false;
    return true;
}

// A hardware address that can name a terminal: not all 00, all 44 or all FF.
bool canNameTerminal(const uint8_t* bytes) {
    return !sameBytes(bytes, 0x00, 6) && !sameBytes(bytes, 0x44, 6) && !sameBytes(bytes, 0xFF, 6);
}

} // namespace

bool findIpOfMac(const MAC& mac, uint32_t* ip) {
    if (!ip) {
        internalError("misc3", 364);
        return false;
    }
    *ip = 0;
    char text[18];
    printMessage("Search in ARP table for MAC %s", mac.macToTextInto(text, false));
    std::vector<platform::arpRow> rows;
    if (!platform::readArpTable(rows)) return false;
    bool found = false;
    uint32_t address = 0;
    for (const platform::arpRow& row : rows) {
        // Only rows with a six-byte hardware address equal to mac count as matches.
        if (row.type == platform::ARP_TYPE_INVALID || row.physAddrLen != 6 ||
            memcmp(row.physAddr, mac.bytes, 6))
            continue;
        // A second match gives false even though the first one was already logged, and *ip stays
        // 0.
        if (found) return false; // the MAC is ambiguous
        found = true;
        address = row.addr;
        char dotted[16];
        printMessage("Found in ARP table for IP %s", ipToTextA(dotted, address));
    }
    if (found) *ip = address;
    return found;
}

bool findMacOfIp(MAC* mac, uint32_t ip) {
    if (ip == 0) {
        internalError("misc3", 432);
        return false;
    }
    std::vector<platform::arpRow> rows;
    // A null mac gives false without an internal-error report, unlike a zero ip.
    if (!mac || !platform::readArpTable(rows)) return false;
    for (const platform::arpRow& row : rows) {
        if (row.type == platform::ARP_TYPE_INVALID || row.addr != ip) continue;
        if (row.physAddrLen == 6 && canNameTerminal(row.physAddr)) {
            memcpy(mac->bytes, row.physAddr, 6);
            return true;
        }
        // A row for this address whose MAC cannot name a terminal empties mac, and the search goes
        // on. So a false result leaves mac empty when such a row was seen, and unchanged
        // otherwise.
        mac->clear();
    }
    return false;
}
