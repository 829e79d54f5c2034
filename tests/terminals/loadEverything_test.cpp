// Loading the stored state at start: the data folder fixture with good, broken and odd files, an
// empty data folder, the pseudo-terminal folders, a full registry, and the reload of the groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "CLSI.h"
#include "groups.h"
#include "loadEverything.h"
#include "recordTestSupport.h"
#include "terminalDHCP.h"

using fdktest::fileExists;
using fdktest::readFile;
using fdktest::writeFile;
using rectest::describe;
using rectest::ipOf;
using rectest::macOf;
using rectest::wide;

namespace {

// Adds the helpers the start tests need to recordTest: copying the startup fixture into the data
// folder, reading the program-wide connection and template lists back as one line of names, and
// looking up an option's value.
class startup : public rectest::recordTest {
  protected:
    void useFixture() {
        // data("") is the data folder itself, and overwrite_existing lets fixture files replace
        // any files of the same name that a test wrote before.
        std::filesystem::copy(std::string(FDK_FIXTURES) + "startup", data(""),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }
    // Joins the names in connectionsList order with single spaces, so entries named 2, 3 and 1
    // give "2 3 1", and an empty list gives "".
    static std::string connectionOrder() {
        std::string out;
        for (uint32_t i = 0; i < connectionsList.count(); ++i)
            out += (i ? " " : "") + std::string(connectionsList.at(i)->name);
        return out;
    }
    static std::string templateOrder() {
        std::string out;
        for (uint32_t i = 0; i < templatesList.count(); ++i)
            out += (i ? " " : "") + std::string(templatesList.at(i)->name);
        return out;
    }
    static std::u16string value(const optionList& list, const char* key) {
        const optionRecord* found = list.find(key);
        return found ? std::u16string(found->value.text) : u"<none>";
    }
};

} // namespace

TEST_F(startup, loadsTheFixtureAndSetsAsideWhatFails) {
    useFixture();
    // The plugin of version 6.2.80 is installed and loaded before the stored state, because the
    // terminal records below are checked for a plugin of that version.
    spectest::installAndLoad(install->bin(), "6.2.80", "6.2.80");
    EXPECT_TRUE(loadAllStoredState());

    EXPECT_EQ(groups::table.size(), 2u);
    EXPECT_EQ(connectionOrder(), "2 3 1 rdp"); // display names A, a, b, Office desktop
    EXPECT_EQ(templateOrder(), "all night office");
    EXPECT_EQ(value(*templatesList.at(0), "banner"), u"Policy"); // everyone/all.fdk a second time
    EXPECT_EQ(value(generalPolicy, "resolution"), u"1024x768");
    EXPECT_FALSE(fileExists(data("templates/broken.fdk")));
    // The broken template is renamed with .broken appended rather than deleted; the explicit
    // length 6 keeps the embedded NULs in the expected bytes.
    EXPECT_EQ(readFile(data("templates/broken.fdk.broken")).substr(0, 6), std::string("#\0 \0F\0", 6));

    // Load order is folder order; the bad name and the plain file are no terminals.
    EXPECT_EQ(describe(terminalRegistry.all), "5E 5F 60 5D BB CD 01 02");
    // Loading selects no terminal.
    EXPECT_EQ(currentTerminal, nullptr);

    terminal* full = findTerminalByMac(macOf("00:1A:2B:3C:4D:5E"));
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->ip, ipOf("10.0.0.21"));
    EXPECT_STREQ(full->host, "kiosk-21");
    EXPECT_STREQ(full->version, "6.2.80");
    EXPECT_EQ(full->platform, uint32_t(platformX86));
    EXPECT_EQ(full->isNorvex, 1);
    EXPECT_EQ(wide(full->comment), u"Склад");
    EXPECT_EQ(full->hidden, 1);
    EXPECT_EQ(full->wolPort, 4000);
    EXPECT_EQ(full->bootType, bootTypeTftp);
    ASSERT_EQ(full->dhcpOptions.count(), 1u);
    EXPECT_EQ(full->dhcpOptions.items[0].code, 3u);
    ASSERT_NE(full->plugin, nullptr);
    EXPECT_STREQ(full->plugin->version, "6.2.80");
    EXPECT_EQ(value(full->config.options, "refresh"), u"85");
    ASSERT_EQ(full->config.templates.size(), 1u);
    EXPECT_STREQ(full->config.templates[0]->name, "office");
    const connectionList& entries = full->config.screens.items[0]->connections;
    ASSERT_EQ(entries.count, 2u);
    EXPECT_STREQ(entries.items[0]->file->name, "rdp");
    EXPECT_EQ(value(entries.items[0]->options, "server"), u"10.0.0.9");
    EXPECT_EQ(wide(entries.items[1]->displayName().text), u"a");
    // configFileState reads 1 for a config.fdk that loaded, 2 for one set aside and 0 where the
    // folder has none, as the next two terminals show.
    EXPECT_EQ(full->configFileState(), 1);

    // A configuration naming a connection that does not exist: set aside, the terminal still loads.
    terminal* broken = findTerminalByMac(macOf("00:1A:2B:3C:4D:5F"));
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->ip, ipOf("10.0.0.22"));
    EXPECT_TRUE(broken->config.isEmpty());
    EXPECT_EQ(broken->configFileState(), 2);
    // The reason is written into the .broken file, so it is searched for as the UTF-16LE bytes
    // rectest::utf16le produces.
    EXPECT_NE(readFile(folderOf("00:1A:2B:3C:4D:5F") + "config.fdk.broken")
                  .find(rectest::utf16le(u"Connection not found: gone", false)),
              std::string::npos);

    terminal* noConfig = findTerminalByMac(macOf("00:1A:2B:3C:4D:60"));
    ASSERT_NE(noConfig, nullptr);
    EXPECT_TRUE(noConfig->config.isEmpty());
    EXPECT_EQ(noConfig->configFileState(), 0);

    // Pseudo-terminals: a boot-media folder that exists keeps having no config.fdk; group folders get one.
    EXPECT_FALSE(fileExists(data("terminals/CD.CD.CD.CD.CD.CD/config.fdk")));
    EXPECT_EQ(wide(findTerminalByMac(macOf("CD:CD:CD:CD:CD:CD"))->comment), u"boot CD");
    for (const char* made :
         {"BB.BB.BB.BB.BB.BB", "5D.5D.5D.5D.5D.5D", "FF.FF.FF.FF.FF.01", "FF.FF.FF.FF.FF.02"})
        EXPECT_EQ(readFile(data("terminals/") + made + "/config.fdk"), "\xFF\xFE") << made;
    EXPECT_EQ(findTerminalByMac(macOf("FF:FF:FF:FF:FF:02"))->ip, ipOf("10.0.0.255"));
    // A folder whose name is no MAC is not loaded but is left on disk with its ip file, and a
    // plain file under a MAC-like name keeps its text.
    EXPECT_TRUE(fileExists(data("terminals/ZZ.ZZ.ZZ.ZZ.ZZ.ZZ/ip")));
    EXPECT_EQ(readFile(data("terminals/00.1A.2B.3C.4D.70")), "a file, not a folder");

    // The next start skips what was set aside and loads the same model again.
    initialiseProgramObjects();
    installFolders.load();
    setLogsFolder(dir.path().c_str());
    loadVersionPlugin(fromNativePath(install->bin() + "6.2.80/").c_str());
    loadAllStoredState();
    EXPECT_EQ(templateOrder(), "all night office");
    EXPECT_EQ(describe(terminalRegistry.all), "5E 5F 60 5D BB CD 01 02");
    // State 2 survives the restart because the .broken file is skipped, not read again as a
    // configuration.
    EXPECT_EQ(findTerminalByMac(macOf("00:1A:2B:3C:4D:5F"))->configFileState(), 2);
    EXPECT_EQ(findTerminalByMac(macOf("00:1A:2B:3C:4D:5E"))->config.screens.items[0]->connections.count, 2u);
}

TEST_F(startup, namesOutsideSevenBitsOrLongerThanANameFieldAreSetAsideUnread) {
    // The 63-character name loads and the 64-character one is set aside, which puts the limit
    // between them.
    std::string longName(64, 'x'), fitting(63, 'y');
    // Names in UTF-8 and names whose bytes are no UTF-8 at all (Latin-1 "café", a lone 0xFF).
    for (const std::string& name : {std::string("соединение"), longName, fitting, std::string("caf\xE9")})
        writeFile(data("connections/" + name + ".fdk"), "server=10.0.0.1\n");
    for (const std::string& name : {std::string("шаблон"), std::string("t\xFF")})
        writeFile(data("templates/" + name + ".fdk"), "refresh=60\n");
    loadNamedFiles(namedFilesConnections);
    loadNamedFiles(namedFilesTemplates);
    // The checks below find only what the two real kinds loaded, so this call adds nothing.
    loadNamedFiles(3); // no such kind

    EXPECT_EQ(connectionOrder(), fitting);
    EXPECT_EQ(templatesList.count(), 0u);
    std::vector<std::string> setAside = {"connections/caf\xE9.fdk", "connections/соединение.fdk",
                                         "connections/" + longName + ".fdk", "templates/t\xFF.fdk",
                                         "templates/шаблон.fdk"};
    std::vector<std::string> warnings;
    for (const std::string& set : setAside) {
        EXPECT_FALSE(fileExists(data(set))) << set;
        EXPECT_TRUE(fileExists(data(set + ".broken"))) << set;
        // The expected path goes through fromNativePath and toNativePath so that it takes the form
        // the program logs.
        warnings.push_back("WARNING! Set broken file " + toNativePath(fromNativePath(data(set)).c_str()) +
                           ".");
    }
    // Both lists are sorted, so the comparison does not depend on the order in which the files are
    // listed.
    std::sort(warnings.begin(), warnings.end());
    // Unchanged content shows the file was renamed without being parsed or rewritten.
    EXPECT_EQ(readFile(data("connections/соединение.fdk.broken")), "server=10.0.0.1\n"); // not read
    EXPECT_EQ(readFile(data("templates/t\xFF.fdk.broken")), "refresh=60\n");
    std::vector<std::string> logged;
    for (const std::string& line : programLog())
        if (line.find("WARNING! Set broken file ") != std::string::npos)
            logged.push_back(line.substr(line.find("WARNING!")));
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(logged, warnings);
}

// Something other than a file under a file's name is refused at once, never waited on: a named pipe
// in place of an identity item, the comment or a DHCP option file held the start until a writer came.
TEST_F(startup, aNamedPipeInPlaceOfAFileDoesNotHoldTheStart) {
    std::string folder = data("terminals/00.1A.2B.3C.4D.61/");
    std::filesystem::create_directories(folder);
    writeFile(folder + "ip", "10.0.0.61");
    for (const char* name : {"host", "comment", "012.str"})
        ASSERT_EQ(mkfifo((folder + name).c_str(), 0644), 0) << name;
    writeFile(data("everyone/default.fdk"), "01 192.168.1.0/24\n");
    writeFile(data("everyone/all.fdk"), "\xFF\xFE");
    // The start still succeeds, and only the ip file that is a regular file is taken.
    EXPECT_TRUE(loadAllStoredState());
    terminal* t = findTerminalByMac(macOf("00:1A:2B:3C:4D:61"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ip, ipOf("10.0.0.61"));
    EXPECT_STREQ(t->host, "");
    EXPECT_EQ(wide(t->comment), u"");
    EXPECT_EQ(t->dhcpOptions.count(), 0u);
    // Exactly two internal errors are expected, both with the same source tag.
    EXPECT_EQ(internalErrors(), (std::vector<std::string>{"fstream:339", "fstream:339"}));
}

TEST_F(startup, anEmptyDataFolderGivesThePseudoTerminals) {
    // Two group lines, 03 and 0a, give the group pseudo-terminals FF:FF:FF:FF:FF:03 and
    // FF:FF:FF:FF:FF:0A.
    writeFile(data("everyone/default.fdk"), "03 192.168.3.0/24\n0a 10.10.0.0/16\n");
    EXPECT_TRUE(loadAllStoredState());
    // loadAllStoredState returns true above even though the general policy file is missing.
    EXPECT_FALSE(loadTemplates()); // no general policy file

    // The fixed pseudo-terminals 5D, BB and CD come first, then the groups in the order of the
    // file.
    EXPECT_EQ(describe(terminalRegistry.all), "5D BB CD 03 0A");
    for (const char* folder : {"CD.CD.CD.CD.CD.CD", "BB.BB.BB.BB.BB.BB", "5D.5D.5D.5D.5D.5D",
                               "FF.FF.FF.FF.FF.03", "FF.FF.FF.FF.FF.0A"})
        EXPECT_EQ(readFile(data("terminals/") + folder + "/config.fdk"), "\xFF\xFE") << folder;
    for (uint32_t i = 0; i < terminalRegistry.all.count; ++i)
        EXPECT_TRUE(terminalRegistry.all.items[i]->config.isEmpty());
}

TEST_F(startup, groupsAreReloadedAfterTheyChange) {
    writeFile(data("everyone/default.fdk"), "01 192.168.1.0/24\n02 10.0.0.0/8\n");
    loadAllStoredState();
    // The ip file is written before group 5 exists, so it is waiting when the group is added.
    writeTerminalFile("FF:FF:FF:FF:FF:05", "ip", "10.0.0.5");

    groups::clear();
    terminalGroup fifth;
    fifth.number = 5;
    fifth.network = ipOf("10.5.0.0");
    fifth.prefix = 16;
    groups::append(fifth);
    removeGroupTerminals();
    // Only the terminals of the groups now in the table are added; those of 01 and 02 were
    // removed.
    loadGroupTerminals();

    EXPECT_EQ(describe(terminalRegistry.all), "5D BB CD 05");
    EXPECT_EQ(findTerminalByMac(macOf("FF:FF:FF:FF:FF:05"))->ip, ipOf("10.0.0.5"));
    EXPECT_EQ(readFile(folderOf("FF:FF:FF:FF:FF:05") + "config.fdk"), "\xFF\xFE");
    // Removing a group's terminal leaves its folder on disk.
    EXPECT_TRUE(std::filesystem::is_directory(folderOf("FF:FF:FF:FF:FF:01"))); // folders stay
}

TEST_F(startup, aFullRegistryRefusesTheRestOfTheFolders) {
    for (uint32_t i = 1; i < maxTerminals; ++i) {
        char name[32];
        // Names come from i in two bytes, so i = 300 gives "00.00.00.00.01.2C"; the loop makes
        // maxTerminals - 1 folders.
        snprintf(name, sizeof name, "00.00.00.00.%02X.%02X", i >> 8, i & 0xFF);
        std::filesystem::create_directories(data("terminals/") + name);
    }
    loadTerminals();
    EXPECT_EQ(terminalRegistry.all.count, maxTerminals);
    // 1023 terminals, then 5D fits and BB and CD are refused.
    EXPECT_NE(findTerminalByMac(macOf("5D:5D:5D:5D:5D:5D")), nullptr);
    EXPECT_EQ(findTerminalByMac(macOf("BB:BB:BB:BB:BB:BB")), nullptr);
    EXPECT_EQ(findTerminalByMac(macOf("CD:CD:CD:CD:CD:CD")), nullptr);
    // BB and CD are each refused with one internal error.
    EXPECT_EQ(internalErrors().size(), 2u);
}

TEST_F(startup, smallHelpers) {
    MAC mac;
    EXPECT_TRUE(groupMac(1, mac));
    // Group numbers 1 to 255 map to FF:FF:FF:FF:FF: followed by the number in hex.
    EXPECT_EQ(mac, macOf("FF:FF:FF:FF:FF:01"));
    EXPECT_TRUE(groupMac(255, mac));
    EXPECT_EQ(mac, macOf("FF:FF:FF:FF:FF:FF"));
    MAC untouched = macOf("00:00:00:00:00:01");
    EXPECT_FALSE(groupMac(0, untouched));
    EXPECT_FALSE(groupMac(256, untouched));
    // For an out-of-range number, groupMac returns false and leaves the MAC as it was.
    EXPECT_EQ(untouched, macOf("00:00:00:00:00:01"));

    writeFile(data("terminals/existing"), "keep");
    createEmptyConfigFile(fromNativePath(data("terminals/existing")).c_str());
    // An existing file is never overwritten, so its content "keep" stays.
    EXPECT_EQ(readFile(data("terminals/existing")), "keep");
    createEmptyConfigFile(fromNativePath(data("terminals/fresh")).c_str());
    EXPECT_EQ(readFile(data("terminals/fresh")), "\xFF\xFE");

    loadTerminalConfig(nullptr);
    // The count covers every internal error of this test so far, including the one from the null
    // call.
    EXPECT_EQ(internalErrors().size(), 3u);
}
