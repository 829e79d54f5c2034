/*
 * Tests the terminal group table: parsing one group line, loading a file given in UTF-8 or UTF-16,
 * saving it back as UTF-16LE behind an FF FE mark, refusing tables that could not load back, and
 * naming groups. The fixture clears groups::table before and after each test, so no table carries
 * over between tests. Groups are built field by field with group() and compared through show(),
 * which turns each one into a single text. A table must survive a load, save and load cycle with
 * no change.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "allocator.h"
#include "configTestSupport.h"
#include "displayNames.h"
#include "groups.h"
#include "installedDataTest.h"
#include "ipv4.h"

namespace {

// Uses the stored length rather than a terminator, so a name with an embedded NUL compares in
// full.
std::u16string wide(const strokaW& s) {
    return std::u16string(s.text, s.length);
}

using cfgtest::utf16le;

// When parsing fails, the test failure is recorded and 0 comes back, so the group can still be
// built.
uint32_t ip(const char* text) {
    uint32_t address = 0;
    EXPECT_TRUE(ipFromTextA(text, &address)) << text;
    return address;
}

// Sets the fields directly instead of going through the line parser, so tests can make groups that
// no file line gives, such as prefix 33 or a name with a line end.
terminalGroup group(uint8_t number, const char* network, uint32_t prefix, const char16_t* name) {
    terminalGroup g;
    g.number = number;
    g.network = ip(network);
    g.prefix = prefix;
    g.name.assignW(name);
    return g;
}

// A group as one comparable text: "number network/prefix name" or "number all name".
std::u16string show(const terminalGroup& g) {
    char16_t address[16];
    // A group of all others prints "all/" in place of its network, and its prefix still follows,
    // so the line "11 all" shows as "17 all/32 ".
    std::u16string range = g.coversAll() ? u"all/" : std::u16string(ipToTextW(address, g.network)) + u"/";
    // The number prints in decimal, while files write it in hex: "0a" shows as "10".
    std::string head = std::to_string(g.number) + " ";
    std::string prefix = std::to_string(g.prefix) + " ";
    // The narrow parts hold only digits and spaces, so copying them byte by byte into char16_t is
    // exact.
    return std::u16string(head.begin(), head.end()) + range + std::u16string(prefix.begin(), prefix.end()) +
           wide(g.name);
}

std::vector<std::u16string> shownTable() {
    std::vector<std::u16string> out;
    for (const terminalGroup& g : groups::table)
        out.push_back(show(g));
    return out;
}

class Groups : public installedDataTest {
  protected:
    void SetUp() override {
        installedDataTest::SetUp();
        groups::clear();
    }
    // Allocation failures are turned off before the clear and the base teardown, so both run with
    // a working heap.
    void TearDown() override {
        fdkheap::failAllocations(0, 0);
        groups::clear();
        installedDataTest::TearDown();
    }
    // The single file that both load and save use, under the shared "everyone" folder.
    std::string file() const { return data("everyone/default.fdk"); }
};

TEST(GroupLine, ParsesNumberRangeAndName) {
    struct {
        std::u16string line;
        std::u16string shown; // empty: refused
    } cases[] = {
        {u"0a 192.168.1.0/24 Office", u"10 192.168.1.0/24 Office"},
        {u"0b 10.0.0.0/255.0.0.0", u"11 10.0.0.0/8 "},
        {u"0c 10.0.0.0/255.0.255.0 leading ones", u"12 10.0.0.0/8 leading ones"},
        {u"0d 172.16.0.0\\12 Склад", u"13 172.16.0.0/12 Склад"},
        {u" \t0E\t10.1.0.0/16\t  two  words", u"14 10.1.0.0/16 two  words"},
        {u"1ff 10.0.0.0/8 wraps", u"255 10.0.0.0/8 wraps"},
        {u"0f 10.0.0.0/32", u"15 10.0.0.0/32 "},
        {u"10 10.0.0.0/1", u"16 10.0.0.0/1 "},
        {u"11 all", u"17 all/32 "},
        {u"12 ALL Прочие", u"18 all/32 Прочие"},
        {u"13 allnet", u"19 all/32 net"},
        {u"14 10.0.0.0/0.0.0.0", u"20 10.0.0.0/0 "},
        // refused
        {u"0a 10.0.0.0/0", u""},
        {u"0a 10.0.0.0/33", u""},
        {u"0a 10.0.0.0 24", u""},
        {u"0a 10.0.0.0 /24", u""},
        {u"0a 10.0.0.0/", u""},
        {u"0a 10.0.0/8", u""},
        {u"0a 256.0.0.0/8", u""},
        {u"0a", u""},
        {u"0a   ", u""},
        {u"zz 10.0.0.0/8", u""},
        {u"-1 10.0.0.0/8", u""},
        {u"office 10.0.0.0/8", u""},
        {u"", u""},
    };
    for (const auto& c : cases) {
        terminalGroup g;
        bool all = false;
        bool ok = groups::parseGroupLine(c.line.c_str(), g, &all);
        EXPECT_EQ(ok, !c.shown.empty()) << std::string(c.line.begin(), c.line.end());
        if (ok) {
            EXPECT_EQ(show(g), c.shown);
            // The all flag is set exactly when the group shows as the all group.
            EXPECT_EQ(all, c.shown.find(u"all/") != std::u16string::npos);
        }
    }
}

TEST_F(Groups, FileLinesAreTakenInOrderUntilTheAllGroup) {
    std::filesystem::copy_file(std::string(FDK_FIXTURES) + "groups/default_utf16.fdk", file());
    ASSERT_TRUE(groups::load());
    // The file's hex numbers appear here in decimal, and the all group comes last.
    EXPECT_EQ(shownTable(), (std::vector<std::u16string>{
                                u"10 192.168.1.0/24 Офис",
                                u"11 10.0.0.0/8 ",
                                u"13 172.17.0.0/16 Склад",
                                u"15 all/32 Прочие",
                            }));
    EXPECT_TRUE(programLog().empty());
}

TEST_F(Groups, EitherEncodingWithoutJoins) {
    struct {
        std::string bytes;
        std::vector<std::u16string> shown;
    } cases[] = {
        {"0a 10.0.0.0/8 \xD0\x9E\xD1\x84\xD0\xB8\xD1\x81\n0b 10.1.0.0/16",
         {u"10 10.0.0.0/8 Офис", u"11 10.1.0.0/16 "}},
        {"\xEF\xBB\xBF"
         "01 all\r\n02 10.0.0.0/8\r\n",
         {u"1 all/32 "}},
        {utf16le(u"0a 10.0.0.0/8 a\\\r\n0b 10.1.0.0/16 b"), {u"10 10.0.0.0/8 a\\", u"11 10.1.0.0/16 b"}},
        {"0a 10.0.0.0/8 Office # note\r\n# 0b 10.1.0.0/16\r\n", {u"10 10.0.0.0/8 Office"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // A stale group is pushed before each load, to show that loading replaces the table
        // instead of appending to it.
        groups::table.push_back(group(99, "1.2.3.4", 8, u"stale"));
        fdktest::writeFile(file(), c.bytes);
        ASSERT_TRUE(groups::load());
        EXPECT_EQ(shownTable(), c.shown) << c.bytes;
        // Parsing the same bytes from memory must give the same table as loading the file.
        groups::loadFromBytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), uint32_t(c.bytes.size()));
        EXPECT_EQ(shownTable(), c.shown) << c.bytes;
    }
}

TEST_F(Groups, MissingFileLeavesTheTable) {
    groups::append(group(3, "10.0.0.0", 8, u"kept"));
    // With no file, load returns false, keeps the table as it was and logs nothing.
    EXPECT_FALSE(groups::load());
    EXPECT_EQ(shownTable(), std::vector<std::u16string>{u"3 10.0.0.0/8 kept"});
    EXPECT_TRUE(programLog().empty());
}

// The group editor appends the group of all others with prefix 0; it must come back at the next
// start, as "all", with the groups before it.
TEST_F(Groups, SavedTableLoadsBackWithTheAllGroup) {
    groups::append(group(0x0a, "192.168.1.0", 24, u"Office"));
    groups::append(group(0x0b, "10.0.0.0", 8, u""));
    groups::append(group(0xc8, "172.16.5.7", 12, u"Склад 2"));
    groups::append(group(0x01, "0.0.0.0", 0, u"Прочие"));
    ASSERT_TRUE(groups::save());
    // Numbers are written as two hex digits ("c8"), and the network is written as given, not
    // masked.
    EXPECT_EQ(fdktest::readFile(file()), "\xFF\xFE" + utf16le(u"0a 192.168.1.0/24 Office\r\n"
                                                              u"0b 10.0.0.0/8 \r\n"
                                                              u"c8 172.16.5.7/12 Склад 2\r\n"
                                                              u"01 all Прочие\r\n"));
    groups::clear();
    ASSERT_TRUE(groups::load());
    EXPECT_EQ(shownTable(), (std::vector<std::u16string>{
                                u"10 192.168.1.0/24 Office",
                                u"11 10.0.0.0/8 ",
                                u"200 172.16.5.7/12 Склад 2",
                                u"1 all/32 Прочие",
                            }));
    // Loaded and saved again: the same file.
    std::string first = fdktest::readFile(file());
    // A second save of the loaded table must match the first byte for byte.
    ASSERT_TRUE(groups::save());
    EXPECT_EQ(fdktest::readFile(file()), first);
    EXPECT_TRUE(programLog().empty());
}

// Whatever the loader takes, a save writes so that the next load gives the same table: the word "all"
// only for the group of all others at the end, a network 0 elsewhere and a mask 0.0.0.0 as numbers
// that read back.
TEST_F(Groups, LoadedFilesSaveAndLoadBackToTheSameTable) {
    const std::u16string files[] = {
        u"01 0.0.0.0/8 zero\r\n02 10.0.0.0/8 ten\r\n",
        u"01 0.0.0.0/32 nothing\r\n02 10.0.0.0/8 ten\r\n03 all rest\r\n",
        u"01 0.0.0.0/0.0.0.0 every\r\n02 10.1.0.0/16\r\n",
        u"01 10.0.0.0/0.0.0.0 any\r\n02 all\r\n",
        u"02 10.0.0.0/8\r\n01 0.0.0.0/24 last\r\n",
        u"01 10.0.0.0/8 ten\r\n02 0.0.0.0/32 last of all\r\n",
        u"00 10.0.0.0/8 =eq \t inner\\\r\nff 10.2.0.0\\16\tUPPER\r\n0c ALL Прочие\r\n",
    };
    // Each file goes through load, save, clear, load and save. Both the table and the saved bytes
    // must come out the same.
    for (const std::u16string& text : files) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        fdktest::writeFile(file(), "\xFF\xFE" + utf16le(text));
        ASSERT_TRUE(groups::load());
        std::vector<std::u16string> loaded = shownTable();
        ASSERT_TRUE(groups::save());
        std::string saved = fdktest::readFile(file());
        groups::clear();
        ASSERT_TRUE(groups::load());
        EXPECT_EQ(shownTable(), loaded);
        ASSERT_TRUE(groups::save());
        EXPECT_EQ(fdktest::readFile(file()), saved);
    }
    // The last file's save turns the backslash into '/' and the tab before the name into one
    // space, and writes "all" in lower case. The inner tab and the trailing backslash stay in the
    // name.
    EXPECT_EQ(fdktest::readFile(file()),
              "\xFF\xFE" +
                  utf16le(u"00 10.0.0.0/8 =eq \t inner\\\r\nff 10.2.0.0/16 UPPER\r\n0c all Прочие\r\n"));
    EXPECT_TRUE(programLog().empty());
}

// A table that no file could give back is not saved: the old file stays and the failure is logged.
TEST_F(Groups, TablesThatWouldNotLoadBackAreRefused) {
    struct {
        terminalGroup group;
        const char* what;
    } cases[] = {
        {group(1, "10.0.0.0", 33, u"x"), "prefix 33"},
        {group(1, "10.0.0.0", 8, u"a#b"), "comment"},
        {group(1, "10.0.0.0", 8, u"a\r\n02 all"), "line end"},
        {group(1, "10.0.0.0", 8, u"a\nb"), "line feed"},
        {group(1, "10.0.0.0", 8, u" lead"), "leading blank"},
        {group(1, "10.0.0.0", 8, u"trail\t"), "trailing tab"},
        {group(1, "10.0.0.0", 8, std::u16string(4090, u'n').c_str()), "longer than a line"},
    };
    // Each case is a name or prefix that the loader would read back differently: a '#' starts a
    // comment, line ends split the line, outer blanks are trimmed, and 4090 characters exceed one
    // line.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        fdktest::writeFile(file(), "old");
        groups::clear();
        groups::append(group(2, "10.1.0.0", 16, u"before"));
        groups::append(c.group);
        // A refused save returns false and leaves the old file's bytes in place.
        EXPECT_FALSE(groups::save());
        EXPECT_EQ(fdktest::readFile(file()), "old");
    }
    terminalGroup withNul = group(1, "10.0.0.0", 8, u"");
    // Assigning with an explicit length keeps the embedded NUL in the name.
    withNul.name.assign(u"a\0b", 3);
    groups::clear();
    groups::append(withNul);
    EXPECT_FALSE(groups::save());
    EXPECT_EQ(fdktest::readFile(file()), "old");
    // Each refusal logs the same text once: one for every case plus one for the NUL name.
    EXPECT_EQ(errorTexts(),
              std::vector<std::string>(std::size(cases) + 1, "Failed to put line into file default.fdk."));
}

TEST_F(Groups, EmptyTableSavesTheMarkAlone) {
    ASSERT_TRUE(groups::save());
    // An empty table still saves successfully and writes only the byte-order mark.
    EXPECT_EQ(fdktest::readFile(file()), "\xFF\xFE");
}

TEST_F(Groups, FailedSavesAreLoggedAndKeepTheOldFile) {
    fdktest::writeFile(file(), "old");
    groups::append(group(0x0a, "192.168.1.0", 24, u"Office"));
    fdkheap::failAllocations(0, 1000);
    EXPECT_FALSE(groups::save());
    fdkheap::failAllocations(0, 0);
    EXPECT_EQ(fdktest::readFile(file()), "old");

    // With the folder removed, the file cannot be opened, which is logged separately from the
    // failed line.
    std::filesystem::remove_all(data("everyone"));
    EXPECT_FALSE(groups::save());
    EXPECT_EQ(errorTexts(), (std::vector<std::string>{"Failed to put line into file default.fdk.",
                                                      "Failed to open file default.fdk."}));
    EXPECT_EQ(internalErrors(), std::vector<std::string>{"stroka:19"});
}

TEST_F(Groups, DisplayNames) {
    groups::append(group(0x0b, "10.0.0.0", 8, u""));
    groups::append(group(0x0a, "192.168.1.0", 24, u"Office"));
    // Two groups share number 0a, and only the first one appended, "Office", gives the name.
    groups::append(group(0x0a, "192.168.2.0", 24, u"Second ten"));
    struct {
        uint8_t number;
        std::u16string byId, ofMac;
    } cases[] = {
        {0x0b, u"Группа 0b", u"Группа 0b"},
        {0x0a, u"Office", u"Office"},
        {0x0c, u"N/A", u"Неопределенная группа"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wide(groupNameById(c.number)), c.byId);
        MAC mac;
        for (uint8_t& b : mac.bytes)
            b = 0xFF;
        // A group pseudo-terminal's MAC is five FF bytes followed by the group number.
        mac.bytes[5] = c.number;
        EXPECT_EQ(wide(groupNameOfMac(mac)), c.ofMac);
        // The terminals list names group pseudo-terminals the same way.
        strokaW shown;
        EXPECT_TRUE(terminalDisplayName(mac, shown));
        EXPECT_EQ(wide(shown), c.ofMac);
    }
    // 0x10a gives "N/A" and not "Office", so the number is not cut to its low byte.
    EXPECT_EQ(wide(groupNameById(0x10a)), u"N/A");
    EXPECT_TRUE(internalErrors().empty());
}

TEST(GroupRecord, AssignCopiesTheNameAndClearNameFreesIt) {
    terminalGroup a = group(7, "10.0.0.0", 8, u"Имя"), b;
    // The name is copied, so clearing a's name afterwards leaves b's name intact.
    b.assign(a);
    a.clearName();
    EXPECT_EQ(show(b), u"7 10.0.0.0/8 Имя");
    EXPECT_EQ(show(a), u"7 10.0.0.0/8 ");
    EXPECT_EQ(wide(a.displayName()), u"Группа 07");
}

} // namespace
