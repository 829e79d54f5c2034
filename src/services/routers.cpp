/*
 * Keeps a table of interface-address and router pairs, mirrored in one file per interface in the
 * DHCP folder. routerOfInterface fills the table from those files on first use and falls back to
 * the interface's gateway. setRouterOfInterface changes the table and the file together, deleting
 * the file when the router is cleared.
 */
#include "routers.h"

#include <cstring>

#include "basic_terminal.h"
#include "boundedText.h"
#include "dirEnum.h"
#include "installPaths.h"
#include "ipv4.h"
#include "programLog.h"
#include "smallFiles.h"
#include "textConfigFile.h"

routerTable routers;

namespace {

constexpr const char* fdkModule = "routers";

const char filePrefix[] = "router_";

// "router_" plus a dotted address is at most 22 characters, which fits the 32-byte name.
void routerFilePath(char16_t* out260, uint32_t interfaceIp) {
    char name[32], ip[16];
    strCopyN(name, filePrefix, sizeof name);
    strAppendN(name, ipToTextA(ip, interfaceIp), sizeof name);
    folderFilePath(out260, installFolders.folder(folderDhcp), name);
}

// The router a file names, or 0 when it cannot be read or holds no address.
uint32_t readRouterFile(const char16_t* path) {
    byteLineReader reader;
    uint32_t router = 0;
    if (reader.open(path) && reader.nextLine() && ipFromTextA(reader.line.text, &router)) return router;
    return 0;
}

// With last set the latest entry for the address wins, otherwise the earliest; -1 when there is
// none.
int entryOf(uint32_t interfaceIp, bool last) {
    int found = -1;
    for (uint32_t i = 0; i < routers.entries.count; ++i) {
        if (routers.entries.items[i].interfaceIp != interfaceIp) continue;
        found = int(i);
        if (!last) break;
    }
    return found;
}

} // namespace

void loadRouters() {
    routers.entries.count = 0;
    filesEnum files(installFolders.folder(folderDhcp).text, "router_*");
    while (files.next()) {
        char name[260];
        wideToNarrowN(name, files.name, sizeof name);
        uint32_t interfaceIp = 0;
        // The interface address is parsed from the name after the prefix; files whose names do not
        // parse are left untouched.
        if (!ipFromTextA(name + strlen(filePrefix), &interfaceIp)) continue;
        uint32_t router = readRouterFile(files.path);
        const netInterface* record = interfaceByIp(interfaceIp);
        // A file naming no router, or naming the interface's current gateway, is deleted. Files
        // for addresses missing from the interface table are kept.
        if (router == 0 || (record && router == record->gateway)) {
            deleteIfPresent(files.path);
            continue;
        }
        routers.entries.push({interfaceIp, router}); // the 257th is reported by the push
    }
    routers.loaded = true;
}

uint32_t routerOfInterface(const netInterface& record) {
    if (!routers.loaded) loadRouters();
    int i = entryOf(record.ip, true);
    return i < 0 ? record.gateway : routers.entries.items[i].router;
}

bool setRouterOfInterface(uint32_t interfaceIp, uint32_t mask, uint32_t router) {
    char16_t path[260];
    routerFilePath(path, interfaceIp);
    // A router of 0 clears, though it lies in no subnet.
    if (router != 0 && (interfaceIp & mask) != (router & mask)) return false;
    // Clearing removes the file and the first table entry for the address; a router equal to the
    // interface's own address also clears.
    if (router == 0 || router == interfaceIp) {
        deleteIfPresent(path);
        int i = entryOf(interfaceIp, false);
        if (i >= 0) {
            for (uint32_t j = uint32_t(i) + 1; j < routers.entries.count; ++j)
                routers.entries.items[j - 1] = routers.entries.items[j];
            --routers.entries.count;
        }
        return true;
    }
    // The table changes before the file is written, so a failed write still leaves the new router
    // in the table for this run.
    int i = entryOf(interfaceIp, false);
    if (i >= 0)
        routers.entries.items[i].router = router;
    else
        routers.entries.push({interfaceIp, router});
    char text[16];
    if (!writeTextFile(path, ipToTextA(text, router))) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    return true;
}
