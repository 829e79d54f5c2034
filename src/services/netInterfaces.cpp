/*
 * Reads the kernel's adapter list into fixed-capacity tables, one record per usable IPv4 address,
 * then corrects each record's mask and gateway from the kernel's address table. findInterfaces
 * fills the program-wide table once. refreshInterfaces builds a second table and merges it in,
 * removing vanished addresses and appending new ones. listLocalIps picks the addresses to serve on
 * from the table, in table order: those the BindIP list allows and, per adapter name, only the
 * first.
 */
#include "netInterfaces.h"

#include <cstring>
#include <vector>

#include "MAC.h"
#include "bindIPsList.h"
#include "boundedText.h"
#include "ipv4.h"
#include "netAdapters.h"
#include "programLog.h"
#include "textCompare.h"
#include "textConversions.h"

interfaceTable interfaces;

namespace {

constexpr const char* fdkModule = "netInterfaces";

constexpr uint32_t defaultMask = 0x00FFFFFF; // 255.255.255.0 in network order
constexpr uint32_t maxUsableMtu = 65535;

// Drops zero, the all-ones address, one fixed value, and any address whose first two bytes in
// network order are 169 and 254.
bool skippedAddress(uint32_t ip) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&ip);
    return ip == 0 || ip == 0x0100007F || ip == 0xFFFFFFFF || (b[0] == 169 && b[1] == 254);
}

// Linear search where the first match wins; -1 when the address is absent.
int indexOfIp(const interfaceTable& table, uint32_t ip) {
    for (uint32_t i = 0; i < table.count; ++i)
        if (table.items[i].ip == ip) return int(i);
    return -1;
}

bool sameAdapter(const netInterface& a, const netInterface& b) {
    return wcsEqual(a.adapterName, b.adapterName);
}

} // namespace

void buildInterfaceTable(interfaceTable& table) {
    table.count = 0;
    std::vector<platform::netAdapter> adapters;
    if (!platform::readNetAdapters(adapters)) {
        printMessage("Failed to execute GetAdapteraAddresses. Error: %d", errno);
        return;
    }
    for (const platform::netAdapter& adapter : adapters) {
        // Skips adapters with an MTU of 0 or of 65535 and above, so the 16-bit field always holds
        // the whole MTU.
        if (adapter.mtu == 0 || adapter.mtu >= maxUsableMtu) continue;
        for (uint32_t ip : adapter.addresses) {
            if (skippedAddress(ip)) continue;
            netInterface record{};
            record.ip = ip;
            record.mask = defaultMask;
            record.mtu = uint16_t(adapter.mtu);
            memcpy(record.mac, adapter.mac, 6);
            narrowToWideN(record.adapterName, adapter.name.c_str(), 128);
            record.gateway = adapter.gateway ? adapter.gateway : ip;
            record.ifIndex = adapter.ifIndex;
            table.push(record); // a full table is reported by the push
        }
    }
    std::vector<platform::addressRow> rows;
    if (!platform::readAddressTable(rows)) {
        printMessage("GetIpAddrTable failed with error %d", errno);
        return;
    }
    for (const platform::addressRow& row : rows) {
        int i = indexOfIp(table, row.address);
        if (i < 0) continue;
        netInterface& record = table.items[i];
        record.mask = row.mask;
        if ((record.gateway & record.mask) != (record.ip & record.mask)) record.gateway = record.ip;
    }
}

void findInterfaces() {
    // Only the first call builds and logs; later calls return even when the first call found
    // nothing.
    static bool found = false;
    if (found) return;
    found = true;
    buildInterfaceTable(interfaces);
    for (uint32_t i = 0; i < interfaces.count; ++i) {
        const netInterface& r = interfaces.items[i];
        char ip[16], mask[16], mac[macTextSize], name[utf8BufferSize];
        printMessage("Found interface %s/%s mtu %d mac %s adapter %s.", ipToTextA(ip, r.ip),
                     ipToTextA(mask, r.mask), int(r.mtu), macToTextCase(mac, false, r.mac),
                     wideToUtf8(name, r.adapterName));
    }
}

bool refreshInterfaces() {
    static interfaceTable fresh; // 256 records do not belong on the stack
    buildInterfaceTable(fresh);
    bool changed = false;
    // Removal shifts the later records down to keep their order. So i stays put after a removal,
    // and the record moved into its place is tested next.
    for (uint32_t i = 0; i < interfaces.count;) {
        if (indexOfIp(fresh, interfaces.items[i].ip) >= 0) {
            ++i;
            continue;
        }
        char ip[16];
        printMessage("Delete old interface IP=%s, not found in Windows.",
                     ipToTextA(ip, interfaces.items[i].ip));
        for (uint32_t j = i + 1; j < interfaces.count; ++j)
            interfaces.items[j - 1] = interfaces.items[j];
        --interfaces.count;
        changed = true;
    }
    for (uint32_t i = 0; i < fresh.count; ++i) {
        int at = indexOfIp(interfaces, fresh.items[i].ip);
        if (at >= 0) {
            // A kept address takes the fresh record's mask, gateway and other fields, but such
            // updates alone do not count as a change.
            interfaces.items[at] = fresh.items[i];
            continue;
        }
        char ip[16];
        printMessage("Added new interface IP=%s, found in Windows.", ipToTextA(ip, fresh.items[i].ip));
        // New addresses are appended at the end, and one that the full table refuses is not
        // counted as a change.
        if (interfaces.push(fresh.items[i])) changed = true;
    }
    return changed;
}

uint32_t interfaceCount() {
    return interfaces.count;
}

const netInterface& interfaceAt(uint32_t index) {
    static const netInterface zeros{};
    if (index >= interfaces.count) {
        FDK_INTERNAL_ERROR();
        return zeros;
    }
    return interfaces.items[index];
}

const netInterface* interfaceByIp(uint32_t ip) {
    int i = indexOfIp(interfaces, ip);
    return i < 0 ? nullptr : &interfaces.items[i];
}

// Every chosen address must be in the table, else the result is an internal error and false.
// Adapters are compared by name only.
bool firstIpOfAdapter(const netInterface& record, const localIpList& chosen) {
    for (uint32_t i = 0; i < chosen.count; ++i) {
        const netInterface* other = interfaceByIp(chosen.items[i]);
        if (!other) {
            FDK_INTERNAL_ERROR();
            return false;
        }
        if (sameAdapter(*other, record)) {
            char skipped[16], used[16], name[utf8BufferSize];
            printMessage("Skip IP %s. On adapter %s already used IP %s.", ipToTextA(skipped, record.ip),
                         wideToUtf8(name, record.adapterName), ipToTextA(used, other->ip));
            return false;
        }
    }
    return true;
}

void listLocalIps(localIpList& out) {
    out.count = 0;
    for (uint32_t i = 0; i < interfaces.count; ++i) {
        const netInterface& record = interfaces.items[i];
        if (bindAddresses.size() > 0 && !bindAddresses.contains(record.ip)) continue;
        if (firstIpOfAdapter(record, out)) out.push(record.ip);
    }
}
