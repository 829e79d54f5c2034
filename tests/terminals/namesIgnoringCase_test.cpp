// Names in the data folder are found ignoring letter case, as on the file system the stored data was
// made for: a terminal folder named in lower case (a real terminal and a boot medium) and fixed file
// names written in other cases are loaded, saved to the names they have and removed, and no second
// folder or file appears beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "CLSI.h"
#include "DHCPIgnoreMACs.h"
#include "boundedText.h"
#include "groups.h"
#include "loadEverything.h"
#include "programLog.h"
#include "recordTestSupport.h"
#include "terminalDHCP.h"

using fdktest::fileExists;
using fdktest::readFile;
using rectest::describe;
using rectest::ipOf;
using rectest::macOf;
using rectest::utf16le;
using rectest::wide;

namespace {

// The terminal folder of 00:1A:2B:3C:4D:5E as the fixture spells it, in lower case, while every
// lookup in these tests uses the MAC in upper case; paths built from it are relative to the data
// folder.
const char lowerFolder[] = "terminals/00.1a.2b.3c.4d.5e/";

class namesIgnoringCase : public rectest::recordTest {
  protected:
    void SetUp() override {
        rectest::recordTest::SetUp();
        // The copy is recursive and overwriting, so the caseless fixture tree is merged into the
        // templates, connections and keys folders the base SetUp has just made, and its files
        // replace any of the same name.
        std::filesystem::copy(std::string(FDK_FIXTURES) + "caseless", data(""),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }
    // The names in a folder of the data folder.
    std::set<std::string> namesIn(const std::string& folder) const {
        // A set makes the comparison ignore the order the directory iterator yields; comparing it
        // with an expected set shows that no extra folder or file in another case has appeared.
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(data(folder)))
            names.insert(entry.path().filename().string());
        return names;
    }
    // Follows a fresh start: initialiseProgramObjects clears the install folders too, so they are
    // reloaded and the logs folder set again before stored state is read, and the registry then
    // holds only what the files hold.
    void restart() {
        initialiseProgramObjects();
        installFolders.load();
        setLogsFolder(dir.path().c_str());
        loadAllStoredState();
    }
    static std::u16string value(const optionList& list, const char* key) {
        const optionRecord* found = list.find(key);
        return found ? std::u16string(found->value.text) : u"<none>";
    }

    // Every folder the fixture's terminals folder holds, in its own mixed cases; the tests compare
    // against this to show that no folder spelt differently was added.
    const std::set<std::string> terminalFolders{"00.1a.2b.3c.4d.5e", "5D.5D.5D.5D.5D.5D",
                                                "bb.bb.bb.bb.bb.bb", "CD.CD.CD.CD.CD.CD",
                                                "FF.FF.FF.FF.FF.01", "FF.FF.FF.FF.FF.02"};
    // The files of the lower-case terminal folder, under their stored names; saves must write back
    // to exactly these.
    const std::set<std::string> terminalFiles{"003.IP",    "Boot_Type", "Comment", "Config.fdk",
                                              "Hidden",    "Host",      "IP",      "IsNorvex",
                                              "LastLogin", "Platform",  "Version", "WOLPort"};
};

} // namespace

TEST_F(namesIgnoringCase, aLowerCaseTerminalFolderLoadsAndSavesInPlace) {
    EXPECT_TRUE(loadAllStoredState());
    // All six folders load, whatever the case of their names.
    EXPECT_EQ(describe(terminalRegistry.all), "5E 5D BB CD 01 02");
    EXPECT_EQ(namesIn("terminals"), terminalFolders);
    EXPECT_EQ(wide(findTerminalByMac(macOf("BB:BB:BB:BB:BB:BB"))->comment), u"boot USB");
    EXPECT_FALSE(fileExists(data("terminals/bb.bb.bb.bb.bb.bb/config.fdk"))); // it had none

    terminal* t = findTerminalByMac(macOf("00:1A:2B:3C:4D:5E"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ip, ipOf("10.0.0.21"));
    EXPECT_STREQ(t->host, "kiosk-21");
    EXPECT_STREQ(t->version, "6.2.80");
    EXPECT_EQ(t->platform, uint32_t(platformX86));
    EXPECT_EQ(t->isNorvex, 1);
    EXPECT_EQ(wide(t->lastlogin), u"ivanov");
    EXPECT_EQ(wide(t->comment), u"Склад");
    EXPECT_EQ(t->hidden, 1);
    EXPECT_EQ(t->wolPort, 4000);
    EXPECT_EQ(t->bootType, bootTypeTftp);
    ASSERT_EQ(t->dhcpOptions.count(), 1u);
    EXPECT_EQ(t->dhcpOptions.items[0].code, 3u);
    EXPECT_EQ(value(t->config.options, "refresh"), u"85");
    EXPECT_EQ(t->configFileState(), 1);

    // Every later save goes to the files as they are named.
    strcpy(t->host, "kiosk-22");
    strcpy(t->version, "6.2.81");
    t->ip = ipOf("10.0.0.22");
    wcsCopyN(t->comment, u"Касса", terminalCommentSize);
    t->hidden = 0;
    t->wolPort = 9;
    t->bootType = bootTypeHttp;
    t->config.options.set("refresh", strokaW(u"90"), nullptr);
    ASSERT_TRUE(t->save());
    EXPECT_EQ(namesIn("terminals"), terminalFolders);
    std::set<std::string> saved = terminalFiles;
    // Hidden is now 0, and after the save its file is gone rather than holding a zero.
    saved.erase("Hidden");
    EXPECT_EQ(namesIn(lowerFolder), saved);
    std::string folder = data(lowerFolder);
    EXPECT_EQ(readFile(folder + "Host"), "kiosk-22");
    EXPECT_EQ(readFile(folder + "Version"), "6.2.81");
    EXPECT_EQ(readFile(folder + "IP"), "10.0.0.22");
    // Comment and WOLPort are written as UTF-16LE with a byte-order mark, while Host, Version, IP
    // and Boot_Type hold plain bytes.
    EXPECT_EQ(readFile(folder + "Comment"), utf16le(u"Касса"));
    EXPECT_EQ(readFile(folder + "WOLPort"), utf16le(u"9"));
    EXPECT_EQ(readFile(folder + "Boot_Type"), "HTTP");
    // The config is UTF-16LE as well; the line is searched for without a mark because it sits
    // inside the file.
    EXPECT_NE(readFile(folder + "Config.fdk").find(utf16le(u"refresh=90", false)), std::string::npos);

    t->wolPort = 0;
    t->clearHost();
    ASSERT_TRUE(t->saveWOLport());
    // currentTerminal is set first because resetCurrentTerminalBootType takes no record; the
    // expected set then shows Boot_Type removed, as Host and WOLPort are after being emptied.
    currentTerminal = t;
    resetCurrentTerminalBootType();
    saved.erase("Host");
    saved.erase("WOLPort");
    saved.erase("Boot_Type");
    EXPECT_EQ(namesIn(lowerFolder), saved);
    EXPECT_TRUE(internalErrors().empty());

    // The next start reads what was saved.
    restart();
    t = findTerminalByMac(macOf("00:1A:2B:3C:4D:5E"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ip, ipOf("10.0.0.22"));
    EXPECT_EQ(wide(t->comment), u"Касса");
    EXPECT_EQ(t->hidden, 0);
    EXPECT_EQ(value(t->config.options, "refresh"), u"90");
    EXPECT_EQ(namesIn("terminals"), terminalFolders);
}

TEST_F(namesIgnoringCase, aFolderDoubledInAnotherCaseLoadsOnceFromTheOneSpeltAsItsMac) {
    // A second folder spelt like the MAC text, in upper case, holding only a lower-case host file.
    std::string upper = data("terminals/00.1A.2B.3C.4D.5E/");
    std::filesystem::create_directories(upper);
    fdktest::writeFile(upper + "host", "kiosk-upper");
    EXPECT_TRUE(loadAllStoredState());
    EXPECT_EQ(describe(terminalRegistry.all), "5E 5D BB CD 01 02");
    terminal* t = findTerminalByMac(macOf("00:1A:2B:3C:4D:5E"));
    ASSERT_NE(t, nullptr);
    // The host comes from the upper-case folder and the IP is 0 because that folder has no IP
    // file, so only one record is loaded and the lower-case folder's registration makes the single
    // error report.
    EXPECT_STREQ(t->host, "kiosk-upper");
    EXPECT_EQ(t->ip, 0u);
    EXPECT_EQ(internalErrors().size(), 1u) << "the second registration is refused";
}

TEST_F(namesIgnoringCase, removingALowerCaseTerminalRemovesItsFolderForGood) {
    EXPECT_TRUE(loadAllStoredState());
    currentTerminal = findTerminalByMac(macOf("00:1A:2B:3C:4D:5E"));
    ASSERT_NE(currentTerminal, nullptr);
    // Deletion removes the lower-case folder itself, not a folder spelt from the MAC.
    ASSERT_TRUE(deleteCurrentTerminalFiles());
    std::set<std::string> left = terminalFolders;
    left.erase("00.1a.2b.3c.4d.5e");
    EXPECT_EQ(namesIn("terminals"), left);
    EXPECT_TRUE(namesIn("keys").empty()); // the stored remote-control password went with it

    // After a restart the registry has five terminals and nothing complains, so the folder is not
    // recreated.
    restart();
    EXPECT_EQ(describe(terminalRegistry.all), "5D BB CD 01 02");
    EXPECT_TRUE(internalErrors().empty());
}

TEST_F(namesIgnoringCase, fixedNamesInOtherCasesAreReadAndWrittenUnderTheirNames) {
    EXPECT_TRUE(loadAllStoredState());
    // Groups, the general policy, templates and connections all load from the fixture's files in
    // their own cases.
    ASSERT_EQ(groups::table.size(), 2u);
    EXPECT_EQ(wide(groups::table[0].name.text), u"Office");
    EXPECT_EQ(value(generalPolicy, "resolution"), u"1024x768");
    ASSERT_EQ(templatesList.count(), 1u);
    EXPECT_STREQ(templatesList.at(0)->name, "Night");
    ASSERT_EQ(connectionsList.count(), 1u);
    EXPECT_STREQ(connectionsList.at(0)->name, "RDP");

    // A fresh ignore list reads IGNORE_MACS and Ignore_Flag; after a MAC is added and the flag
    // cleared, save rewrites both under those names, one MAC per line, and the dhcp folder still
    // holds only the two.
    ignoreMacList list;
    list.load();
    EXPECT_EQ(list.flag, 1u);
    EXPECT_TRUE(list.contains(macOf("00:1A:2B:3C:4D:5E")));
    list.add(macOf("00:1A:2B:3C:4D:60"));
    list.flag = 0;
    ASSERT_TRUE(list.save());
    EXPECT_EQ(readFile(data("dhcp/IGNORE_MACS")), "00:1A:2B:3C:4D:5E\n00:1A:2B:3C:4D:60\n");
    EXPECT_EQ(readFile(data("dhcp/Ignore_Flag")), "0");
    EXPECT_EQ(namesIn("dhcp"), (std::set<std::string>{"IGNORE_MACS", "Ignore_Flag"}));

    // A group renamed in Cyrillic and a changed policy are saved; everyone keeps only All.fdk and
    // Default.fdk, and a clear followed by a load reads the new name back.
    groups::table[0].name.assignW(u"Офис");
    ASSERT_TRUE(groups::save());
    generalPolicy.set("resolution", strokaW(u"800x600"), nullptr);
    ASSERT_TRUE(generalPolicy.save());
    EXPECT_EQ(namesIn("everyone"), (std::set<std::string>{"All.fdk", "Default.fdk"}));
    groups::clear();
    ASSERT_TRUE(groups::load());
    EXPECT_EQ(wide(groups::table[0].name.text), u"Офис");

    // A configuration set aside keeps its name with ".broken" appended, and counts as broken.
    terminal* t = findTerminalByMac(macOf("00:1A:2B:3C:4D:5E"));
    ASSERT_NE(t, nullptr);
    // The rename changes the case of both the name and the suffix, yet the state still reads 2, so
    // the set-aside file is matched ignoring case as well.
    std::filesystem::rename(data(lowerFolder) + "Config.fdk", data(lowerFolder) + "CONFIG.FDK.Broken");
    EXPECT_EQ(t->configFileState(), 2);
    EXPECT_TRUE(internalErrors().empty());
}
