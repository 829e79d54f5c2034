// Terminal folders and identity files: the MAC kinds, reading each file by its rules, saves with their
// trace lines, the clear operations, folder times, and saves from several threads at once.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <thread>

#include "clock.h"
#include "identityTestSupport.h"
#include "terminalID.h"

using fdktest::fileExists;
using fdktest::readFile;
using fdktest::writeFile;
using idtest::macOf;
using idtest::narrow;

namespace {

const char macA[] = "00:1A:2B:3C:4D:5E"; // fixture: a complete identity
const char macB[] = "00:1A:2B:3C:4D:5F"; // fixture: files with line ends, caps and long texts
const char macC[] = "00:1A:2B:3C:4D:60"; // fixture: files that are refused
// No fixture folder exists for this MAC, so the tests that use it start from a terminal with no
// files.
const char macNew[] = "00:1A:2B:3C:4D:70";

// Builds the little-endian form the lastlogin file holds, low byte first; u'л' (0x043B) becomes
// the bytes 0x3B, 0x04. No FF FE mark is added, so callers prepend one where the file needs it.
std::string utf16le(const std::u16string& text) {
    std::string bytes;
    for (char16_t u : text) {
        bytes += char(u & 0xFF);
        bytes += char(u >> 8);
    }
    return bytes;
}

// Adds the same offset that folderFileTime adds in seconds, here in milliseconds, then scales to
// 100-ns ticks. An instant of 1 s 500 ms therefore gives equal values from both helpers: (1500 +
// offset) * 10000 here, and (1 + offset) * 10000000 + 5000000 there.
fileTime fileTimeOfMs(int64_t ms) {
    return fileTime((ms + 11644473600000) * 10000);
}

// Reads a path's modification time at 100-ns resolution, giving 0 when stat fails, so it can be
// compared with the lastSeen that load computes.
fileTime folderFileTime(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return fileTime((int64_t(st.st_mtim.tv_sec) + 11644473600) * 10000000 + st.st_mtim.tv_nsec / 100);
}

// Returns the same modification time in whole milliseconds, or -1 when missing, for comparison
// with the virtual clock's systemTimeMs.
int64_t folderMtimeMs(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// An empty subclass gives the identityTest fixture the short name used by the TEST_F cases below.
class identity : public idtest::identityTest {};

} // namespace

// In the table, six equal bytes of CD, BB or 5D make a boot kind, and FF with a last byte of 07
// makes a group. All-FF is a group yet not real, while all-44 and all-zero are ordinary kinds that
// are also not real. Changing one byte of a pattern, as in the CE and FE rows, gives an ordinary
// real terminal.
TEST(macKinds, specialAndRealValues) {
    struct {
        const char* mac;
        int kind;
        bool special, real;
    } cases[] = {
        {"CD:CD:CD:CD:CD:CD", macKindBootCD, true, true},
        {"BB:BB:BB:BB:BB:BB", macKindBootUSB, true, true},
        {"FF:FF:FF:FF:FF:07", macKindGroup, true, true},
        {"FF:FF:FF:FF:FF:FF", macKindGroup, true, false},
        {"5D:5D:5D:5D:5D:5D", macKindBootSD, true, true},
        {"44:44:44:44:44:44", macKindTerminal, false, false},
        {"00:00:00:00:00:00", macKindTerminal, false, false},
        {"00:1A:2B:3C:4D:5E", macKindTerminal, false, true},
        {"CD:CD:CD:CD:CD:CE", macKindTerminal, false, true},
        {"FF:FF:FF:FF:FE:FF", macKindTerminal, false, true},
    };
    for (const auto& c : cases) {
        MAC mac = macOf(c.mac);
        EXPECT_EQ(macKind(mac), c.kind) << c.mac;
        EXPECT_EQ(macIsSpecial(mac), c.special) << c.mac;
        EXPECT_EQ(macIsReal(mac), c.real) << c.mac;
    }
}

// Codes 1 to 4 and 100 have names, 0 is written as platform-none, and any other code is written as
// platform-error. Reading ignores case but needs the whole text, so a trailing space, an empty
// string, null and both placeholder texts give 0.
TEST(terminalPlatforms, textsBothWays) {
    struct {
        uint32_t code;
        const char* written;
    } codes[] = {{0, "platform-none"}, {1, "x86"},       {2, "uefi"},           {3, "Pi2B"},
                 {4, "Pi64bit"},       {100, "Windows"}, {5, "platform-error"}, {99, "platform-error"}};
    for (const auto& c : codes)
        EXPECT_STREQ(terminalPlatformText(c.code), c.written) << c.code;

    struct {
        const char* text;
        uint32_t code;
    } texts[] = {{"x86", 1}, {"UEFI", 2}, {"PI2B", 3}, {"pi64BIT", 4},       {"windows", 100},
                 {"arm", 0}, {"", 0},     {"x86 ", 0}, {"platform-none", 0}, {"platform-error", 0}};
    for (const auto& t : texts)
        EXPECT_EQ(terminalPlatformFromText(t.text), t.code) << t.text;
    EXPECT_EQ(terminalPlatformFromText(nullptr), 0u);
}

TEST_F(identity, defaultHostNamesAreNeverStored) {
    struct {
        const char* name;
        bool isDefault;
    } cases[] = {
        {"NVX001A2B3C4D5E", true},   {"nvx001a2b3c4d5e", true}, {"NvX0123456789AB", true},
        {"NVX001A2B3C4D5E0", false}, {"NVX001A2B3C4D5", false}, {"NVX001A2B3C4D5G", false},
        {"NVY001A2B3C4D5E", false},  {"office-12", false},      {"", false},
    };
    // A default name is NVX plus exactly twelve hex digits in any case. setHost ignores such a
    // name, so the host must still read "kept", which is set again each round.
    for (const auto& c : cases) {
        EXPECT_EQ(isDefaultHostName(c.name), c.isDefault) << c.name;
        terminalID id(macOf(macA));
        strcpy(id.host, "kept");
        id.setHost(c.name);
        EXPECT_STREQ(id.host, c.isDefault ? "kept" : c.name) << c.name;
    }
    EXPECT_TRUE(internalErrors().empty());

    // This block adds exactly two internal errors. The over-long name is cut to its first 31
    // characters.
    terminalID id(macOf(macA));
    EXPECT_FALSE(isDefaultHostName(nullptr));
    id.setHost(nullptr);
    id.setHost("a-very-long-host-name-of-forty-characters");
    EXPECT_STREQ(id.host, "a-very-long-host-name-of-forty-");
    EXPECT_EQ(internalErrors().size(), 2u);
}

// Matching ignores hex case but needs colon separators. The dotted text and null are each refused
// and each reported, which gives the two errors.
TEST_F(identity, hasMacText) {
    terminalID id(macOf(macA));
    EXPECT_TRUE(id.hasMacText(u"00:1a:2B:3c:4D:5e"));
    EXPECT_FALSE(id.hasMacText(u"00:1A:2B:3C:4D:5F"));
    EXPECT_TRUE(internalErrors().empty());
    EXPECT_FALSE(id.hasMacText(u"00.1A.2B.3C.4D.5E"));
    EXPECT_FALSE(id.hasMacText(nullptr));
    EXPECT_EQ(internalErrors().size(), 2u);
}

// filePath builds data + "terminals/" plus the MAC in dotted form, and creates the folder on first
// use. The path is asked for twice, but the Created trace appears only once.
TEST_F(identity, folderPathCreatesTheFolderOnce) {
    terminalID id(macOf(macNew));
    char16_t path[260];
    ASSERT_TRUE(id.filePath(path, nullptr));
    EXPECT_EQ(narrow(path), data + "terminals/00.1A.2B.3C.4D.70");
    EXPECT_TRUE(std::filesystem::is_directory(narrow(path)));
    ASSERT_TRUE(id.filePath(path, "config.fdk"));
    EXPECT_EQ(narrow(path), data + "terminals/00.1A.2B.3C.4D.70/config.fdk");
    EXPECT_EQ(traces(), std::vector<std::string>{"[00:1A:2B:3C:4D:70] Created. Source: configurator."});
    EXPECT_TRUE(internalErrors().empty());
}

TEST_F(identity, folderPathRefusals) {
    char16_t path[260];
    // All-zero, all-44 and all-FF MACs get no folder. The output's first unit is set to 0, so a
    // caller never reads a stale path.
    for (const char* mac : {"00:00:00:00:00:00", "44:44:44:44:44:44", "FF:FF:FF:FF:FF:FF"}) {
        terminalID id(macOf(mac));
        path[0] = u'x';
        EXPECT_FALSE(id.filePath(path, "ip")) << mac;
        EXPECT_EQ(path[0], 0) << mac;
    }
    // Names are plain file names inside the folder.
    terminalID id(macOf(macNew));
    // Separators and dot names are refused. The three MACs and five names give the eight internal
    // errors counted below.
    for (const char* name : {"../00.1A.2B.3C.4D.5E/ip", "a/b", "a\\b", "..", "."})
        EXPECT_FALSE(id.filePath(path, name)) << name;
    EXPECT_EQ(internalErrors().size(), 8u);
    EXPECT_TRUE(traces().empty());

    // A group pseudo-terminal keys a folder of its own.
    terminalID group(macOf("FF:FF:FF:FF:FF:07"));
    // Unlike all-FF, a group MAC is allowed a path and gets its folder named like any terminal's.
    EXPECT_TRUE(group.filePath(path, nullptr));
    EXPECT_EQ(narrow(path), data + "terminals/FF.FF.FF.FF.FF.07");
}

TEST_F(identity, folderThatCannotBeCreated) {
    // With the terminals root removed, the terminal folder cannot be made. filePath and save each
    // log the same message, only save adds an internal error, and the root is not recreated.
    std::filesystem::remove_all(data + "terminals");
    terminalID id(macOf(macNew));
    id.ip = 0x0500000A;
    char16_t path[260];
    EXPECT_FALSE(id.filePath(path, "ip"));
    EXPECT_FALSE(id.save());
    std::string expected = "Fauled to create directory '" + data + "terminals/00.1A.2B.3C.4D.70', errno 2.";
    std::vector<std::string> log = messages();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], expected);
    EXPECT_EQ(log[1], expected);
    EXPECT_EQ(internalErrors().size(), 1u); // the save's report
    EXPECT_FALSE(fileExists(data + "terminals"));
    EXPECT_TRUE(traces().empty());
}

TEST_F(identity, loadsTheFixtureFolders) {
    // Fixture folder A holds a complete set of files, folder B tests the reading rules, and folder
    // C holds files that load refuses.
    useFixture("terminals");

    terminalID a(macOf(macA));
    a.load();
    EXPECT_EQ(a.ip, 0x0500000Au); // 10.0.0.5
    EXPECT_STREQ(a.version, "5.4.80");
    EXPECT_STREQ(a.host, "office-12");
    EXPECT_EQ(a.platform, uint32_t(platformX86));
    EXPECT_EQ(a.isNorvex, 1);
    EXPECT_EQ(std::u16string(a.lastlogin), u"ivan");
    // lastSeen is taken from the folder's modification time, not from any file inside it.
    EXPECT_EQ(a.lastSeen, folderFileTime(folderOf(macA)));

    // Line ends end the text, the host keeps 31 bytes, the platform ignores case.
    terminalID b(macOf(macB));
    b.load();
    EXPECT_EQ(b.ip, 0x1401A8C0u); // 192.168.1.20
    EXPECT_STREQ(b.version, "5.4.80");
    EXPECT_STREQ(b.host, "abcdefghijklmnopqrstuvwxyz01234");
    EXPECT_EQ(b.platform, uint32_t(platformPi2B));
    EXPECT_EQ(b.isNorvex, 0);
    EXPECT_EQ(std::u16string(b.lastlogin), u"Пётр");
    EXPECT_TRUE(internalErrors().empty());

    // Refused files empty their items: a UTF-16 version, an unknown platform, a one-byte login, a
    // line that is no address (reported).
    terminalID c(macOf(macC));
    // Every field starts non-empty so that the checks show load emptying each refused item rather
    // than leaving it alone.
    strcpy(c.version, "old");
    strcpy(c.host, "old");
    c.ip = 7;
    c.platform = platformUefi;
    c.lastlogin[0] = u'x';
    c.isNorvex = 1;
    c.load();
    EXPECT_EQ(c.ip, 0u);
    EXPECT_STREQ(c.version, "");
    EXPECT_STREQ(c.host, "");
    EXPECT_EQ(c.platform, 0u);
    EXPECT_EQ(c.lastlogin[0], 0);
    EXPECT_EQ(c.isNorvex, 1); // kept: no isnorvex file says nothing
    EXPECT_EQ(internalErrors(), std::vector<std::string>{"misc3:660"});
    EXPECT_TRUE(traces().empty());
}

// The cases show the 63-unit limit with and without an FF FE mark, that a control character or a
// line end ends the text, that an odd trailing byte is dropped, and that a mark alone or a lone
// byte reads as empty.
TEST_F(identity, lastLoginReadingLimits) {
    std::u16string seventy(70, u'л');
    struct {
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        {utf16le(seventy), seventy.substr(0, 63)},
        {"\xFF\xFE" + utf16le(seventy), seventy.substr(0, 63)},
        {"\xFF\xFE" + utf16le(u"a\u0007b"), u"a"},
        {utf16le(u"ab\nc"), u"ab"},
        {"\xFF\xFE" + utf16le(u"abc") + "d", u"abc"},
        {"\xFF\xFE", u""},
        {"\xFF", u""},
    };
    terminalID id(macOf(macNew));
    char16_t folder[260];
    // The folder is created first so that writeFile can place lastlogin inside it.
    ASSERT_TRUE(id.filePath(folder, nullptr));
    for (const auto& c : cases) {
        writeFile(folderOf(macNew) + "lastlogin", c.bytes);
        id.load();
        // Failures are labelled with the byte count, since the raw bytes do not print readably.
        EXPECT_EQ(std::u16string(id.lastlogin), c.expected) << c.bytes.size();
    }
}

TEST_F(identity, saveWritesAndTracesEveryChange) {
    useFixture("terminals");
    terminalID id(macOf(macA));
    id.load();
    id.ip = 0x0900000A;
    strcpy(id.version, "5.4.81");
    strcpy(id.host, "lab-3");
    std::u16string login = u"пётр";
    memcpy(id.lastlogin, login.c_str(), (login.size() + 1) * 2);
    id.platform = platformUefi;
    ASSERT_TRUE(id.save());

    // Changes are traced in a fixed order: IP, version, host, last login, platform, each with its
    // old and new value. isnorvex keeps its fixture value 1, so it gets no line.
    EXPECT_EQ(traces(), (std::vector<std::string>{
                            "[00:1A:2B:3C:4D:5E] Changed IP 10.0.0.5 => 10.0.0.9. Source: configurator.",
                            "[00:1A:2B:3C:4D:5E] Changed version '5.4.80' => '5.4.81'. Source: configurator.",
                            "[00:1A:2B:3C:4D:5E] Changed host 'office-12' => 'lab-3'. Source: configurator.",
                            "[00:1A:2B:3C:4D:5E] Changed last login 'ivan' => 'пётр'. Source: configurator.",
                            "[00:1A:2B:3C:4D:5E] Changed platform x86 => uefi. Source: configurator.",
                        }));
    std::string folder = folderOf(macA);
    EXPECT_EQ(readFile(folder + "ip"), "10.0.0.9");
    EXPECT_EQ(readFile(folder + "version"), "5.4.81");
    EXPECT_EQ(readFile(folder + "host"), "lab-3");
    // lastlogin is stored as an FF FE mark followed by the UTF-16LE units.
    EXPECT_EQ(readFile(folder + "lastlogin"), "\xFF\xFE" + utf16le(login));
    EXPECT_EQ(readFile(folder + "platform"), "uefi");
    EXPECT_EQ(readFile(folder + "isnorvex"), "1");
    EXPECT_TRUE(internalErrors().empty());

    // Saving the same record again changes nothing.
    ASSERT_TRUE(id.save());
    EXPECT_EQ(traces().size(), 5u);
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 6);
}

// Only items that have a value are written, so the empty host, version and login create no files.
// The unnamed platform code is written and traced as platform-error.
TEST_F(identity, saveOfANewTerminal) {
    terminalID id(macOf(macNew));
    id.ip = 0x0A01A8C0;
    id.platform = 7; // a code without a name
    id.isNorvex = 1;
    ASSERT_TRUE(id.save());
    EXPECT_EQ(traces(), (std::vector<std::string>{
                            "[00:1A:2B:3C:4D:70] Created. Source: configurator.",
                            "[00:1A:2B:3C:4D:70] Changed IP 0.0.0.0 => 192.168.1.10. Source: configurator.",
                            "[00:1A:2B:3C:4D:70] Changed platform platform-none => platform-error. Source: "
                            "configurator.",
                            "[00:1A:2B:3C:4D:70] Set isnorvex flag. Source: configurator.",
                        }));
    std::string folder = folderOf(macNew);
    EXPECT_EQ(readFile(folder + "ip"), "192.168.1.10");
    EXPECT_EQ(readFile(folder + "platform"), "platform-error");
    EXPECT_EQ(readFile(folder + "isnorvex"), "1");
    EXPECT_FALSE(fileExists(folder + "host"));
    EXPECT_FALSE(fileExists(folder + "version"));
    EXPECT_FALSE(fileExists(folder + "lastlogin"));
}

// A fresh record, with IP 0 and empty texts, overwrites nothing. A host and login that differ only
// in case count as unchanged, so neither save traces anything.
TEST_F(identity, emptyItemsNeverEraseAndOtherCaseIsNoChange) {
    platform::VirtualClockScope clock;
    useFixture("terminals");
    std::string folder = folderOf(macA);
    std::string before[] = {readFile(folder + "ip"), readFile(folder + "version"), readFile(folder + "host")};

    terminalID id(macOf(macA)); // ip 0, empty host and version
    ASSERT_TRUE(id.save());
    terminalID sameInOtherCase(macOf(macA));
    strcpy(sameInOtherCase.host, "OFFICE-12");
    const char16_t login[] = u"IVAN";
    memcpy(sameInOtherCase.lastlogin, login, sizeof login);
    // The clock moves one minute, so the folder time set by the second save can be told apart from
    // the first.
    clock->advance(60000);
    ASSERT_TRUE(sameInOtherCase.save());

    EXPECT_EQ(readFile(folder + "ip"), before[0]);
    EXPECT_EQ(readFile(folder + "version"), before[1]);
    EXPECT_EQ(readFile(folder + "host"), before[2]);
    EXPECT_TRUE(traces().empty());
    // The folder time still records when the terminal was last heard of.
    int64_t now = platform::systemTimeMs();
    EXPECT_EQ(sameInOtherCase.lastSeen, fileTimeOfMs(now));
    EXPECT_EQ(folderMtimeMs(folder), now);
    terminalID reread(macOf(macA));
    reread.load();
    EXPECT_EQ(reread.lastSeen, fileTimeOfMs(now));
}

// The traced login stops after the first whole character that brings its UTF-8 text to 54 bytes or
// more, and then gets "...", even when nothing follows. So 54 a's trace as 54 a's plus "...", and
// 53 a's plus ёж stop after ё at 55 bytes, never splitting a character.
TEST_F(identity, lastLoginTraceCutsAt54Bytes) {
    struct {
        std::u16string login;
        std::string traced;
    } cases[] = {
        {std::u16string(53, u'a'), std::string(53, 'a')},
        {std::u16string(54, u'a'), std::string(54, 'a') + "..."},
        {std::u16string(63, u'a'), std::string(54, 'a') + "..."},
        {std::u16string(53, u'a') + u"ёж", std::string(53, 'a') + "ё..."},
    };
    for (const auto& c : cases) {
        // Removing the folder each round makes every save a new terminal, so the last trace is
        // always the change from ''.
        std::filesystem::remove_all(folderOf(macNew));
        terminalID id(macOf(macNew));
        memcpy(id.lastlogin, c.login.c_str(), (c.login.size() + 1) * 2);
        ASSERT_TRUE(id.save());
        EXPECT_EQ(traces().back(),
                  "[00:1A:2B:3C:4D:70] Changed last login '' => '" + c.traced + "'. Source: configurator.");
    }
}

TEST_F(identity, longestLastLoginReadsBackAndIsNotChangedAgain) {
    // 63 units, the most a record holds, are written after the mark.
    std::u16string login(63, u'л');
    terminalID id(macOf(macNew));
    memcpy(id.lastlogin, login.c_str(), (login.size() + 1) * 2);
    ASSERT_TRUE(id.save());
    // A second save of the unchanged record adds no trace.
    ASSERT_TRUE(id.save());
    terminalID back(macOf(macNew));
    back.load();
    EXPECT_EQ(std::u16string(back.lastlogin), login);
    // Saving the reloaded copy adds no trace either, which shows that the 63 units read back equal
    // those that were written.
    ASSERT_TRUE(back.save());
    std::string traced;
    for (int i = 0; i < 27; ++i) // two bytes each: cut once 54 bytes are reached
        traced += "л";
    EXPECT_EQ(traces(),
              (std::vector<std::string>{
                  "[00:1A:2B:3C:4D:70] Created. Source: configurator.",
                  "[00:1A:2B:3C:4D:70] Changed last login '' => '" + traced + "...'. Source: configurator.",
              }));
}

TEST_F(identity, failedWriteIsReportedTracedAndTheRestGoesOn) {
    useFixture("terminals");
    std::string folder = folderOf(macA);
    std::filesystem::remove(folder + "host");
    // A folder standing where the host file belongs makes that one write fail.
    std::filesystem::create_directory(folder + "host"); // a folder where the file belongs
    writeFile(folder + "host/inside", "x");

    terminalID id(macOf(macA));
    strcpy(id.host, "lab-3");
    strcpy(id.version, "5.4.81");
    id.platform = platformWindows;
    // save still returns true and writes the other items. The host change is traced from '',
    // because the host file was removed, even though its write failed.
    EXPECT_TRUE(id.save());
    EXPECT_EQ(traces(), (std::vector<std::string>{
                            "[00:1A:2B:3C:4D:5E] Changed version '5.4.80' => '5.4.81'. Source: configurator.",
                            "[00:1A:2B:3C:4D:5E] Changed host '' => 'lab-3'. Source: configurator.",
                            "[00:1A:2B:3C:4D:5E] Changed platform x86 => Windows. Source: configurator.",
                        }));
    EXPECT_TRUE(std::filesystem::is_directory(folder + "host"));
    EXPECT_EQ(readFile(folder + "platform"), "Windows");
    std::vector<std::string> errors = internalErrors();
    EXPECT_NE(std::find(errors.begin(), errors.end(), "fstream:397"), errors.end());
    EXPECT_STREQ(id.host, "lab-3"); // the record keeps the new value

    // The single-item host save reports the same failure by returning false.
    EXPECT_FALSE(id.saveHost());
}

TEST_F(identity, singleItemSaves) {
    useFixture("terminals");
    std::string folder = folderOf(macA);
    terminalID id(macOf(macA));
    // With empty values, the single-item saves write nothing and succeed.
    EXPECT_TRUE(id.saveVersion()); // empty items write nothing
    EXPECT_TRUE(id.saveHost());
    EXPECT_TRUE(id.saveIP());
    strcpy(id.version, "5.4.80");
    strcpy(id.host, "Office-12");
    id.ip = 0x0500000A;
    // These values match the fixture files, with the host differing only in case, so nothing is
    // traced and the host file keeps its own case.
    EXPECT_TRUE(id.saveVersion());
    EXPECT_TRUE(id.saveHost());
    EXPECT_TRUE(id.saveIP());
    EXPECT_TRUE(traces().empty());

    strcpy(id.version, "6.0.1");
    strcpy(id.host, "lab-3");
    id.ip = 0x0600000A;
    id.platform = platformUefi; // not saved by the single-item saves
    EXPECT_TRUE(id.saveVersion());
    EXPECT_TRUE(id.saveHost());
    EXPECT_TRUE(id.saveIP());
    EXPECT_EQ(traces(), (std::vector<std::string>{
                            "[00:1A:2B:3C:4D:5E] Changed version '5.4.80' => '6.0.1'. Source: configurator.",
                            "[00:1A:2B:3C:4D:5E] Changed host 'office-12' => 'lab-3'. Source: configurator.",
                            "[00:1A:2B:3C:4D:5E] Changed IP 10.0.0.5 => 10.0.0.6. Source: configurator.",
                        }));
    EXPECT_EQ(readFile(folder + "platform"), "x86");

    // A MAC that is not real is refused by both the single-item save and the full save.
    terminalID unreal(macOf("44:44:44:44:44:44"));
    strcpy(unreal.host, "x");
    EXPECT_FALSE(unreal.saveHost());
    EXPECT_FALSE(unreal.save());
}

TEST_F(identity, clearOperations) {
    useFixture("terminals");
    std::string folder = folderOf(macA);
    terminalID id(macOf(macA));
    id.load();
    // Each clear empties its field and deletes its file, and leaves the other files in place.
    id.clearVersion();
    clearCurrentTerminalHost(&id);
    clearCurrentTerminalIP(&id);
    EXPECT_STREQ(id.version, "");
    EXPECT_STREQ(id.host, "");
    EXPECT_EQ(id.ip, 0u);
    EXPECT_FALSE(fileExists(folder + "version"));
    EXPECT_FALSE(fileExists(folder + "host"));
    EXPECT_FALSE(fileExists(folder + "ip"));
    EXPECT_TRUE(fileExists(folder + "platform"));
    // Files that are gone already are not traced again.
    id.clearVersion();
    id.clearHost();
    id.clearIP();
    EXPECT_EQ(traces(), (std::vector<std::string>{
                            "[00:1A:2B:3C:4D:5E] Clear version. Source: configurator.",
                            "[00:1A:2B:3C:4D:5E] Clear host. Source: configurator.",
                            "[00:1A:2B:3C:4D:5E] Clear IP. Source: configurator.",
                        }));
    EXPECT_TRUE(internalErrors().empty());
    // A null record is reported once by each function, giving the two errors.
    clearCurrentTerminalHost(nullptr);
    clearCurrentTerminalIP(nullptr);
    EXPECT_EQ(internalErrors().size(), 2u);
}

TEST_F(identity, folderTimes) {
    platform::VirtualClockScope clock;
    terminalID id(macOf(macNew));
    char16_t folder[260];
    ASSERT_TRUE(id.filePath(folder, nullptr));
    // touchFolder sets both the folder's time and lastSeen to the virtual now. loadLastSeen then
    // reads the same value for another record of the same MAC.
    id.touchFolder(folder);
    int64_t now = platform::systemTimeMs();
    EXPECT_EQ(id.lastSeen, fileTimeOfMs(now));
    EXPECT_EQ(folderMtimeMs(narrow(folder)), now);

    terminalID other(macOf(macNew));
    other.loadLastSeen(folder);
    EXPECT_EQ(other.lastSeen, id.lastSeen);

    // Once the folder is gone, loadLastSeen sets 0 and touchFolder leaves lastSeen unchanged. Each
    // logs the same open failure.
    std::filesystem::remove_all(narrow(folder));
    other.loadLastSeen(folder);
    id.touchFolder(folder);
    EXPECT_EQ(other.lastSeen, 0u);
    EXPECT_EQ(id.lastSeen, fileTimeOfMs(now)); // unchanged
    std::string expected = "Unable to open " + narrow(folder) + ". Error 2.";
    EXPECT_EQ(messages(), (std::vector<std::string>{expected, expected}));
}

TEST_F(identity, networkTextsStayOneLine) {
    terminalID id(macOf(macNew));
    // setHost stops at the first line end, so the text after it never reaches the host or a trace
    // line.
    id.setHost("evil\r\n[00:1A:2B:3C:4D:5E] Changed IP");
    EXPECT_STREQ(id.host, "evil");
    // Fields written directly are kept to one line when saved.
    strcpy(id.version, "5.4.80\n6");
    const char16_t login[] = u"ivan\x1b[2J\nroot";
    memcpy(id.lastlogin, login, sizeof login);
    ASSERT_TRUE(id.save());
    std::string folder = folderOf(macNew);
    EXPECT_EQ(readFile(folder + "host"), "evil");
    EXPECT_EQ(readFile(folder + "version"), "5.4.80");
    EXPECT_EQ(readFile(folder + "lastlogin"), "\xFF\xFE" + utf16le(u"ivan"));
    EXPECT_EQ(traces(), (std::vector<std::string>{
                            "[00:1A:2B:3C:4D:70] Created. Source: configurator.",
                            "[00:1A:2B:3C:4D:70] Changed version '' => '5.4.80'. Source: configurator.",
                            "[00:1A:2B:3C:4D:70] Changed host '' => 'evil'. Source: configurator.",
                            "[00:1A:2B:3C:4D:70] Changed last login '' => 'ivan'. Source: configurator.",
                        }));
    EXPECT_STREQ(id.version, "5.4.80");
}

// The UI thread, the announce listener and the log threads save the same terminal at once: every
// trace line must state a change that really happened, in the order the files went through them.
TEST_F(identity, concurrentSavesTraceAConsistentHistory) {
    // Each of the 4 threads runs 25 rounds. Every round loads a fresh record, sets a host unique
    // to its thread and round and an IP per thread, and saves.
    constexpr int threads = 4, rounds = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < rounds; ++i) {
                terminalID id(macOf(macNew));
                id.load();
                std::string host = "t" + std::to_string(t) + "-" + std::to_string(i);
                strcpy(id.host, host.c_str());
                id.ip = 0x0000000A | uint32_t(t + 1) << 24;
                id.save();
            }
        });
    for (std::thread& w : workers)
        w.join();

    // "[MAC] Changed <what> <old> => <new>. Source: configurator."
    const std::string prefix = "[00:1A:2B:3C:4D:70] ", suffix = ". Source: configurator.";
    // The traces are replayed as a chain: each change's old value must equal the new value of the
    // previous change to the same item, starting from an empty host and 0.0.0.0.
    std::string previousHost = "''", previousIp = "0.0.0.0";
    int hostChanges = 0, created = 0;
    for (const std::string& line : traces()) {
        ASSERT_EQ(line.substr(0, prefix.size()), prefix) << line;
        ASSERT_EQ(line.substr(line.size() - suffix.size()), suffix) << line;
        std::string event = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
        if (event == "Created") {
            ++created;
            continue;
        }
        bool host = event.rfind("Changed host ", 0) == 0;
        // 13 and 11 are the lengths of "Changed host " and "Changed IP ". Any event that is not a
        // host change is taken as an IP change.
        std::string change = event.substr(host ? 13 : 11);
        size_t arrow = change.find(" => ");
        ASSERT_NE(arrow, std::string::npos) << line;
        ASSERT_EQ(change.substr(0, arrow), host ? previousHost : previousIp) << line;
        (host ? previousHost : previousIp) = change.substr(arrow + 4);
        hostChanges += host;
    }
    EXPECT_EQ(created, 1);
    // Every host is distinct, so each of the 100 saves must trace one host change. IP changes are
    // not counted, since a thread repeats its IP.
    EXPECT_EQ(hostChanges, threads * rounds);
    // The last traced values must match the files left on disk.
    EXPECT_EQ("'" + readFile(folderOf(macNew) + "host") + "'", previousHost);
    EXPECT_EQ(readFile(folderOf(macNew) + "ip"), previousIp);
    EXPECT_TRUE(internalErrors().empty());
}
