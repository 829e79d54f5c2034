// DHCP options that the DHCP service gives the terminals: one server-wide set in the DHCP data folder
// and one set per terminal in the terminal's folder, which overrides it option by option. A set is a
// folder with one small file per option, named "%03d" of the code and the extension of the value's
// type; the content is the value as 8-bit text (raw bytes for ".bin") or the marker "[auto]".
#pragma once

#include <cstdint>
#include <vector>

#include "optionsDHCPText.h"
#include "stroka.h"

namespace platform {
class folderFiles;
}

enum dhcpOptionType : uint32_t {
    dhcpTypeStandard = 0, // the type follows from the code
    dhcpTypeIp = 1,
    dhcpTypeIpList = 2,
    dhcpTypeStr = 3,
    dhcpTypeU8 = 4,
    dhcpTypeU16 = 5,
    dhcpTypeU32 = 6,
    dhcpTypeBin = 7,
};

constexpr uint32_t dhcpValueSize = 64;
// Values built in memory hold at most this many bytes; a ".bin" file may give the whole field.
constexpr uint32_t dhcpValueBuilt = 63;
constexpr uint32_t dhcpIpListMax = 15;
// Not an option: the dialog asks for it to learn nothing but the address type.
constexpr uint32_t dhcpPseudoCode = 999;

class dhcpOption {
  public:
    uint32_t code;
    uint8_t value[dhcpValueSize]; // numbers and addresses in network byte order; unused bytes 0
    uint32_t length;
    uint32_t type;
    uint8_t isAuto; // 1: the DHCP service chooses the value; length is then 0

    dhcpOption() { reset(); }
    // The n bytes when n is below 64; a type of 0 becomes the predefined type of the code.
    dhcpOption(uint32_t code, const uint8_t* bytes, uint32_t n, uint8_t isAuto, uint32_t type);
    void reset();
    bool hasValue() const { return isAuto || length > 0; }
};

// The options in the order their files were found; at most one per code after loading.
class dhcpOptionSet {
  public:
    std::vector<dhcpOption> items;

    uint32_t count() const { return uint32_t(items.size()); }
    void clear() { items.clear(); }
};

// The server-wide set; the start code creates it and loads it from the DHCP data folder.
extern dhcpOptionSet* serverDhcpOptions;

struct knownDhcpOption {
    uint32_t code;
    const char16_t* caption;
    uint32_t type;
    uint8_t mayBeAuto;
};
constexpr int knownDhcpOptionCount = 7;
extern const knownDhcpOption knownDhcpOptions[knownDhcpOptionCount];

// The predefined option of a code, or null.
const knownDhcpOption* findKnownDhcpOption(uint32_t code);
// 1 when the code is predefined and may be automatic; 0 otherwise (code 18 included).
int knownDhcpOptionFlag(uint32_t code);
// The standard value type of the codes 1 to 67 (0 for a code without one).
uint32_t standardDhcpOptionType(uint32_t code);

// Files.
// Writes the set into the folder (created when missing), replacing every option file there. False
// when the folder could not be made, an old option file could not be removed or a file could not be
// written; the other files are written all the same.
bool saveDhcpOptions(const dhcpOptionSet& set, const char16_t* folder);
// Empties the set and reads every option file of the folder; files that break the rules are skipped.
bool loadDhcpOptions(dhcpOptionSet& set, const char16_t* folder);
bool loadDhcpOptions(dhcpOptionSet& set, const platform::folderFiles& folder);
// The option of one code from a folder's files, read as loadDhcpOptions reads it; false (and the
// option's value cleared) when there is none.
bool readServerDhcpOption(const char16_t* folder, uint32_t code, dhcpOption& option);
// Reads one option file's bytes as a file of the given type (the extension's); false when they break
// the rules. The option's code is left to the caller.
bool parseDhcpOptionFile(uint32_t type, const uint8_t* bytes, uint32_t n, dhcpOption& option);

// A terminal's effective value: origin 2 its own, 1 the server's files, 3 only the predefined type.
bool resolveDhcpOption(const dhcpOptionSet& terminalSet, uint32_t code, dhcpOption& option, int* origin);
const char16_t* dhcpOptionOrigin(int origin);
strokaW dhcpOptionName(uint32_t code);
// The value as text by its type (the standard type of the code when the type is 0).
strokaA dhcpOptionText(const dhcpOption& option, const char* separator);

dhcpOption* findDhcpOption(dhcpOptionSet& set, uint32_t code);
const dhcpOption* findDhcpOption(const dhcpOptionSet& set, uint32_t code);
void removeDhcpOption(dhcpOptionSet& set, uint32_t code);
// Stores n bytes (at most 63) as the value of a code. An option of another type already in the set,
// or too many bytes, leave the set unchanged and give false. `changed` tells whether anything differs.
bool setDhcpOptionFromText(dhcpOptionSet& set, uint32_t code, const uint8_t* bytes, uint32_t n, uint32_t type,
                           uint8_t isAuto, bool* changed);
// Appends n bytes when the value stays within 63 bytes; false and nothing changed otherwise.
bool appendOptionBytes(uint8_t* value, uint32_t* length, const uint8_t* bytes, uint32_t n);
