/*
 * Reads and writes DHCP option sets as folders of small files, one per option, and turns option
 * values into text. Loading walks a folder's entries and takes only names made of three digits and
 * a type extension. It reads each file by its type, as address lines or as raw bytes, and keeps at
 * most one option per code. Saving writes each option under a name built from its code and type,
 * then deletes every other option file in the folder. resolveDhcpOption layers a terminal's set
 * over the server folder's file and then over the predefined table, which also supplies captions
 * and types.
 */
#include "dhcpOptionFiles.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "atomicFile.h"
#include "boundedText.h"
#include "dirEnum.h"
#include "fileSystem.h"
#include "folderFiles.h"
#include "fstream.h"
#include "installPaths.h"
#include "ipv4.h"
#include "lineReader.h"
#include "nativePath.h"
#include "programLog.h"
#include "textConversions.h"

dhcpOptionSet* serverDhcpOptions = nullptr;

// Each entry gives a code, a caption, a type and whether the value may be "[auto]". Of the seven,
// code 18 alone may not.
const knownDhcpOption knownDhcpOptions[knownDhcpOptionCount] = {
    {3, u"003 Маршрутизатор", dhcpTypeIp, 1},
    {6, u"006 DNS серверы", dhcpTypeIpList, 1},
    {12, u"012 Hostname", dhcpTypeStr, 1},
    {18, u"018 Пароль на Norvex Setup и HTTPS", dhcpTypeStr, 0},
    {26, u"026 MTU", dhcpTypeU16, 1},
    {66, u"066 Имя узла сервера загрузки", dhcpTypeStr, 1},
    {67, u"067 Имя файла загрузки", dhcpTypeStr, 1},
};

namespace {

// It must match a whole address line, or the first bytes of any other file, with case ignored.
constexpr const char* autoMarker = "[auto]";
// The setup password: the 32 hex digits of its hash.
constexpr uint32_t setupPasswordCode = 18;
// When loading, a code 18 value shorter than this is dropped.
constexpr uint32_t setupPasswordMinLength = 32;

struct typeExtension {
    uint32_t type;
    const char* name;
};
// Both optionFileName and extensionOf search this list, so a type missing from it could be neither
// loaded nor saved.
const typeExtension extensions[] = {
    {dhcpTypeIp, ".ip"},   {dhcpTypeIpList, ".iplist"}, {dhcpTypeStr, ".str"}, {dhcpTypeU8, ".u8"},
    {dhcpTypeU16, ".u16"}, {dhcpTypeU32, ".u32"},       {dhcpTypeBin, ".bin"},
};

// Gives null for dhcpTypeStandard and for unknown types; saveDhcpOptions treats null as an error.
const char* extensionOf(uint32_t type) {
    for (const typeExtension& e : extensions)
        if (e.type == type) return e.name;
    return nullptr;
}

// "%03d" and one of the seven extensions (case ignored): the code and the type of the file.
bool optionFileName(const std::string& name, uint32_t* code, uint32_t* type) {
    // Three digits plus an extension of 3 characters (".ip") to 7 (".iplist") gives 6 to 10
    // characters; for example, "006.iplist" is 10 long.
    if (name.size() < 6 || name.size() > 10) return false;
    uint32_t c = 0;
    for (int i = 0; i < 3; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        // The three digits make the code: "066" gives 66, so codes run from 0 to 999.
        c = c * 10 + uint32_t(name[i] - '0');
    }
    // Everything after the digits must equal an extension apart from case, so "003.ip.bak" is
    // refused.
    for (const typeExtension& e : extensions)
        if (strEqualNoCase(name.c_str() + 3, e.name)) {
            *code = c;
            *type = e.type;
            return true;
        }
    return false;
}

// The most significant byte comes first: bytes 05 DC with n = 2 give 0x05DC = 1500.
uint32_t readBigEndian(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// The first line "[auto]", or addresses: one for ".ip", one a line (at most 15) for ".iplist".
bool parseAddressLines(byteLineReader& reader, uint32_t type, dhcpOption& option) {
    // An empty file gives false, so it is never loaded.
    if (!reader.nextLine()) return false;
    // The marker must be the whole first line; any lines after it are not read.
    if (strEqualNoCase(reader.line.text, autoMarker)) {
        option.isAuto = 1;
        return true;
    }
    do {
        uint32_t address = 0;
        // Fifteen addresses fill 60 bytes. A sixteenth line, or any line that is not an address,
        // refuses the whole file.
        if (option.length >= dhcpIpListMax * 4 || !ipFromTextA(reader.line.text, &address)) return false;
        memcpy(option.value + option.length, &address, 4);
        option.length += 4;
    } while (type == dhcpTypeIpList && reader.nextLine());
    return true;
}

// The first bytes of a ".bin", ".str" or number file: at most 64 of them count, and one more tells
// a text that is too long.
bool parseRawBytes(uint32_t type, const uint8_t* bytes, uint32_t n, dhcpOption& option) {
    // Holds at most 64 bytes plus a NUL, so the marker check and number parsing see no more than
    // that.
    char text[dhcpValueSize + 1];
    uint32_t m = n < dhcpValueSize ? n : dhcpValueSize;
    memcpy(text, bytes, m);
    text[m] = 0;
    // A file of any type may hold the marker, so a ".bin" file holding exactly "[auto]" reads as
    // automatic.
    if (strEqualNoCase(text, autoMarker)) {
        option.isAuto = 1;
        return true;
    }
    switch (type) {
    case dhcpTypeBin:
        // Bytes past the 64th are dropped without an error.
        memcpy(option.value, bytes, m);
        option.length = m;
        return true;
    case dhcpTypeStr:
        // The text and its 0 byte must fit the value.
        if (n >= dhcpValueSize) return false;
        memcpy(option.value, bytes, n);
        // The length counts a terminating 0 byte that is not copied, so "abc" (n = 3) gets length
        // 4. That byte relies on the value field being zeroed, as it is in a freshly constructed
        // option.
        option.length = n + 1;
        return true;
    case dhcpTypeU8:
    case dhcpTypeU16:
    case dhcpTypeU32: {
        int32_t number = 0;
        // The text counts only when parseNumber reports parseWhole; a negative number is also
        // refused.
        if (parseNumber(text, &number) != parseWhole || number < 0) return false;
        // The range depends on the type: 256 is refused for ".u8" and 65536 for ".u16", while
        // ".u32" is bounded only by int32_t.
        if ((type == dhcpTypeU8 && number > 0xFF) || (type == dhcpTypeU16 && number > 0xFFFF)) return false;
        // 0 is no value: the file counts as switched off.
        if (number == 0) return true;
        int size = type == dhcpTypeU8 ? 1 : type == dhcpTypeU16 ? 2 : 4;
        for (int i = 0; i < size; ++i)
            option.value[i] = uint8_t(uint32_t(number) >> (8 * (size - 1 - i)));
        option.length = uint32_t(size);
        return true;
    }
    }
    // Address types never reach this function, so this refuses any type not handled above.
    return false;
}

bool readOptionFile(const platform::folderFiles& folder, const std::string& name, uint32_t type,
                    dhcpOption& option) {
    // Address types are read line by line; every other type is read from the file's first bytes.
    if (type == dhcpTypeIp || type == dhcpTypeIpList) {
        byteLineReader reader;
        return reader.open(folder, name.c_str()) && parseAddressLines(reader, type, option);
    }
    // One byte more than the field, so parseRawBytes can tell a text of 64 bytes or more from one
    // that fits.
    uint8_t bytes[dhcpValueSize + 1];
    uint32_t n = 0;
    fileReadResult read = readFileStart(folder, name.c_str(), bytes, sizeof bytes, n);
    if (read != fileReadResult::ok) {
        // A missing file is refused silently; any other read failure is also reported through
        // internalError.
        if (read != fileReadResult::missing) internalError("fstream", 339);
        return false;
    }
    return parseRawBytes(type, bytes, n, option);
}

// The rules of loading for every file of the folder that the mask selects.
void loadMatching(dhcpOptionSet& set, const platform::folderFiles& folder, const char* mask) {
    // The set is emptied first, so afterwards it holds only what this folder gave.
    set.clear();
    for (const platform::folderEntry& file : folder.entries()) {
        if (file.isDirectory || !platform::maskMatches(mask, file.name.c_str())) continue;
        uint32_t code = 0, type = 0;
        if (!optionFileName(file.name, &code, &type)) continue;
        // An ".ip" file wins over the other types of its code; otherwise the first file found wins.
        if (type != dhcpTypeIp && findDhcpOption(set, code)) continue;
        dhcpOption option;
        option.code = code;
        option.type = type;
        // An unreadable or invalid file leaves any earlier option of its code in place, even when
        // the file is ".ip".
        if (!readOptionFile(folder, file.name, type, option)) continue;
        // Earlier options of the code are removed only after the ".ip" file has read well.
        // removeDhcpOption drops one match per call, hence the loop.
        if (type == dhcpTypeIp)
            while (findDhcpOption(set, code))
                removeDhcpOption(set, code);
        // A value read as switched off, such as a number 0, is not kept.
        if (!option.hasValue()) continue;
        // Code 18 needs at least 32 bytes; "[auto]" has length 0, so it is dropped too.
        if (code == setupPasswordCode && option.length < setupPasswordMinLength) continue;
        const knownDhcpOption* known = findKnownDhcpOption(code);
        // A predefined code must come in its predefined type; for example, "006.ip" is refused
        // because option 6 is an address list.
        if (known && known->type != type) {
            printMessage("File with incorrect type of predefined option found: %s", file.name.c_str());
            internalError("optionsDHCP", __LINE__);
            continue;
        }
        set.items.push_back(option);
    }
}

// The same for a folder given by its path.
void loadMatching(dhcpOptionSet& set, const char16_t* folderPath, const char* mask) {
    platform::folderFiles folder;
    // The result of open is not checked; loadMatching works on whatever entries the folder object
    // then lists.
    folder.open(toNativePath(folderPath));
    loadMatching(set, folder, mask);
}

// What a file holds for an option: "[auto]", the raw bytes of a binary value or the value's text.
std::string fileContent(const dhcpOption& option, uint32_t type) {
    // An automatic option is written as the marker whatever its type.
    if (option.isAuto) return autoMarker;
    uint32_t n = option.length < dhcpValueSize ? option.length : dhcpValueSize;
    if (type == dhcpTypeBin) return std::string(reinterpret_cast<const char*>(option.value), n);
    // The copy carries the file's type, so dhcpOptionText formats by it even when the option's own
    // type is 0.
    dhcpOption typed = option;
    typed.type = type;
    // List addresses go one per CRLF line, the form that parseAddressLines reads back.
    strokaA text = dhcpOptionText(typed, type == dhcpTypeIpList ? "\r\n" : " ");
    return std::string(text.text, text.length);
}

// True only for number types whose stored bytes are all 0; length 0 also counts as zero.
bool isNumberZero(const dhcpOption& option, uint32_t type) {
    if (type != dhcpTypeU8 && type != dhcpTypeU16 && type != dhcpTypeU32) return false;
    for (uint32_t i = 0; i < option.length && i < dhcpValueSize; ++i)
        if (option.value[i]) return false;
    return true;
}

} // namespace

// ---- The option record

dhcpOption::dhcpOption(uint32_t code, const uint8_t* bytes, uint32_t n, uint8_t isAuto, uint32_t type) {
    // Starts from a zeroed record, so a refused byte count leaves length 0 and an all-zero value.
    reset();
    this->code = code;
    this->isAuto = isAuto;
    // With n of 64 or more, or null bytes with n above 0, nothing is stored, but code, isAuto and
    // type are still set.
    if (n < dhcpValueSize && (bytes || n == 0)) {
        if (n) memcpy(value, bytes, n);
        length = n;
    }
    // Only type 0 consults the predefined table; a code outside the table keeps type 0.
    const knownDhcpOption* known = type == dhcpTypeStandard ? findKnownDhcpOption(code) : nullptr;
    this->type = known ? known->type : type;
}

void dhcpOption::reset() {
    code = 0;
    memset(value, 0, sizeof value);
    length = 0;
    type = 0;
    isAuto = 0;
}

// ---- Tables

const knownDhcpOption* findKnownDhcpOption(uint32_t code) {
    for (const knownDhcpOption& k : knownDhcpOptions)
        if (k.code == code) return &k;
    return nullptr;
}

int knownDhcpOptionFlag(uint32_t code) {
    const knownDhcpOption* known = findKnownDhcpOption(code);
    return known && known->mayBeAuto ? 1 : 0;
}

// For the seven predefined codes this agrees with their table types, and it adds further codes.
// Any code not listed gives dhcpTypeStandard.
uint32_t standardDhcpOptionType(uint32_t code) {
    switch (code) {
    case 1:
    case 3:
    case 50:
        return dhcpTypeIp;
    case 6:
        return dhcpTypeIpList;
    case 12:
    case 18:
    case 60:
    case 66:
    case 67:
        return dhcpTypeStr;
    case 26:
    case 57:
        return dhcpTypeU16;
    case 51:
    case 58:
    case 59:
        return dhcpTypeU32;
    case 53:
        return dhcpTypeU8;
    case 55:
        return dhcpTypeBin;
    }
    return dhcpTypeStandard;
}

// ---- Files

bool saveDhcpOptions(const dhcpOptionSet& set, const char16_t* folder) {
    bool ok = true;
    std::string native = toNativePath(folder);
    if (!native.empty() && native.back() != '/') native += '/';
    struct stat st;
    // A path that cannot be examined is created with one mkdir, so only its last component is
    // made. On failure ok is cleared, but the saving still goes on.
    if (stat(native.c_str(), &st) != 0 && mkdir(native.c_str(), 0755) != 0) {
        internalError("optionsDHCP", __LINE__);
        ok = false;
    }

    // Each option's file keeps the name it has in the folder, letter case ignored.
    std::vector<std::pair<std::string, std::string>> files; // name, content
    for (const dhcpOption& option : set.items) {
        // An option without a type of its own is written as its code's standard type, so that it
        // reads back; a code without one keeps its bytes as a binary value.
        uint32_t type = option.type ? option.type : standardDhcpOptionType(option.code);
        if (type == dhcpTypeStandard) type = dhcpTypeBin;
        const char* extension = extensionOf(type);
        // A code above 999 would not fit the three-digit file names.
        if (!extension || option.code > 999) {
            internalError("optionsDHCP", __LINE__);
            ok = false;
            continue;
        }
        // A number 0 means "switched off", as an option without a value.
        if (!option.isAuto && (option.length == 0 || isNumberZero(option, type))) continue;
        char name[16];
        // Code 6 of type address list gives "006.iplist".
        format64(name, "%03u%s", unsigned(option.code), extension);
        files.emplace_back(platform::pathIgnoringCase(native, name).substr(native.size()),
                           fileContent(option, type));
    }

    // Every other option file goes.
    filesEnum old(folder, "*");
    while (old.next()) {
        uint32_t code = 0, type = 0;
        std::string name = toNativePath(old.name);
        if (!optionFileName(name, &code, &type)) continue;
        bool kept = false;
        for (const auto& file : files)
            kept = kept || file.first == name;
        // A file that is already gone counts as removed.
        if (!kept && unlink(toNativePath(old.path).c_str()) != 0 && errno != ENOENT) {
            internalError("optionsDHCP", __LINE__);
            ok = false;
        }
    }

    // New contents are written only after the old files are removed. A failed write is reported
    // and the loop continues with the next file.
    for (const auto& [name, content] : files)
        if (!platform::writeFileAtomic(native + name, content.data(), content.size())) {
            internalError("fstream", 397);
            ok = false;
        }
    return ok;
}

bool loadDhcpOptions(dhcpOptionSet& set, const char16_t* folder) {
    // Always true: files that break the rules are skipped without affecting the result.
    loadMatching(set, folder, "*");
    return true;
}

bool loadDhcpOptions(dhcpOptionSet& set, const platform::folderFiles& folder) {
    loadMatching(set, folder, "*");
    return true;
}

bool readServerDhcpOption(const char16_t* folder, uint32_t code, dhcpOption& option) {
    dhcpOptionSet found;
    char mask[16];
    // Code 66 gives the mask "066.*". Codes above 999 skip loading, which leaves nothing found.
    format64(mask, "%03u.*", unsigned(code));
    if (code <= 999) loadMatching(found, folder, mask);
    if (found.items.empty()) {
        // Code and type are left as they were; only the value is cleared.
        memset(option.value, 0, sizeof option.value);
        option.length = 0;
        option.isAuto = 0;
        return false;
    }
    // The mask selects only this code's files, and loadMatching keeps at most one per code.
    option = found.items.front();
    return true;
}

bool parseDhcpOptionFile(uint32_t type, const uint8_t* bytes, uint32_t n, dhcpOption& option) {
    if (type == dhcpTypeIp || type == dhcpTypeIpList) {
        byteLineReader reader;
        return reader.openBytes(bytes, n) && parseAddressLines(reader, type, option);
    }
    // Caps n at 65, so longer input is judged like a file read into a 65-byte buffer: a text that
    // long is refused, and binary is cut to 64 bytes.
    return parseRawBytes(type, bytes, n < dhcpValueSize + 1 ? n : dhcpValueSize + 1, option);
}

// ---- Values

bool resolveDhcpOption(const dhcpOptionSet& terminalSet, uint32_t code, dhcpOption& option, int* origin) {
    // Every return leaves a record with only the code set beyond what is found; origin 0 means
    // nothing was found.
    option.reset();
    option.code = code;
    if (origin) *origin = 0;
    // The pseudo code gets only its address type and gives false without reading any files.
    if (code == dhcpPseudoCode) {
        option.type = dhcpTypeIp;
        return false;
    }
    // A terminal option without a value passes on its type and falls through. That type survives
    // only when the server folder gives no option for the code.
    if (const dhcpOption* own = findDhcpOption(terminalSet, code)) {
        option.type = own->type;
        if (own->hasValue()) {
            option.isAuto = own->isAuto;
            memcpy(option.value, own->value, sizeof option.value);
            option.length = own->length;
            if (origin) *origin = 2;
            return true;
        }
    }
    // The server's value is read from the DHCP data folder's files on each call; serverDhcpOptions
    // is not consulted.
    if (readServerDhcpOption(installFolders.folder(folderDhcp).text, code, option)) {
        if (origin) *origin = 1;
        return true;
    }
    // Returns true with an empty value, so the caller learns only the type.
    if (const knownDhcpOption* known = findKnownDhcpOption(code)) {
        option.type = known->type;
        if (origin) *origin = 3;
        return true;
    }
    return false;
}

const char16_t* dhcpOptionOrigin(int origin) {
    switch (origin) {
    case 1:
        return u"Значение параметра по умолчанию";
    case 2:
        return u"Параметр терминала";
    case 3:
        return u"Предопределенный параметр";
    }
    // Origin 0, or any unknown origin, gives an empty text.
    return u"";
}

strokaW dhcpOptionName(uint32_t code) {
    if (const knownDhcpOption* known = findKnownDhcpOption(code)) return strokaW(known->caption);
    char digits[16];
    format64(digits, "%03u", unsigned(code));
    // A code without a predefined option is shown as three digits: 43 gives "043".
    return strokaW::fromAscii(digits);
}

strokaA dhcpOptionText(const dhcpOption& option, const char* separator) {
    uint32_t type = option.type ? option.type : standardDhcpOptionType(option.code);
    if (!separator) separator = "";
    // Types above dhcpTypeBin have no text form.
    if (type > dhcpTypeBin) return strokaA("<error>");
    uint32_t n = option.length < dhcpValueSize ? option.length : dhcpValueSize;
    std::string text;
    char piece[64];
    if (n > 0) switch (type) {
        case dhcpTypeIp:
        case dhcpTypeIpList:
            // Only whole addresses are shown; one to three trailing bytes are ignored.
            for (uint32_t i = 0; i + 4 <= n; i += 4) {
                uint32_t address;
                memcpy(&address, option.value + i, 4);
                if (i > 0) text += separator;
                text += ipToTextA(piece, address);
            }
            break;
        case dhcpTypeStr:
            // The text stops at the first 0 byte, so the terminator counted in length is left out.
            text.assign(reinterpret_cast<const char*>(option.value),
                        strnlen(reinterpret_cast<const char*>(option.value), n));
            break;
        case dhcpTypeU8:
        case dhcpTypeU16:
        case dhcpTypeU32:
            // The value is read big-endian from the first 1, 2 or 4 bytes: bytes 00 1A as ".u16"
            // show "26".
            format64(piece, "%u",
                     readBigEndian(option.value, type == dhcpTypeU8    ? 1
                                                 : type == dhcpTypeU16 ? 2
                                                                       : 4));
            text = piece;
            break;
        case dhcpTypeBin:
        // A code without a standard type shows its bytes in hex separated by spaces. The first
        // four bytes are then read little-endian as a signed number: 01 00 00 00 adds ", 1
        // (0x00000001), ".
        case dhcpTypeStandard:
            for (uint32_t i = 0; i < n; ++i) {
                if (i > 0) text += type == dhcpTypeBin ? separator : " ";
                format64(piece, "%02x", option.value[i]);
                text += piece;
            }
            if (type == dhcpTypeStandard) {
                int32_t number = int32_t(uint32_t(option.value[0]) | uint32_t(option.value[1]) << 8 |
                                         uint32_t(option.value[2]) << 16 | uint32_t(option.value[3]) << 24);
                format64(piece, ", %d (0x%08x), ", number, unsigned(number));
                text += piece;
            }
            break;
        }
    strokaA result;
    result.assign(text.data(), uint32_t(text.size()));
    return result;
}

dhcpOption* findDhcpOption(dhcpOptionSet& set, uint32_t code) {
    // Returns the first option with the code.
    for (dhcpOption& o : set.items)
        if (o.code == code) return &o;
    return nullptr;
}

const dhcpOption* findDhcpOption(const dhcpOptionSet& set, uint32_t code) {
    for (const dhcpOption& o : set.items)
        if (o.code == code) return &o;
    return nullptr;
}

// Removes only the first option with the code.
void removeDhcpOption(dhcpOptionSet& set, uint32_t code) {
    for (auto it = set.items.begin(); it != set.items.end(); ++it)
        if (it->code == code) {
            set.items.erase(it);
            return;
        }
}

bool setDhcpOptionFromText(dhcpOptionSet& set, uint32_t code, const uint8_t* bytes, uint32_t n, uint32_t type,
                           uint8_t isAuto, bool* changed) {
    if (changed) *changed = false;
    // A value that does not fit is refused rather than stored empty.
    if (n > dhcpValueBuilt || (!bytes && n > 0)) return false;
    dhcpOption* option = findDhcpOption(set, code);
    // A new option is appended with the given type and always counts as a change.
    if (!option) {
        if (changed) *changed = true;
        dhcpOption added;
        added.code = code;
        added.type = type;
        added.isAuto = isAuto;
        if (n) memcpy(added.value, bytes, n);
        added.length = n;
        set.items.push_back(added);
        return true;
    }
    // The difference is computed before the type check, so a type clash reports a change while the
    // stored option stays as it was.
    bool differs = option->length != n || option->isAuto != isAuto || option->type != type ||
                   (n > 0 && memcmp(option->value, bytes, n) != 0);
    if (changed) *changed = differs;
    if (option->type != type) return false;
    // The whole field is zeroed, so bytes past the new length are 0, as the value's layout
    // requires.
    memset(option->value, 0, sizeof option->value);
    if (n) memcpy(option->value, bytes, n);
    option->length = n;
    option->isAuto = isAuto;
    return true;
}

bool appendOptionBytes(uint8_t* value, uint32_t* length, const uint8_t* bytes, uint32_t n) {
    // *length is checked first, so 63 - *length cannot wrap: a length of 60 allows n up to 3.
    if (!value || !length || *length > dhcpValueBuilt || n > dhcpValueBuilt - *length || (!bytes && n > 0))
        return false;
    if (n) memcpy(value + *length, bytes, n);
    *length += n;
    return true;
}
