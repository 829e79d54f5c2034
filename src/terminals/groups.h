// Subnet groups: numbered groups of terminals by network, kept in default.fdk of the everyone folder,
// which the boot services and the terminals read too. A group's configuration lives in the
// pseudo-terminal FF:FF:FF:FF:FF:<number>.
#pragma once

#include <cstdint>
#include <vector>

#include "MAC.h"
#include "stroka.h"

class terminalGroup {
  public:
    uint8_t number = 0;   // 1 to 255: the sixth byte of the pseudo-MAC
    uint32_t network = 0; // network byte order; 0 is the group of all other terminals
    uint32_t prefix = 0;  // 0 to 32; 32 for "all" as loaded
    strokaW name;         // may be empty

    void assign(const terminalGroup& other);
    void clearName();
    // The name, or "Группа " and the number as two lower-case hex digits when it is empty.
    strokaW displayName() const;
    // Network 0 with the prefix "all" loads with (32) or the one the group editor gives it (0): at the
    // end of the table, the group for every terminal no other group takes, written as the word "all".
    bool coversAll() const { return network == 0 && (prefix == 32 || prefix == 0); }
};

namespace groups {

// The program-wide table in file order; empty until load.
extern std::vector<terminalGroup> table;

// Reads default.fdk into the table. False when the file cannot be read; the table is then unchanged.
bool load();
// The same over a file's bytes (UTF-16LE or UTF-8): empties the table and parses every line. Lines that
// do not parse are skipped; reading ends after the "all" group, so it is always the last one.
void loadFromBytes(const uint8_t* bytes, uint32_t n);
// One line of the file (without its line end, comment already dropped). False for a line that does
// not parse; `coversAll` tells the "all" group.
bool parseGroupLine(const char16_t* line, terminalGroup& out, bool* coversAll);

// Writes the table in its order as the whole new default.fdk: FF FE, then "nn range name" CR LF a
// group, UTF-16LE, so that the next load gives the same table: the range of the last group is "all"
// when it covers all, the others are written as network and prefix (a prefix of 0 as the mask
// 0.0.0.0). A table that cannot be written so (a prefix above 32, a name that would not read back
// as it is) is refused. Failures are logged; the old file then stays as it was.
bool save();

void clear();
void append(const terminalGroup& group);

} // namespace groups

// The display name of the first group with the number, or "N/A".
strokaW groupNameById(uint32_t number);
// The display name of the first group whose number is the MAC's sixth byte, or "Неопределенная группа".
strokaW groupNameOfMac(const MAC& mac);
