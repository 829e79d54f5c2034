/*
 * Reads the IPv4 neighbour table into arpRow records. readArpTable asks the installed source when
 * a test has set one, and otherwise parses /proc/net/arp. Both are guarded by sourceLock, so
 * setArpSource may race with readers.
 */
#include "arpTable.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <net/if.h>
#include <net/if_arp.h>
#include <sstream>

namespace platform {

namespace {

std::mutex sourceLock;
arpSource installedSource;

// Accepts exactly six hex groups of one or two digits. The trailing %c makes
// "aa:bb:cc:dd:ee:ff:00" scan seven items, so it is rejected.
bool parseMac(const std::string& text, arpRow& row) {
    unsigned b[6];
    char tail;
    if (sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) !=
        6)
        return false;
    for (int i = 0; i < 6; ++i)
        row.physAddr[i] = uint8_t(b[i]);
    row.physAddrLen = 6;
    return true;
}

} // namespace

void parseProcArp(const std::string& text, std::vector<arpRow>& rows) {
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string ip, hwType, flags, mac, mask, device;
        // Lines with fewer than six fields are skipped, as are lines with a bad address or MAC.
        if (!(fields >> ip >> hwType >> flags >> mac >> mask >> device)) continue;
        arpRow row{};
        in_addr address;
        if (inet_pton(AF_INET, ip.c_str(), &address) != 1 || !parseMac(mac, row)) continue;
        row.addr = address.s_addr;
        // 0 when the device name is not a known interface.
        row.ifIndex = if_nametoindex(device.c_str());
        // The flags are hex. For example, 0x2 (ATF_COM only) is dynamic, 0x6 (with ATF_PERM) is
        // static, and 0x0 is incomplete.
        unsigned long bits = strtoul(flags.c_str(), nullptr, 16);
        row.type = !(bits & ATF_COM)   ? ARP_TYPE_INVALID
                   : (bits & ATF_PERM) ? ARP_TYPE_STATIC
                                       : ARP_TYPE_DYNAMIC;
        rows.push_back(row);
    }
}

bool readArpTable(std::vector<arpRow>& rows) {
    rows.clear();
    {
        std::lock_guard<std::mutex> guard(sourceLock);
        // The rows are already cleared, and the installed source fills them itself while the lock
        // is held.
        if (installedSource) return installedSource(rows);
    }
    std::ifstream file("/proc/net/arp");
    // False only when the file cannot be opened. An empty or unparsable text still gives true with
    // no rows.
    if (!file) return false;
    std::stringstream text;
    text << file.rdbuf();
    parseProcArp(text.str(), rows);
    return true;
}

void setArpSource(arpSource source) {
    std::lock_guard<std::mutex> guard(sourceLock);
    installedSource = std::move(source);
}

} // namespace platform
