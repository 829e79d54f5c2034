/*
 * Checks the DHCP option files and option sets. A folder holds one file per option, named by a
 * three-digit code and a type extension; the tests load such folders, save sets back to them, and
 * check the text shown for each value type. They also cover editing a set, the option names and
 * origin texts, and the value a terminal gets from its own set, the server's folder or the
 * predefined defaults. The fixture tests work in a folder under the test's directory and may check
 * the program log and internal errors. A final test feeds random content to the file parser and
 * checks that every parsed value keeps its field limit and type rules.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "installPaths.h"
#include "nativePath.h"
#include "dhcpOptionFiles.h"
#include "testsupport.h"

using fdktest::LoggedTest;

namespace {

// Bytes are printed as uppercase two-digit hex joined by single spaces, so {0x0A, 0x00} gives "0A
// 00".
std::string hexOf(const uint8_t* bytes, uint32_t n) {
    std::string s;
    char piece[4];
    for (uint32_t i = 0; i < n; ++i) {
        snprintf(piece, sizeof piece, "%02X", bytes[i]);
        if (i) s += ' ';
        s += piece;
    }
    return s;
}
std::string hexOf(const dhcpOption& o) {
    return hexOf(o.value, o.length);
}

std::string text(const strokaA& s) {
    return std::string(s.text, s.length);
}
std::u16string wide(const std::string& path) {
    return fromNativePath(path);
}

std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

class DhcpFiles : public LoggedTest {
  protected:
    std::string folder() { return dir.file("set/"); }
    void put(const std::string& name, const std::string& content) {
        std::filesystem::create_directories(folder());
        fdktest::writeFile(folder() + name, content);
    }
    dhcpOptionSet load() {
        dhcpOptionSet set;
        // Loading must succeed even when no file yields an option; the tests check the count
        // instead.
        EXPECT_TRUE(loadDhcpOptions(set, wide(folder()).c_str()));
        return set;
    }
    std::string read(const std::string& name) { return fdktest::readFile(folder() + name); }
};

// One file alone in a folder, and what loading makes of it.
TEST_F(DhcpFiles, EachFileTypeLoadsByItsRules) {
    // Numbers are stored big-endian ("1400" gives 05 78), text keeps a trailing zero, and an
    // address takes four bytes. "[auto]" in any case sets isAuto with no bytes. Address files skip
    // '#' lines and blank lines and trim blanks, while number files accept spaces and tabs but not
    // a line end. A name needs exactly three digits and a known extension, in any case. Code 18
    // needs at least 31 characters, and code 12 is refused as an address.
    struct Case {
        const char* name;
        std::string content;
        bool loads;
        uint32_t type;
        std::string bytes; // hex of the value
        bool isAuto;
    } cases[] = {
        {"003.ip", "10.0.0.1", true, dhcpTypeIp, "0A 00 00 01", false},
        {"003.IP", "# router\r\n\r\n   192.168.0.1  \r\n", true, dhcpTypeIp, "C0 A8 00 01", false},
        {"003.ip", "[AUTO]", true, dhcpTypeIp, "", true},
        {"003.ip", "10.0.0.256", false},
        {"003.ip", "", false},
        {"006.iplist", "10.0.0.1\r\n10.0.0.2", true, dhcpTypeIpList, "0A 00 00 01 0A 00 00 02", false},
        {"006.iplist", "[auto]\n10.0.0.1", true, dhcpTypeIpList, "", true},
        {"006.iplist", "10.0.0.1\nnot an address", false},
        {"026.u16", "1400", true, dhcpTypeU16, "05 78", false},
        {"026.u16", " 1400\t", true, dhcpTypeU16, "05 78", false},
        {"026.u16", "1400\r\n", false}, // a line end is not a blank
        {"026.u16", "0", false},        // 0 is no value
        {"026.u16", "70000", false},
        {"026.u16", "-1", false},
        {"026.u16", "[Auto]", true, dhcpTypeU16, "", true},
        {"053.u8", "255", true, dhcpTypeU8, "FF", false},
        {"053.u8", "256", false},
        {"051.u32", "2147483647", true, dhcpTypeU32, "7F FF FF FF", false},
        {"051.u32", "4294967295", false},
        {"018.str", std::string(30, 'a'), false}, // 31 bytes with its 0: too short for a hash
        {"018.str", std::string(31, 'a'), true, dhcpTypeStr,
         hexOf(reinterpret_cast<const uint8_t*>(std::string(31, 'a').c_str()), 32), false},
        {"018.str", "[auto]", false}, // the setup password is never automatic
        {"066.str", "[AUTO]", true, dhcpTypeStr, "", true},
        {"066.str", "boot", true, dhcpTypeStr, "62 6F 6F 74 00", false},
        {"066.str", "", true, dhcpTypeStr, "00", false},
        {"066.str", std::string(63, 'x'), true, dhcpTypeStr,
         hexOf(reinterpret_cast<const uint8_t*>(std::string(63, 'x').c_str()), 64), false},
        {"066.str", std::string(64, 'x'), false}, // the text and its 0 would not fit
        {"055.bin", std::string("\0\x01\x02", 3), true, dhcpTypeBin, "00 01 02", false},
        {"055.bin", "[auto]", true, dhcpTypeBin, "", true},
        {"055.bin", "", false},
        {"012.ip", "10.0.0.1", false}, // 12 is predefined as text
        {"0066.str", "boot", false},
        {"66.str", "boot", false},
        {"066.txt", "boot", false},
    };
    for (const Case& c : cases) {
        // Emptying the folder before each case leaves exactly one file to load.
        std::filesystem::remove_all(folder());
        put(c.name, c.content);
        dhcpOptionSet set = load();
        ASSERT_EQ(c.loads ? 1u : 0u, set.count()) << c.name << " " << c.content;
        if (!c.loads) continue;
        const dhcpOption& o = set.items[0];
        EXPECT_EQ(uint32_t(atoi(c.name)), o.code) << c.name;
        EXPECT_EQ(c.type, o.type) << c.name;
        EXPECT_EQ(c.bytes, hexOf(o)) << c.name << " " << c.content;
        EXPECT_EQ(c.isAuto, o.isAuto != 0) << c.name;
    }
    // Only the predefined option of the wrong type leaves a trace.
    auto log = programLog();
    // The 012.ip case leaves two log lines: the message naming the file, then an internal-error
    // line.
    ASSERT_EQ(2u, log.size());
    EXPECT_NE(std::string::npos,
              log[0].find("] File with incorrect type of predefined option found: 012.ip"));
    EXPECT_NE(std::string::npos, log[1].find("INTERNAL ERROR"));
}

TEST_F(DhcpFiles, BinaryFilesGiveAtMost64Bytes) {
    std::string bytes;
    for (int i = 0; i < 70; ++i)
        bytes += char(i);
    put("043.bin", bytes);
    dhcpOptionSet set = load();
    ASSERT_EQ(1u, set.count());
    // A 70-byte binary file is cut to its first 64 bytes, so the last byte kept holds 63.
    EXPECT_EQ(64u, set.items[0].length);
    EXPECT_EQ(63, set.items[0].value[63]);
}

TEST_F(DhcpFiles, OneOptionPerCodeAnIpFileWinning) {
    put("003.iplist", "10.0.0.7\r\n10.0.0.8");
    put("003.ip", "10.0.0.1");
    put("006.iplist", "10.0.0.1");
    put("006.u8", "5"); // skipped: the code is there already
    put("200.u8", "5");
    put("200.u16", "6"); // the first file found of the code wins
    put("200.ip", "bad");
    dhcpOptionSet set = load();
    // Items come out in code order 3, 6, 200: for code 3 the address file beats the list, for code
    // 6 the list stays, and for code 200 the u16 file is kept while the bad address file adds
    // nothing.
    ASSERT_EQ(3u, set.count());
    EXPECT_EQ(3u, set.items[0].code);
    EXPECT_EQ(dhcpTypeIp, set.items[0].type);
    EXPECT_EQ("0A 00 00 01", hexOf(set.items[0]));
    EXPECT_EQ(6u, set.items[1].code);
    EXPECT_EQ(dhcpTypeIpList, set.items[1].type);
    EXPECT_EQ(200u, set.items[2].code);
    EXPECT_EQ(dhcpTypeU16, set.items[2].type);

    // A valid address file replaces what another file of its code gave.
    std::filesystem::remove_all(folder());
    put("201.bin", "zz");
    put("201.IP", "10.9.9.9"); // after 201.bin in the folder's order
    set = load();
    ASSERT_EQ(1u, set.count());
    EXPECT_EQ(dhcpTypeIp, set.items[0].type);

    // Fifteen addresses fit, sixteen make the file invalid.
    std::string list;
    for (int i = 1; i <= 16; ++i)
        list += "10.0.0." + std::to_string(i) + "\r\n";
    std::filesystem::remove_all(folder());
    put("006.iplist", list);
    EXPECT_EQ(0u, load().count());
    put("006.iplist", list.substr(0, list.rfind("10.0.0.16")));
    set = load();
    ASSERT_EQ(1u, set.count());
    // Fifteen addresses at four bytes each give 60 bytes.
    EXPECT_EQ(60u, set.items[0].length);
}

TEST_F(DhcpFiles, SaveWritesOneFilePerOptionAndReadsBack) {
    put("007.U8", "1");     // an old option file: removed
    put("007.txt", "keep"); // not an option file
    put("0066.str", "keep");
    put("66.str", "keep");
    dhcpOptionSet set;
    auto add = [&](uint32_t code, uint32_t type, std::string bytes, uint8_t isAuto = 0) {
        dhcpOption o;
        o.code = code;
        o.type = type;
        o.isAuto = isAuto;
        memcpy(o.value, bytes.data(), bytes.size());
        o.length = uint32_t(bytes.size());
        set.items.push_back(o);
    };
    add(3, dhcpTypeIp, std::string("\x0A\0\0\x01", 4));
    add(6, dhcpTypeIpList, std::string("\x0A\0\0\x01\x0A\0\0\x02", 8));
    add(12, dhcpTypeStr, std::string("host\0", 5));
    add(26, dhcpTypeU16, "\x05\x78");
    add(53, dhcpTypeU8, "\x07");
    // 00 01 51 80 read big-endian is 86400, which the file shows in decimal.
    add(51, dhcpTypeU32, std::string("\0\x01\x51\x80", 4));
    add(43, dhcpTypeBin, std::string("\0\x01\0\x02", 4)); // zero bytes are kept
    add(66, dhcpTypeStr, "", 1);
    add(67, dhcpTypeStr, "");                     // no value: no file
    add(57, dhcpTypeU16, std::string("\0\0", 2)); // 0 is no value: no file
    // dhcpTypeStandard options are written under their code's type: code 1 as an address file,
    // code 200 as binary.
    add(1, dhcpTypeStandard, std::string("\xFF\xFF\xFF\0", 4));
    add(200, dhcpTypeStandard, std::string("\x01\0", 2));

    EXPECT_TRUE(saveDhcpOptions(set, wide(folder()).c_str()));
    // The twelve options give ten files, because code 67 (empty text) and code 57 (zero) write
    // none; the three files with other names stay beside them, while 007.U8 is gone.
    EXPECT_EQ(
        (std::set<std::string>{"001.ip", "003.ip", "006.iplist", "012.str", "026.u16", "043.bin", "051.u32",
                               "053.u8", "066.str", "200.bin", "007.txt", "0066.str", "66.str"}),
        filesIn(folder()));
    EXPECT_EQ("10.0.0.1", read("003.ip"));
    EXPECT_EQ("10.0.0.1\r\n10.0.0.2", read("006.iplist"));
    // Text is written without its trailing zero, and an automatic option is written as "[auto]".
    EXPECT_EQ("host", read("012.str"));
    EXPECT_EQ("1400", read("026.u16"));
    EXPECT_EQ("7", read("053.u8"));
    EXPECT_EQ("86400", read("051.u32"));
    EXPECT_EQ(std::string("\0\x01\0\x02", 4), read("043.bin"));
    EXPECT_EQ("[auto]", read("066.str"));
    EXPECT_EQ("255.255.255.0", read("001.ip"));
    EXPECT_EQ(std::string("\x01\0", 2), read("200.bin"));
    EXPECT_TRUE(internalErrors().empty());

    // Everything with a value comes back as it was (the typeless ones with their code's type).
    dhcpOptionSet back = load();
    for (const dhcpOption& o : set.items) {
        const dhcpOption* found = findDhcpOption(back, o.code);
        // Options that had no value were never written, so they must be absent after reloading.
        if (!o.isAuto && (o.length == 0 || o.code == 57)) {
            EXPECT_EQ(nullptr, found) << o.code;
            continue;
        }
        ASSERT_NE(nullptr, found) << o.code;
        EXPECT_EQ(hexOf(o), hexOf(*found)) << o.code;
        EXPECT_EQ(o.isAuto, found->isAuto) << o.code;
        // A typeless option comes back with its code's type: an address for code 1, binary for
        // code 200.
        uint32_t expectedType = o.type ? o.type : o.code == 1 ? dhcpTypeIp : dhcpTypeBin;
        EXPECT_EQ(expectedType, found->type) << o.code;
    }
}

TEST_F(DhcpFiles, SaveCreatesTheFolderAndReportsWhatItCouldNotWrite) {
    dhcpOptionSet set;
    bool changed = false;
    ASSERT_TRUE(setDhcpOptionFromText(set, 3, reinterpret_cast<const uint8_t*>("\x0A\0\0\x01"), 4, dhcpTypeIp,
                                      0, &changed));
    std::string created = dir.file("fresh/");
    // A folder that does not exist yet is created before the file is written.
    EXPECT_TRUE(saveDhcpOptions(set, wide(created).c_str()));
    EXPECT_EQ("10.0.0.1", fdktest::readFile(created + "003.ip"));

    // A folder that cannot be made (a file is in the way): nothing is written, and the save says so.
    fdktest::writeFile(dir.file("blocked"), "x");
    EXPECT_FALSE(saveDhcpOptions(set, wide(dir.file("blocked/")).c_str()));
    // The failed save is expected to record at least two internal errors.
    EXPECT_GE(internalErrors().size(), 2u);
}

class DhcpValues : public LoggedTest {};

TEST_F(DhcpValues, TextOfEachType) {
    // Numbers are read big-endian, and text stops at its first zero byte, so "name\0junk" shows as
    // "name". The separator joins list addresses and binary bytes, which print in lowercase. For a
    // typeless option of code 200, the bytes are printed space-separated whatever the separator,
    // then read lowest first as a signed decimal and as eight hex digits: 01 02 gives 0x0201, that
    // is 513, and four FF bytes give -1. An unknown type gives "<error>".
    struct Case {
        uint32_t code, type;
        std::string bytes;
        const char* separator;
        std::string expected;
    } cases[] = {
        {3, dhcpTypeIp, std::string("\x0A\0\0\x01", 4), " ", "10.0.0.1"},
        {6, dhcpTypeIpList, std::string("\x0A\0\0\x01\xC0\xA8\x01\x01", 8), "</option><option>",
         "10.0.0.1</option><option>192.168.1.1"},
        {12, dhcpTypeStr, std::string("name\0junk", 9), "", "name"},
        {53, dhcpTypeU8, "\xFF", "", "255"},
        {26, dhcpTypeU16, "\x05\x78", "", "1400"},
        {51, dhcpTypeU32, "\xFF\xFF\xFF\xFF", "", "4294967295"},
        {43, dhcpTypeBin, std::string("\x0A\0\xFF", 3), " ", "0a 00 ff"},
        {55, dhcpTypeStandard, "\x01\x03", ":", "01:03"}, // the code's standard type: bin
        {1, dhcpTypeStandard, std::string("\xFF\xFF\xFF\0", 4), " ", "255.255.255.0"},
        {200, dhcpTypeStandard, "\x01\x02", ":", "01 02, 513 (0x00000201), "},
        {200, dhcpTypeStandard, "\xFF\xFF\xFF\xFF", ":", "ff ff ff ff, -1 (0xffffffff), "},
        {3, 9, "\x01", " ", "<error>"},
        {3, dhcpTypeIp, "", " ", ""},
    };
    for (const Case& c : cases) {
        dhcpOption o;
        o.code = c.code;
        o.type = c.type;
        memcpy(o.value, c.bytes.data(), c.bytes.size());
        o.length = uint32_t(c.bytes.size());
        EXPECT_EQ(c.expected, text(dhcpOptionText(o, c.separator))) << c.code;
    }
}

TEST_F(DhcpValues, SetEditing) {
    dhcpOptionSet set;
    bool changed = false;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>("abcdefgh");
    EXPECT_TRUE(setDhcpOptionFromText(set, 12, bytes, 4, dhcpTypeStr, 0, &changed));
    EXPECT_TRUE(changed);
    // The same bytes set a second time report no change.
    EXPECT_TRUE(setDhcpOptionFromText(set, 12, bytes, 4, dhcpTypeStr, 0, &changed));
    EXPECT_FALSE(changed);
    EXPECT_TRUE(setDhcpOptionFromText(set, 12, bytes, 2, dhcpTypeStr, 0, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ("61 62", hexOf(set.items[0]));
    EXPECT_EQ(0, set.items[0].value[2]); // cleared before the new bytes
    // Another type is refused and leaves the option as it was.
    EXPECT_FALSE(setDhcpOptionFromText(set, 12, bytes, 4, dhcpTypeBin, 0, &changed));
    // After the type refusal, changed is expected to be still true; the size refusal below sets it
    // to false.
    EXPECT_TRUE(changed);
    EXPECT_EQ(dhcpTypeStr, set.items[0].type);
    EXPECT_EQ("61 62", hexOf(set.items[0]));
    // A value that cannot fit is refused, not stored empty.
    std::string big(64, 'x');
    // 64 bytes of text are refused, and the stored "ab" stays.
    EXPECT_FALSE(setDhcpOptionFromText(set, 12, reinterpret_cast<const uint8_t*>(big.data()), 64, dhcpTypeStr,
                                       0, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ("61 62", hexOf(set.items[0]));
    EXPECT_TRUE(setDhcpOptionFromText(set, 66, nullptr, 0, dhcpTypeStr, 1, &changed));
    ASSERT_EQ(2u, set.count());

    set.items.push_back(dhcpOption(12, bytes, 1, 0, dhcpTypeStr));
    // With two items of code 12, removal takes only the first and keeps the rest in order, so 66
    // moves to the front and the later 12 holding "a" remains.
    removeDhcpOption(set, 12);
    ASSERT_EQ(2u, set.count());
    EXPECT_EQ(66u, set.items[0].code);
    EXPECT_EQ("61", hexOf(*findDhcpOption(set, 12)));
    EXPECT_EQ(nullptr, findDhcpOption(set, 13));

    uint8_t value[64] = {};
    uint32_t length = 60;
    // From a length of 60, three bytes fit and give 63; one more byte is refused and the length
    // stays 63.
    EXPECT_TRUE(appendOptionBytes(value, &length, bytes, 3));
    EXPECT_EQ(63u, length);
    EXPECT_FALSE(appendOptionBytes(value, &length, bytes, 1));
    EXPECT_EQ(63u, length);
}

TEST_F(DhcpValues, TablesNamesAndOrigins) {
    EXPECT_EQ(1, knownDhcpOptionFlag(3));
    EXPECT_EQ(1, knownDhcpOptionFlag(67));
    EXPECT_EQ(0, knownDhcpOptionFlag(18));
    EXPECT_EQ(0, knownDhcpOptionFlag(55));
    // A name starts with the three-digit code, and a code without a name gives only its digits,
    // such as "042".
    EXPECT_TRUE(equalNoCase(dhcpOptionName(3).text, u"003 Маршрутизатор"));
    EXPECT_TRUE(equalNoCase(dhcpOptionName(18).text, u"018 Пароль на Norvex Setup и HTTPS"));
    EXPECT_TRUE(equalNoCase(dhcpOptionName(42).text, u"042"));
    EXPECT_EQ(std::u16string(u"Значение параметра по умолчанию"), dhcpOptionOrigin(1));
    EXPECT_EQ(std::u16string(u"Параметр терминала"), dhcpOptionOrigin(2));
    EXPECT_EQ(std::u16string(u"Предопределенный параметр"), dhcpOptionOrigin(3));
    EXPECT_EQ(std::u16string(u""), dhcpOptionOrigin(0));
    // A typeless record of a predefined code takes the predefined type.
    EXPECT_EQ(dhcpTypeU16, dhcpOption(26, nullptr, 0, 0, 0).type);
    EXPECT_EQ(dhcpTypeStandard, dhcpOption(27, nullptr, 0, 0, 0).type);
}

TEST_F(DhcpValues, EffectiveValueOfATerminal) {
    std::string server = dir.file("data/dhcp/");
    std::filesystem::create_directories(server);
    fdktest::writeFile(server + "003.ip", "10.0.0.254");
    fdktest::writeFile(server + "051.u32", "3600");
    // The server folder is placed in the global install folders and marked loaded; both are reset
    // at the end so later tests do not see them.
    installFolders.path[folderDhcp].assignW(wide(server).c_str());
    installFolders.loaded = true;

    dhcpOptionSet own;
    bool changed;
    setDhcpOptionFromText(own, 6, reinterpret_cast<const uint8_t*>("\x0A\0\0\x05"), 4, dhcpTypeIpList, 0,
                          &changed);
    setDhcpOptionFromText(own, 3, nullptr, 0, dhcpTypeIp, 0, &changed); // an entry without a value

    struct Case {
        uint32_t code;
        bool found;
        int origin;
        uint32_t type;
        std::string bytes;
    } cases[] = {
        {6, true, 2, dhcpTypeIpList, "0A 00 00 05"},
        {3, true, 1, dhcpTypeIp, "0A 00 00 FE"}, // passed over to the server's file
        {51, true, 1, dhcpTypeU32, "00 00 0E 10"},
        {66, true, 3, dhcpTypeStr, ""},
        {100, false, 0, 0, ""},
        {999, false, 0, dhcpTypeIp, ""},
    };
    for (const Case& c : cases) {
        dhcpOption o;
        int origin = -1;
        EXPECT_EQ(c.found, resolveDhcpOption(own, c.code, o, &origin)) << c.code;
        EXPECT_EQ(c.origin, origin) << c.code;
        // The output carries the requested code even when nothing is found.
        EXPECT_EQ(c.code, o.code);
        EXPECT_EQ(c.type, o.type) << c.code;
        EXPECT_EQ(c.bytes, hexOf(o)) << c.code;
    }

    dhcpOption o;
    o.length = 3;
    o.value[0] = 9;
    // With no 012 file in the server folder, the read fails and clears the option: its length and
    // its bytes.
    EXPECT_FALSE(readServerDhcpOption(wide(server).c_str(), 12, o));
    EXPECT_EQ(0u, o.length);
    EXPECT_EQ(0, o.value[0]);
    installFolders.path[folderDhcp].clear();
    installFolders.loaded = false;
}

// Random bytes through every file type: the value never passes its field and always follows the
// type's rules. Each buffer is its own heap block of the exact size for AddressSanitizer.
TEST(DhcpFileParser, RandomContent) {
    // A fixed seed makes the 20000 rounds the same on every run.
    std::mt19937 random(7);
    int parsed = 0;
    const char* pieces[] = {"[auto]", "10.0.0.1", "\r\n", "# c\n", "255",
                            "0",      "-",        " ",    "\0",    "999999999999"};
    for (int round = 0; round < 20000; ++round) {
        std::string content;
        size_t parts = random() % 12;
        // Each part is either a random byte or one of the pieces, which mix addresses, numbers and
        // the auto marker with line ends, comments and out-of-range values.
        for (size_t i = 0; i < parts; ++i) {
            if (random() % 3 == 0)
                content += char(random());
            else
                content += pieces[random() % 10];
        }
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[content.size()]);
        memcpy(bytes.get(), content.data(), content.size());
        uint32_t type = 1 + random() % 7;
        dhcpOption o;
        if (!parseDhcpOptionFile(type, bytes.get(), uint32_t(content.size()), o)) continue;
        ++parsed;
        ASSERT_LE(o.length, dhcpValueSize);
        // An automatic value has no bytes, an address has four, a list has a multiple of four up
        // to 60, and text has at least one byte ending in zero; other types only have the field
        // limit checked above.
        bool rulesKept = o.isAuto                 ? o.length == 0
                         : type == dhcpTypeIp     ? o.length == 4
                         : type == dhcpTypeIpList ? o.length % 4 == 0 && o.length <= 60
                         : type == dhcpTypeStr    ? o.length >= 1 && o.value[o.length - 1] == 0
                                                  : true;
        ASSERT_TRUE(rulesKept) << type << " " << content;
    }
    EXPECT_GT(parsed, 2000); // the pieces make enough valid files to reach every rule
}

} // namespace
