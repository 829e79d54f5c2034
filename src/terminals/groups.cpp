/*
 * Keeps the terminal groups in a table loaded from default.fdk in the shared folder, each line
 * holding a hex group number, an address range and a name. Loading parses the lines and stops at
 * the "all" group. Saving rebuilds every line and refuses the whole save when one would not read
 * back the same; otherwise it replaces the file in one step as UTF-16LE with a byte-order mark.
 * Lookups scan the table for a group number, given directly or taken from the last byte of a MAC.
 */
#include "groups.h"

#include <string>

#include "atomicFile.h"
#include "boundedText.h"
#include "displayNames.h"
#include "hexDigits.h"
#include "installPaths.h"
#include "ipv4.h"
#include "nativePath.h"
#include "programLog.h"
#include "textCompare.h"
#include "textConfigFile.h"
#include "textFormat.h"
#include "textNumbers.h"
#include "textTokens.h"

namespace groups {
// Loading replaces the table; the lookups take the first group with a matching number.
std::vector<terminalGroup> table;
}

namespace {

constexpr const char* fdkModule = "groups";


constexpr const char* groupsFileName = "default.fdk";

void groupsFilePath(char16_t* out260) {
    folderFilePath(out260, installFolders.folder(folderEveryone), groupsFileName);
}

// Lines until the reader ends; the "all" group ends the table.
void readGroupLines(configTextReader& reader) {
    // A reread starts from an empty table; lines that do not parse are passed over, and lines
    // after "all" are never read.
    groups::table.clear();
    while (reader.nextLine(false)) {
        terminalGroup group;
        bool all = false;
        if (!groups::parseGroupLine(reader.line().text, group, &all)) continue;
        groups::table.push_back(group);
        if (all) break;
    }
}

// The range as the loader reads it back: "all" for the group of all others, which the table ends
// with (a prefix of 0, as the group editor gives it, would be refused); elsewhere the network and the
// prefix, or the mask 0.0.0.0 for a prefix of 0. False for a prefix that no range gives.
bool rangeText(char16_t* out64, const terminalGroup& group, bool last) {
    if (last && group.coversAll()) {
        wcsCopy64(out64, u"all");
        return true;
    }
    if (group.prefix > 32) return false;
    char16_t address[16];
    if (group.prefix == 0)
        swprintfN(out64, 64, u"%s/0.0.0.0", ipToTextW(address, group.network));
    else
        swprintfN(out64, 64, u"%s/%u", ipToTextW(address, group.network), group.prefix);
    return true;
}

// "nn range name" CR LF when the line reads back as the group; false otherwise.
bool appendGroupLine(strokaW& text, const terminalGroup& group, bool last) {
    char16_t head[80], range[64], hex[3];
    if (!rangeText(range, group, last)) return false;
    byteToHexW(hex, group.number, false);
    swprintfN(head, 80, u"%s %s ", hex, range);
    uint32_t headLength = uint32_t(wcsLenBounded(head, 80));
    // The name gets the room left after the head on one line; a unit it would lose refuses the
    // line rather than saving a different name.
    if (firstUnitLostOnLine(group.name.text, group.name.length, configLineCapacity - 1 - headLength) >= 0)
        return false;
    // An append that did not add everything leaves the length short of this, and the line then
    // counts as failed.
    uint32_t expected = text.length + headLength + group.name.length + 2;
    text.appendZ(head);
    text.append(group.name.text, group.name.length);
    text.append(u"\r\n", 2);
    return text.length == expected;
}

// Name lookups for group pseudo-terminals in lists of terminals.
void groupNameInto(const MAC& mac, strokaW& out) {
    out.assignFrom(groupNameOfMac(mac));
}
// The comma expression registers groupNameInto as the group-name source during this file's static
// initialization.
const bool groupNamesInstalled = (setGroupNameSource(groupNameInto), true);

} // namespace

void terminalGroup::assign(const terminalGroup& other) {
    if (&other == this) return;
    number = other.number;
    network = other.network;
    prefix = other.prefix;
    name.assignFrom(other.name);
}

void terminalGroup::clearName() {
    name.clear();
}

strokaW terminalGroup::displayName() const {
    if (!name.empty()) return name;
    // An unnamed group shows a fixed word followed by its number in hex.
    char16_t hex[3];
    byteToHexW(hex, number, false);
    strokaW out(u"Группа ");
    out.appendZ(hex);
    return out;
}

bool groups::parseGroupLine(const char16_t* line, terminalGroup& out, bool* coversAll) {
    if (!line) return false;
    uint8_t number = 0;
    const char16_t* p = nullptr;
    // Only a result of parseMore goes on: the number must be followed by further text.
    if (parseHexByteW(line, &number, &p) != parseMore) return false;
    p = skipBlanks(p);
    uint32_t network = 0, prefix = 32;
    bool all = matchKeywordNoCase(&p, "all");
    if (!all) {
        // Either slash separates the network from the mask or the length.
        if (!ipFromTextW(p, &network, &p) || (*p != u'/' && *p != u'\\')) return false;
        ++p;
        uint32_t mask = 0;
        int32_t length = 0;
        // A dotted mask is tried first and turned into its prefix length; otherwise a decimal
        // length of 1 to 32 is needed.
        if (ipFromTextW(p, &mask, &p)) {
            prefix = uint32_t(prefixLengthOfMask(mask));
        } else if (parseIntW(p, &length, &p) != parseNone && length >= 1 && length <= 32) {
            prefix = uint32_t(length);
        } else {
            return false;
        }
    }
    p = skipBlanks(p);
    // out is written only after the whole range has parsed, so a refused line leaves it untouched;
    // the rest of the line, possibly empty, becomes the name.
    out.number = number;
    out.network = network;
    out.prefix = prefix;
    out.name.assignW(p);
    if (coversAll) *coversAll = all;
    return true;
}

bool groups::load() {
    char16_t path[260];
    groupsFilePath(path);
    configTextReader reader;
    // A file that cannot be opened leaves the table as it was and returns false.
    if (!reader.openConfigReader(path)) return false;
    readGroupLines(reader);
    return true;
}

void groups::loadFromBytes(const uint8_t* bytes, uint32_t n) {
    configTextReader reader;
    if (!reader.openConfigBytes(bytes, n)) {
        // Unlike load, bytes that cannot be opened empty the table.
        table.clear();
        return;
    }
    readGroupLines(reader);
}

bool groups::save() {
    char16_t path[260];
    groupsFilePath(path);
    strokaW text(u"\xFEFF");
    // The first unit is the byte-order mark; complete is false if even that was not added.
    bool complete = text.length == 1;
    for (size_t i = 0; complete && i < table.size(); ++i)
        complete = appendGroupLine(text, table[i], i + 1 == table.size());
    if (!complete) { // the old file stays as it was
        reportError("ERROR", fdkModule, __LINE__, "Failed to put line into file default.fdk.");
        return false;
    }
    std::string bytes;
    bytes.reserve(size_t(text.length) * 2);
    // Each unit goes out low byte first, matching the mark.
    for (uint32_t i = 0; i < text.length; ++i) {
        bytes += char(text.text[i] & 0xFF);
        bytes += char(text.text[i] >> 8);
    }
    if (!platform::writeFileAtomic(toNativePath(path), bytes.data(), bytes.size())) {
        reportError("ERROR", fdkModule, __LINE__, "Failed to open file default.fdk.");
        return false;
    }
    return true;
}

void groups::clear() {
    table.clear();
}

void groups::append(const terminalGroup& group) {
    table.push_back(group);
}

strokaW groupNameById(uint32_t number) {
    for (const terminalGroup& group : groups::table)
        if (group.number == number) return group.displayName();
    return strokaW(u"N/A");
}

strokaW groupNameOfMac(const MAC& mac) {
    for (const terminalGroup& group : groups::table)
        if (group.number == mac.bytes[5]) return group.displayName();
    return strokaW(u"Неопределенная группа");
}
