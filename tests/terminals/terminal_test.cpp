// The terminal record: its constructors, the files it owns and their reading rules, the whole-record
// save and reload, the address and version setters, the lookups by probe, and the current terminal's
// operations (deleting its files without touching anything else, comment, DHCP options, boot type).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "clock.h"
#include "recordTestSupport.h"
#include "scriptedDesktop.h"
#include "terminalDHCP.h"

using fdktest::fileExists;
using fdktest::readFile;
using fdktest::writeFile;
using rectest::ipOf;
using rectest::macOf;
using rectest::utf16le;
using rectest::wide;

namespace {

// The two MACs differ only in their last byte, so any lookup that mixes them up shows up at once.
const char macA[] = "00:1A:2B:3C:4D:5E";
const char macB[] = "00:1A:2B:3C:4D:5F";

class record : public rectest::recordTest {
  protected:
    // A configuration with an own option, a template and a connection entry on each monitor.
    static void fillConfig(GUIConfigFile& config) {
        config.options.set("refresh", strokaW(u"75"), nullptr);
        // Clearing first leaves exactly one connection on the first monitor, which the counts
        // checked later depend on.
        config.screens.items[0]->connections.clearItems();
        config.screens.items[0]->connections.push(new configConnection(u""));
        config.screens.items[0]->connections.items[0]->options.set("server", strokaW(u"10.0.0.9"), nullptr);
    }
};

// strlen supplies the length, so text must be NUL-terminated. The changed flag is discarded, and
// only success or failure comes back.
bool setOption(dhcpOptionSet& set, uint32_t code, const char* text, uint32_t type) {
    bool changed;
    return setDhcpOptionFromText(set, code, reinterpret_cast<const uint8_t*>(text), uint32_t(strlen(text)),
                                 type, 0, &changed);
}

} // namespace

TEST_F(record, constructorsStartEmptyAndKeepWhatTheyAreGiven) {
    platform::VirtualClockScope clock;
    // The 70-letter comment is cut to 63 code units. The check below compares the stored comment
    // with 63 letters.
    terminal typed(macOf(macA), ipOf("10.0.0.5"), "office-7", std::u16string(70, u'я').c_str());
    EXPECT_EQ(typed.ip, ipOf("10.0.0.5"));
    EXPECT_STREQ(typed.host, "office-7");
    EXPECT_EQ(wide(typed.comment), std::u16string(63, u'я'));
    EXPECT_STREQ(typed.version, "");
    EXPECT_EQ(typed.plugin, nullptr);

    // A host equal to NVX followed by the MAC's twelve hex digits is stored as empty.
    terminal defaultName(macOf(macA), 0, "NVX001A2B3C4D5E", u"");
    EXPECT_STREQ(defaultName.host, "");
    // Null host and comment become empty strings. The two constructors above log one internal
    // error between them.
    terminal nullHost(macOf(macA), 0, nullptr, nullptr);
    EXPECT_STREQ(nullHost.host, "");
    EXPECT_EQ(internalErrors().size(), 1u);

    terminal met(macOf(macB), ipOf("10.0.0.6"));
    terminal loaded(macOf(macB));
    for (const terminal* t : {&typed, &met, &loaded}) {
        EXPECT_EQ(t->platform, 0u);
        EXPECT_EQ(t->isNorvex, 0);
        EXPECT_EQ(t->lastlogin[0], 0);
        EXPECT_EQ(t->lastSeen, 0u);
        EXPECT_EQ(t->bootType, 0u);
        EXPECT_EQ(t->dhcpOptions.count(), 0u);
        EXPECT_EQ(t->hidden, 0);
        EXPECT_EQ(t->onlineCountdown, 0);
        EXPECT_TRUE(t->config.isEmpty());
        // Under the virtual clock, the constructor's stamp on the empty config equals
        // currentFileTime.
        EXPECT_EQ(t->config.time, currentFileTime());
        EXPECT_EQ(t->wolPort, 0);
        EXPECT_FALSE(t->session.attached());
        EXPECT_EQ(t->session.readPipe(), noPipe);
        EXPECT_FALSE(t->session.hasPassword());
        EXPECT_EQ(t->log.lines, nullptr);
        EXPECT_EQ(t->log.count, 0u);
        EXPECT_EQ(t->log.bottom, -1);
        EXPECT_EQ(t->logConnection, nullptr);
    }
}

TEST_F(record, wholeRecordSavesItsFilesAndReadsThemBack) {
    terminal t(macOf(macA), ipOf("10.0.0.5"), "office-7", u"Склад 2");
    t.hidden = 1;
    t.wolPort = 9;
    // Each field is set away from its default, so save must write every per-field file.
    t.bootType = bootTypeHttp;
    ASSERT_TRUE(setOption(t.dhcpOptions, 12, "office-7", dhcpTypeStr));
    fillConfig(t.config);
    ASSERT_TRUE(t.save());

    std::string folder = folderOf(macA);
    EXPECT_EQ(readFile(folder + "ip"), "10.0.0.5");
    EXPECT_EQ(readFile(folder + "hidden"), "1");
    // utf16le called without the flag prepends the byte-order mark, so comment is written as
    // marked UTF-16LE. WOLport is compared the same way.
    EXPECT_EQ(readFile(folder + "comment"), utf16le(u"Склад 2"));
    EXPECT_EQ(readFile(folder + "WOLport"), utf16le(u"9"));
    EXPECT_EQ(readFile(folder + "boot_type"), "HTTP");
    // DHCP option 12 of string type goes to a file named from its three-digit code and a type
    // suffix.
    EXPECT_EQ(readFile(folder + "012.str"), "office-7");
    EXPECT_EQ(readFile(folder + "config.fdk").substr(0, 2), "\xFF\xFE");

    terminal back(macOf(macA));
    // reloadConfig fills a fresh record from the folder alone: address, host, flags, options and
    // config.
    back.reloadConfig();
    EXPECT_EQ(back.ip, ipOf("10.0.0.5"));
    EXPECT_STREQ(back.host, "office-7");
    EXPECT_EQ(wide(back.comment), u"Склад 2");
    EXPECT_EQ(back.hidden, 1);
    EXPECT_EQ(back.wolPort, 9);
    EXPECT_EQ(back.bootType, bootTypeHttp);
    ASSERT_EQ(back.dhcpOptions.count(), 1u);
    EXPECT_EQ(back.dhcpOptions.items[0].code, 12u);
    EXPECT_EQ(back.config.options.size(), 1u);
    EXPECT_EQ(back.config.screens.items[0]->connections.items[0]->options.size(), 1u);
    EXPECT_EQ(back.configFileState(), 1);
    EXPECT_TRUE(internalErrors().empty());

    // Back to the defaults: the files that hold them go away.
    back.hidden = 0;
    back.comment[0] = 0;
    // Port 7 counts as the default, so its file is removed. The reload below then leaves the
    // constructor's 0, not 7.
    back.wolPort = 7;
    ASSERT_TRUE(back.save());
    for (const char* gone : {"hidden", "comment", "WOLport"})
        EXPECT_FALSE(fileExists(folder + gone)) << gone;
    // boot_type survives, because HTTP is not the default boot type.
    EXPECT_EQ(readFile(folder + "boot_type"), "HTTP");
    terminal again(macOf(macA));
    again.reloadConfig();
    EXPECT_EQ(again.wolPort, 0);
}

TEST_F(record, anEmptyConfigurationLeavesConfigFdkAlone) {
    // The existing config.fdk holds UTF-16 text. An empty in-memory configuration must leave it
    // untouched.
    writeTerminalFile(macA, "config.fdk", utf16le(u"refresh=60\r\n"));
    terminal t(macOf(macA), ipOf("10.0.0.5"));
    t.wolPort = 8;
    ASSERT_TRUE(t.save());
    EXPECT_EQ(readFile(folderOf(macA) + "config.fdk"), utf16le(u"refresh=60\r\n"));
    EXPECT_EQ(readFile(folderOf(macA) + "ip"), "10.0.0.5");
    EXPECT_EQ(readFile(folderOf(macA) + "WOLport"), utf16le(u"8"));

    terminal fresh(macOf(macB));
    ASSERT_TRUE(fresh.save());
    // A record with nothing to store still gets its folder, but no config.fdk.
    EXPECT_FALSE(fileExists(folderOf(macB) + "config.fdk"));
    EXPECT_TRUE(std::filesystem::is_directory(folderOf(macB)));
}

TEST_F(record, saveConfigStampsTheTimeAndNeedsARealMac) {
    platform::VirtualClockScope clock;
    terminal t(macOf(macA));
    fillConfig(t.config);
    // The clock advances before saving, so the stamp checked next can only come from saveConfig
    // itself.
    clock->advance(5000);
    ASSERT_TRUE(t.saveConfig());
    EXPECT_EQ(t.config.time, currentFileTime());

    // A MAC of all 44 isn't a real one. Both kinds of save refuse it, and no folder is created;
    // folder names use dots in place of colons.
    terminal unreal(macOf("44:44:44:44:44:44"));
    fillConfig(unreal.config);
    EXPECT_FALSE(unreal.saveConfig());
    EXPECT_FALSE(unreal.save());
    EXPECT_FALSE(std::filesystem::exists(data("terminals/44.44.44.44.44.44")));
}

TEST_F(record, commentFileReadingRules) {
    struct {
        const char* name;
        std::string bytes;
        std::u16string comment;
    } cases[] = {
        {"one byte", "A", u""},
        {"empty", "", u""},
        {"mark only", "\xFF\xFE", u""},
        {"line end after three letters", utf16le(u"abc\rdef"), u"abc"},
        {"bell ends it", utf16le(u"ab\adef", false), u"ab"},
        {"without a mark", utf16le(u"Офис", false), u"Офис"},
        {"63 units without a mark", utf16le(std::u16string(70, u'x'), false), std::u16string(63, u'x')},
        {"62 units after the mark", utf16le(std::u16string(70, u'x')), std::u16string(62, u'x')},
        {"odd last byte ignored", utf16le(u"ab") + "c", u"ab"},
    };
    for (const auto& c : cases) {
        writeTerminalFile(macA, "comment", c.bytes);
        // Each record starts with old as its comment, so an empty result shows that loading
        // overwrote it.
        terminal t(macOf(macA), 0, "", u"old");
        t.loadComment();
        EXPECT_EQ(wide(t.comment), c.comment) << c.name;
    }
    std::filesystem::remove(folderOf(macA) + "comment");
    // With no file at all, the comment is cleared, not kept.
    terminal t(macOf(macA), 0, "", u"old");
    t.loadComment();
    EXPECT_EQ(wide(t.comment), u"");
}

TEST_F(record, wakeOnLanPortFile) {
    struct {
        std::string bytes;
        uint16_t port;
    } cases[] = {
        {utf16le(u"9"), 9},
        {utf16le(u"  4000  # a comment\r\n"), 4000},
        {utf16le(u"# nothing\r\n\r\n40"), 40},
        {utf16le(u"70000"), uint16_t(70000)},
        {utf16le(u"abc"), 0},
    };
    for (const auto& c : cases) {
        writeTerminalFile(macA, "WOLport", c.bytes);
        terminal t(macOf(macA));
        t.wolPort = 123;
        t.loadWOLport();
        EXPECT_EQ(t.wolPort, c.port) << c.bytes;
    }
    std::filesystem::remove(folderOf(macA) + "WOLport");
    terminal t(macOf(macA));
    t.setWOLport(123);
    t.loadWOLport();
    // In this case setWOLport(123) stands in for the earlier direct assignment, and the missing
    // file leaves 123.
    EXPECT_EQ(t.wolPort, 123); // a missing file changes nothing

    // An all-zero MAC has no real folder. Loading its port logs the one internal error counted
    // below.
    terminal unreal(macOf("00:00:00:00:00:00"));
    unreal.loadWOLport();
    EXPECT_EQ(internalErrors().size(), 1u);
}

TEST_F(record, setIpCodes) {
    terminal* other = add(macB, ipOf("10.0.0.8"));
    terminal* broadcastOwner = add("00:1A:2B:3C:4D:61", 0xFFFFFFFFu);
    terminal* t = add(macA, ipOf("10.0.0.5"));
    ASSERT_TRUE(other && broadcastOwner && t);

    // Address 0 changes nothing and still returns 0.
    EXPECT_EQ(t->setIP(0, true), 0);
    EXPECT_EQ(t->ip, ipOf("10.0.0.5"));
    // Return codes: 2 means another terminal holds the address, 1 means broadcast is refused while
    // it is free, and 3 means no interface serves it.
    EXPECT_EQ(t->setIP(ipOf("10.0.0.8"), true), 2);
    EXPECT_EQ(t->setIP(0xFFFFFFFFu, true), 2); // another terminal has it
    broadcastOwner->ip = 0;
    EXPECT_EQ(t->setIP(0xFFFFFFFFu, true), 1);
    EXPECT_EQ(t->setIP(ipOf("192.168.7.7"), false), 3); // no interface serves it
    EXPECT_EQ(t->ip, ipOf("10.0.0.5"));

    setIpSubnetCheck([](uint32_t ip) { return (ip & 0xFF) == 10; });
    EXPECT_EQ(t->setIP(ipOf("192.168.7.7"), false), 3);
    EXPECT_EQ(t->setIP(ipOf("10.1.1.1"), false), 0);
    EXPECT_EQ(t->ip, ipOf("10.1.1.1"));
    setIpSubnetCheck(nullptr);
    // With a true second argument and no check installed, any address is accepted.
    EXPECT_EQ(t->setIP(ipOf("192.168.7.7"), true), 0);
    EXPECT_EQ(t->ip, ipOf("192.168.7.7"));
    EXPECT_FALSE(fileExists(folderOf(macA) + "ip"));   // saving is the caller's
    EXPECT_EQ(t->setIP(ipOf("192.168.7.7"), true), 0); // its own address is no conflict
}

TEST_F(record, versionFollowsThePlugin) {
    versionPlugin plugin{{"7.1.10", nullptr, nullptr, nullptr}, nullptr, nullptr};
    terminal t(macOf(macA));
    // The version is copied from the plugin's first string, and a version file is written with it.
    t.setVersion(&plugin);
    EXPECT_EQ(t.plugin, &plugin);
    EXPECT_STREQ(t.version, "7.1.10");
    EXPECT_EQ(readFile(folderOf(macA) + "version"), "7.1.10");
    // A null plugin clears the version and deletes the file.
    t.setVersion(nullptr);
    EXPECT_EQ(t.plugin, nullptr);
    EXPECT_STREQ(t.version, "");
    EXPECT_FALSE(fileExists(folderOf(macA) + "version"));

    // A 20-character name keeps its first 15 characters.
    t.copyVersionName("12345678901234567890");
    EXPECT_STREQ(t.version, "123456789012345");
    t.copyVersionName(nullptr);
    EXPECT_STREQ(t.version, "");
}

TEST_F(record, configurationIsReplacedByADeepCopy) {
    GUIConfigFile source;
    fillConfig(source);
    source.screens.clearItems(); // no screens at all: the copy gets its first one back
    source.time = 42;
    terminal t(macOf(macA));
    // setConfig copies the time, and it copies the content deeply. After the change to the source
    // below, the copy still reads 75.
    t.setConfig(source);
    source.options.set("refresh", strokaW(u"90"), nullptr);
    EXPECT_EQ(t.config.time, 42u);
    EXPECT_EQ(t.config.screens.count, 1u);
    EXPECT_EQ(t.config.screens.items[0]->connections.count, 1u);
    EXPECT_EQ(std::u16string(t.config.options.find("refresh")->value.text), u"75");
}

TEST_F(record, lookupsByProbeUseTheFirstKeyBothHave) {
    terminal* unreal = add("00:00:00:00:00:00", ipOf("10.0.0.9"));
    terminal* a = add(macA, ipOf("10.0.0.5"), "alpha", u"Офис");
    terminal* b = add(macB, ipOf("10.0.0.6"), "bravo", u"Склад");
    terminal* hostOnly = add("00:1A:2B:3C:4D:61", 0, "Charlie", u"");
    ASSERT_TRUE(unreal && a && b && hostOnly);

    struct {
        const char* name;
        const char* mac;
        const char* ip;
        const char* host;
        const char16_t* comment;
        terminal* byFields;
        terminal* byKey;
    } cases[] = {
        {"MAC of one, address of another", macA, "10.0.0.6", "", u"", a, a},
        {"unknown MAC decides alone", "00:1A:2B:3C:4D:70", "10.0.0.5", "alpha", u"", nullptr, nullptr},
        {"a record without a real MAC matches by address", "00:00:00:00:00:00", "10.0.0.9", "", u"", unreal,
         unreal},
        {"address", "00:00:00:00:00:00", "10.0.0.6", "", u"", b, b},
        {"broadcast is no key, the host is", "00:00:00:00:00:00", "255.255.255.255", "CHARLIE", u"", hostOnly,
         hostOnly},
        {"comment ignoring ASCII case only by fields", "00:00:00:00:00:00", "0.0.0.0", "", u"склад", nullptr,
         nullptr},
        {"comment", "00:00:00:00:00:00", "0.0.0.0", "", u"Склад", b, nullptr},
        {"no usable key", "FF:FF:FF:FF:FF:FF", "0.0.0.0", "", u"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        terminal probe(macOf(c.mac), ipOf(c.ip), c.host, c.comment);
        EXPECT_EQ(findTerminalByFields(probe), c.byFields) << c.name;
        // found starts as a, so a failed lookup must reset it to null for the check below to hold.
        terminal* found = a;
        EXPECT_EQ(findTerminalByKey(probe, &found), c.byKey != nullptr) << c.name;
        EXPECT_EQ(found, c.byKey) << c.name;
    }
    EXPECT_TRUE(isIpUsedByOther(ipOf("10.0.0.6"), a));
    // The record passed in is excluded: b's own address isn't counted as used by another.
    EXPECT_FALSE(isIpUsedByOther(ipOf("10.0.0.6"), b));
}

TEST_F(record, deletingTheCurrentTerminalTouchesNothingElse) {
    for (const char* mac : {macA, macB}) {
        writeTerminalFile(mac, "ip", "10.0.0.5");
        writeTerminalFile(mac, "config.fdk", "\xFF\xFE");
        std::filesystem::create_directories(folderOf(mac) + "sub");
        writeFile(folderOf(mac) + "sub/file", "x");
        // Password files sit in the keys folder under the dotted MAC.
        writeFile(data("keys/") + (mac == macA ? "00.1A.2B.3C.4D.5E" : "00.1A.2B.3C.4D.5F") +
                      ".dexlinkpassword",
                  std::string(49, '1'));
    }
    writeFile(data("terminals/notes.txt"), "keep");
    writeFile(data("keys/dexlink_key.fdk"), std::string(48, '2'));
    std::filesystem::create_directories(dir.path() + "outside");
    writeFile(dir.path() + "outside/file", "keep");
    // A symlink inside A's folder points outside the data tree. Deleting the folder must remove
    // the link without following it.
    std::filesystem::create_symlink(dir.path() + "outside", folderOf(macA) + "link");

    currentTerminal = add(macA);
    ASSERT_TRUE(deleteCurrentTerminalFiles());
    EXPECT_FALSE(std::filesystem::exists(folderOf(macA)));
    EXPECT_FALSE(fileExists(data("keys/00.1A.2B.3C.4D.5E.dexlinkpassword")));
    EXPECT_EQ(readFile(folderOf(macB) + "sub/file"), "x");
    EXPECT_TRUE(fileExists(data("keys/00.1A.2B.3C.4D.5F.dexlinkpassword")));
    EXPECT_TRUE(fileExists(data("keys/dexlink_key.fdk")));
    EXPECT_EQ(readFile(data("terminals/notes.txt")), "keep");
    EXPECT_EQ(readFile(dir.path() + "outside/file"), "keep");
    // Only files go. The record stays registered and current.
    EXPECT_EQ(findTerminalByMac(macOf(macA)), currentTerminal); // the record is the caller's

    // A folder already gone: the password file still goes.
    writeFile(data("keys/00.1A.2B.3C.4D.5E.dexlinkpassword"), "x");
    EXPECT_TRUE(deleteCurrentTerminalFiles());
    EXPECT_FALSE(fileExists(data("keys/00.1A.2B.3C.4D.5E.dexlinkpassword")));
    EXPECT_TRUE(internalErrors().empty());
}

// The terminal folder is itself a symlink. Deleting fails, an error box is shown, and the password
// file is kept.
TEST_F(record, aFolderThatCannotBeDeletedIsShownAndKeepsThePassword) {
    platform::scriptedDesktop desktop;
    // The queued IDOK answers the error box, so the test doesn't block waiting for input.
    desktop.queueAnswer(platform::IDOK);
    std::filesystem::create_directories(dir.path() + "elsewhere");
    writeFile(dir.path() + "elsewhere/ip", "10.0.0.1");
    std::filesystem::create_symlink(dir.path() + "elsewhere", data("terminals/00.1A.2B.3C.4D.5E"));
    writeFile(data("keys/00.1A.2B.3C.4D.5E.dexlinkpassword"), "x");

    currentTerminal = add(macA);
    EXPECT_FALSE(deleteCurrentTerminalFiles());
    std::vector<platform::boxRecord> boxes = desktop.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const platform::boxRecord& box = boxes[0];
    EXPECT_EQ(box.caption, u"Ошибка");
    std::u16string expected = u"Ошибка удаления каталога \"" + fromNativePath(folderOf(macA)) + u"\": ";
    EXPECT_EQ(box.text.substr(0, expected.size()), expected);
    EXPECT_GT(box.text.size(), expected.size()); // the error number
    EXPECT_TRUE(fileExists(data("keys/00.1A.2B.3C.4D.5E.dexlinkpassword")));
    EXPECT_EQ(readFile(dir.path() + "elsewhere/ip"), "10.0.0.1");
}

TEST_F(record, currentTerminalCommentDhcpOptionsAndBootType) {
    // With no current terminal, both calls fail and log one internal error each.
    EXPECT_FALSE(setCurrentTerminalComment(u"x"));
    EXPECT_FALSE(deleteCurrentTerminalFiles());
    EXPECT_EQ(internalErrors().size(), 2u);

    currentTerminal = add(macA);
    ASSERT_NE(currentTerminal, nullptr);
    EXPECT_TRUE(setCurrentTerminalComment(u"Склад"));
    EXPECT_EQ(wide(currentTerminal->comment), u"Склад");
    // 64 units are too long: the call returns false but still stores the first 63.
    EXPECT_FALSE(setCurrentTerminalComment(std::u16string(64, u'x').c_str()));
    EXPECT_EQ(wide(currentTerminal->comment), std::u16string(63, u'x'));

    dhcpOptionSet& set = currentTerminal->dhcpOptions;
    ASSERT_TRUE(setOption(set, 3, "10.0.0.1", dhcpTypeIp));
    ASSERT_TRUE(setOption(set, 12, "kiosk-1", dhcpTypeStr));
    ASSERT_TRUE(setOption(set, 66, "10.0.0.2", dhcpTypeStr));
    // Removing option 3 keeps the other two in their order.
    removeCurrentTerminalDhcpOption(3);
    ASSERT_EQ(set.count(), 2u);
    EXPECT_EQ(set.items[0].code, 12u);
    EXPECT_EQ(set.items[1].code, 66u);

    // The host is taken from option 12 and also written to the host file.
    syncCurrentTerminalHostFromDhcp();
    EXPECT_STREQ(currentTerminal->host, "kiosk-1");
    EXPECT_EQ(readFile(folderOf(macA) + "host"), "kiosk-1");
    // Option 12 marked automatic with zero length is ignored, so the host set by hand stays.
    set.items[0].isAuto = 1;
    set.items[0].length = 0;
    strcpy(currentTerminal->host, "kept");
    syncCurrentTerminalHostFromDhcp();
    EXPECT_STREQ(currentTerminal->host, "kept");

    currentTerminal->bootType = bootTypeTftp;
    ASSERT_TRUE(currentTerminal->saveDhcp());
    EXPECT_EQ(readFile(folderOf(macA) + "boot_type"), "TFTP");
    currentTerminal->bootType = bootTypeServer;
    ASSERT_TRUE(currentTerminal->saveDhcp());
    // Saving the default server boot type keeps the old file in place.
    EXPECT_TRUE(fileExists(folderOf(macA) + "boot_type")); // only the reset removes it
    resetCurrentTerminalBootType();
    EXPECT_FALSE(fileExists(folderOf(macA) + "boot_type"));
    EXPECT_EQ(currentTerminal->bootType, bootTypeServer);
}
