/*
 * Reads the DHCP address pools from the ip_range file, one "first-last" line at a time, and keeps
 * a range only when one interface's subnet holds both of its ends. interfaceOfRange walks the
 * program-wide bound-socket table and matches each socket to its interface record. The same test,
 * on a one-address range, is installed at static initialisation as the check for a terminal's
 * fixed address.
 */
#include "ipRanges.h"

#include <arpa/inet.h>
#include <cstring>

#include "boundedText.h"
#include "installPaths.h"
#include "ipv4.h"
#include "programLog.h"
#include "smallFiles.h"
#include "socketSet.h"
#include "terminal.h"
#include "textConfigFile.h"
#include "textConversions.h"

namespace {

constexpr const char* fdkModule = "sysiprange";

constexpr size_t partCapacity = 64;

// A part of a range line: empty text and "0.0.0.0" mean no address.
bool readPart(const char* text, uint32_t& ip, bool& empty) {
    empty = !*text || strcmp(text, "0.0.0.0") == 0;
    return empty || ipFromTextA(text, &ip);
}

// The comma expression installs the check during static initialisation, before main runs; the bool
// itself is never read.
const bool subnetCheckInstalled = (setIpSubnetCheck(ipInServedSubnet), true);

} // namespace

bool ipInServedSubnet(uint32_t ip) {
    return interfaceOfRange(ipRange{ip, ip}) != nullptr;
}

const netInterface* interfaceOfRange(const ipRange& range) {
    for (uint32_t i = 0; i < interfaceSockets.count(); ++i) {
        const netInterface* record = interfaceByIp(interfaceSockets.entryAt(i).ip);
        if (!record) {
            FDK_INTERNAL_ERROR();
            continue;
        }
        // A range whose first address lies outside this interface's subnet is tried on the next
        // interface.
        if (!inSubnetOf(*record, range.first)) continue;
        if (range.last == range.first || inSubnetOf(*record, range.last)) return record;
        char first[16], last[16];
        // The range starts in this subnet but ends elsewhere: it is reported, and the search goes
        // on to the remaining interfaces.
        printMessage("WARNING! sysiprange: Range '%s-%s' contains IPs is from different subnets.",
                     ipToTextA(first, range.first), ipToTextA(last, range.last));
    }
    return nullptr;
}

bool addIpRange(const char* line, ipRangeList& list) {
    char first[partCapacity] = {}, second[partCapacity] = {};
    const char* dash = strchr(line, '-');
    const char* rest = dash ? dash : line + strlen(line);
    while (*rest == '-')
        ++rest;
    size_t firstLength = size_t((dash ? dash : rest) - line);
    if (firstLength >= partCapacity || strlen(rest) >= partCapacity) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    memcpy(first, line, firstLength);
    strCopyN(second, rest, partCapacity);

    ipRange range{0, 0};
    bool firstEmpty, secondEmpty;
    bool ok = readPart(first, range.first, firstEmpty) && readPart(second, range.last, secondEmpty) &&
              !(firstEmpty && secondEmpty);
    if (ok && firstEmpty) range.first = range.last;
    if (ok && secondEmpty) range.last = range.first;
    if (!ok || ntohl(range.last) < ntohl(range.first)) {
        printMessage("sysiprange: Error in IP range line: '%s'.", line);
        return false;
    }
    if (interfaceOfRange(range)) list.push_back(range);
    return true;
}

void loadIpRanges(ipRangeList& list) {
    char16_t path[260];
    folderFilePath(path, installFolders.folder(folderDhcp), "ip_range");
    if (!fileExists(path)) return;
    byteLineReader reader;
    if (!reader.open(path)) {
        char text[utf8BufferSize];
        printMessage("sysiprange: File %s open failed.", wideToUtf8(text, path));
        return;
    }
    while (reader.nextLine())
        addIpRange(reader.line.text, list);
}
