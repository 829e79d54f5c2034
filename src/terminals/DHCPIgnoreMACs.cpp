/*
 * Keeps a MAC list and a flag in two files of the DHCP folder; together they decide which clients
 * the DHCP service leaves alone. load reads the flag and the list and skips lines that are not
 * usable MACs. Callers then edit the list with add and remove, and write both files back with
 * save. ignores answers the question for one MAC from the flag and the list.
 */
#include "DHCPIgnoreMACs.h"

#include <string>

#include "programLog.h"
#include "installPaths.h"
#include "smallFiles.h"
#include "terminalID.h"
#include "textConfigFile.h"
#include "textConversions.h"
#include "textNumbers.h"

ignoreMacList networkPanelIgnoreList;
ignoreMacList utilityIgnoreList;

namespace {

constexpr const char* fdkModule = "DHCPIgnoreMACs";


void dhcpFilePath(char16_t* out260, const char* name) {
    folderFilePath(out260, installFolders.folder(folderDhcp), name);
}

// A line with ':' or '.' between the pairs that names a MAC which can be a terminal.
bool parseListedMac(const strokaA& line, MAC& mac) {
    // ':' is tried first and then '.'; a line is kept only when one of them parses to a MAC that
    // macIsReal accepts.
    for (char separator : {':', '.'}) {
        MAC parsed;
        if (parsed.macFromTextA(line.text, separator) && macIsReal(parsed)) {
            mac = parsed;
            return true;
        }
    }
    return false;
}

// After a line too long for the reader, the rest of that physical line belongs to it.
void skipRestOfLine(byteLineReader& reader) {
    while (reader.position < reader.count && reader.text[reader.position] != '\r' &&
           reader.text[reader.position] != '\n')
        ++reader.position;
}

} // namespace

void ignoreMacList::readMacs(byteLineReader& reader) {
    // A bad line is logged and skipped: stopping there would drop every MAC below it at the next save.
    while (reader.nextLine() || reader.lineFailed()) {
        MAC mac;
        // A line the reader could not take is logged with empty text; for either kind of bad line,
        // the rest of its physical line is skipped before the next one.
        if (reader.lineFailed() || !parseListedMac(reader.line, mac)) {
            reportError("ERROR", fdkModule, __LINE__, "DHCPIgnoreMACs: Error in line %s.",
                        reader.lineFailed() ? "" : reader.line.text);
            skipRestOfLine(reader);
            continue;
        }
        MAC* copy = new MAC(mac);
        if (!macs.push(copy)) delete copy; // the full list reported it
    }
}

void ignoreMacList::clear() {
    flag = 0;
    macs.clearItems();
}

void ignoreMacList::loadMacsFromBytes(const uint8_t* bytes, uint32_t n) {
    macs.clearItems();
    byteLineReader reader;
    if (reader.openBytes(bytes, n)) readMacs(reader);
}

void ignoreMacList::load() {
    char16_t path[260];
    dhcpFilePath(path, "ignore_flag");
    // Any value other than 1, including a missing or unreadable file, gives flag 0.
    flag = readNumberFile(true, false, path) == 1 ? 1 : 0;
    macs.clearItems();

    dhcpFilePath(path, "ignore_macs");
    // No file means an empty list, not an error.
    if (!fileExists(path)) return;
    byteLineReader reader;
    if (!reader.open(path)) {
        char pathText[utf8BufferSize];
        reportError("ERROR", fdkModule, __LINE__, "DHCPIgnoreMACs: File %s open failed.",
                    wideToUtf8(pathText, path));
        return;
    }
    readMacs(reader);
}

bool ignoreMacList::save() {
    std::string text;
    for (uint32_t i = 0; i < macs.size(); ++i) {
        char line[macTextSize];
        text += macs.items[i]->macToTextInto(line, false);
        text += '\n';
    }
    char16_t path[260];
    dhcpFilePath(path, "ignore_macs");
    // The MAC file's result is kept and the flag file is still written, so one failure does not
    // skip the other write.
    bool ok = writeTextFile(path, text.c_str());
    char number[12];
    dhcpFilePath(path, "ignore_flag");
    return writeTextFile(path, utoaA(number, flag)) && ok;
}

bool ignoreMacList::add(const MAC& mac) {
    return macIsReal(mac) && macs.pushUnique(mac);
}

MAC* ignoreMacList::find(const MAC& mac) {
    for (uint32_t i = 0; i < macs.size(); ++i)
        if (*macs.items[i] == mac) return macs.items[i];
    return nullptr;
}

bool ignoreMacList::remove(const MAC& mac) {
    for (uint32_t i = 0; i < macs.size(); ++i)
        if (*macs.items[i] == mac) return macs.erase(i);
    return false;
}

bool ignoreMacList::contains(const MAC& mac) {
    return macIsReal(mac) && find(mac);
}

bool ignoreMacList::ignores(const MAC& mac) {
    // A MAC that cannot be a terminal is always ignored, whatever the flag.
    if (!macIsReal(mac)) return true;
    if (flag == 0) return find(mac) != nullptr;
    if (flag == 1) return find(mac) == nullptr;
    return false;
}
