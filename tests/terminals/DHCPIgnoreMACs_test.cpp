// The DHCP ignore list: its two files read and written, the list operations and the ignore rule.
#include <gtest/gtest.h>

#include "DHCPIgnoreMACs.h"
#include "identityTestSupport.h"

using fdktest::readFile;
using fdktest::writeFile;
using idtest::macOf;

namespace {

// identityTest supplies the data folder, useFixture and the log messages that these tests check.
class ignoreList : public idtest::identityTest {};

// Renders each MAC with macToTextInto and false, which the expectations show as upper-case hex
// joined by colons.
std::vector<std::string> listed(const ignoreMacList& list) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.macs.size(); ++i) {
        char text[macTextSize];
        out.push_back(list.macs.items[i]->macToTextInto(text, false));
    }
    return out;
}

} // namespace

TEST_F(ignoreList, loadSkipsABadLineAndSaveWritesColons) {
    // The fixture's list holds a line with dashes, 00-1A-2B-3C-4D-60, which load() rejects and
    // reports once.
    useFixture("dhcp");
    ignoreMacList list;
    list.load();
    EXPECT_EQ(list.flag, 1u);
    // The MAC after the bad line is kept, so the next save loses nothing that was valid.
    EXPECT_EQ(listed(list),
              (std::vector<std::string>{"00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5F", "00:1A:2B:3C:4D:61"}));
    std::vector<std::string> log = messages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("-- ERROR -- DHCPIgnoreMACs: Error in line 00-1A-2B-3C-4D-60."), std::string::npos)
        << log[0];

    // save() writes every MAC with colons and '\n', and the flag as a bare digit, whatever form
    // the file had.
    ASSERT_TRUE(list.save());
    EXPECT_EQ(readFile(data + "dhcp/ignore_macs"),
              "00:1A:2B:3C:4D:5E\n00:1A:2B:3C:4D:5F\n00:1A:2B:3C:4D:61\n");
    EXPECT_EQ(readFile(data + "dhcp/ignore_flag"), "1");

    // Loading again replaces what the list held.
    writeFile(data + "dhcp/ignore_macs", "00:00:00:00:00:00\n");
    // The list ends up empty: load() drops what was held before, and this file's one MAC is not
    // taken.
    list.load();
    EXPECT_TRUE(listed(list).empty());
}

TEST_F(ignoreList, linesFromBytes) {
    // In the third case, "junk" and the dotted MAC are each reported, the broadcast
    // FF:FF:FF:FF:FF:FF is left out without a message, and CR LF ends a line just as '\n' does; a
    // last line without an end still loads.
    struct {
        std::string text;
        std::vector<std::string> macs;
        size_t errors;
    } cases[] = {
        {"", {}, 0},
        {"00:1A:2B:3C:4D:5E", {"00:1A:2B:3C:4D:5E"}, 0},
        {"junk\r\n00.1A.2B.3C.4D.5E\r\nFF:FF:FF:FF:FF:FF\n00:1A:2B:3C:4D:5F",
         {"00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5F"},
         2},
        // A line too long for the reader counts as one bad line; the next line still loads.
        {std::string(5000, 'A') + "\n00:1A:2B:3C:4D:5E\n", {"00:1A:2B:3C:4D:5E"}, 1},
    };
    for (const auto& c : cases) {
        // The log grows across cases, so each case counts only the messages it added.
        size_t before = messages().size();
        ignoreMacList list;
        // loadMacsFromBytes takes a pointer and a length, so the text needs no terminating zero.
        list.loadMacsFromBytes(reinterpret_cast<const uint8_t*>(c.text.data()), uint32_t(c.text.size()));
        EXPECT_EQ(listed(list), c.macs) << c.text.substr(0, 40);
        EXPECT_EQ(messages().size() - before, c.errors) << c.text.substr(0, 40);
    }
}

TEST_F(ignoreList, flagValues) {
    // Only "1" or "1\n" sets the flag to 1; "1\r\n", any other digit or text, and a missing file
    // all give 0.
    struct {
        const char* file; // null: no file
        uint32_t flag;
    } cases[] = {{"1", 1}, {"1\n", 1}, {"0", 0}, {"2", 0}, {"1\r\n", 0}, {"x", 0}, {nullptr, 0}};
    for (const auto& c : cases) {
        std::filesystem::remove(data + "dhcp/ignore_flag");
        if (c.file) writeFile(data + "dhcp/ignore_flag", c.file);
        ignoreMacList list;
        // 7 matches no case, so each expectation shows that load() set the flag itself.
        list.flag = 7;
        list.load();
        EXPECT_EQ(list.flag, c.flag) << (c.file ? c.file : "(none)");
    }
    ignoreMacList empty;
    // An empty list still writes both files: an empty MAC file and the flag "0".
    ASSERT_TRUE(empty.save());
    EXPECT_EQ(readFile(data + "dhcp/ignore_macs"), "");
    EXPECT_EQ(readFile(data + "dhcp/ignore_flag"), "0");
}

TEST_F(ignoreList, listOperationsAndTheIgnoreRule) {
    MAC a = macOf("00:1A:2B:3C:4D:5E"), b = macOf("00:1A:2B:3C:4D:5F"), unreal = macOf("44:44:44:44:44:44");
    ignoreMacList list;
    EXPECT_TRUE(list.add(a));
    EXPECT_FALSE(list.add(a));
    // 44:44:44:44:44:44 is refused by add(), and it is ignored under every flag tried below.
    EXPECT_FALSE(list.add(unreal));
    EXPECT_EQ(list.macs.size(), 1u);
    EXPECT_TRUE(list.contains(a));
    EXPECT_FALSE(list.contains(b));
    EXPECT_EQ(list.find(b), nullptr);
    ASSERT_NE(list.find(a), nullptr);
    // find() returns a pointer to the stored MAC, which equals the one added.
    EXPECT_TRUE(*list.find(a) == a);

    struct {
        uint32_t flag;
        bool listedIgnored, otherIgnored;
    } rules[] = {{0, true, false}, {1, false, true}, {2, false, false}};
    // With flag 0 only listed MACs are ignored, with 1 only unlisted ones, and with 2 neither,
    // apart from the refused MAC, which every flag ignores.
    for (const auto& r : rules) {
        list.flag = r.flag;
        EXPECT_EQ(list.ignores(a), r.listedIgnored) << r.flag;
        EXPECT_EQ(list.ignores(b), r.otherIgnored) << r.flag;
        EXPECT_TRUE(list.ignores(unreal)) << r.flag;
    }

    EXPECT_FALSE(list.remove(b));
    EXPECT_TRUE(list.remove(a));
    EXPECT_EQ(list.macs.size(), 0u);
    // None of these refusals reports an internal error.
    EXPECT_TRUE(internalErrors().empty());
}

TEST_F(ignoreList, aFullListRefusesTheNextMacAndRemovalKeepsTheOrder) {
    // Each i gives a distinct MAC, with first byte 0x02 and i in the last two bytes, so all 1025
    // values stay apart.
    auto nth = [](uint32_t i) {
        MAC mac;
        mac.bytes[0] = 0x02;
        mac.bytes[4] = uint8_t(i >> 8);
        mac.bytes[5] = uint8_t(i);
        return mac;
    };
    ignoreMacList list;
    for (uint32_t i = 0; i < 1024; ++i)
        ASSERT_TRUE(list.add(nth(i))) << i;
    EXPECT_TRUE(internalErrors().empty());
    // The 1025th add is refused, and it is the one case here that logs an internal error.
    EXPECT_FALSE(list.add(nth(1024)));
    EXPECT_EQ(list.macs.size(), 1024u);
    EXPECT_EQ(internalErrors().size(), 1u);

    ASSERT_TRUE(list.remove(nth(1)));
    ASSERT_EQ(list.macs.size(), 1023u);
    for (uint32_t i = 0; i < list.macs.size(); ++i)
        ASSERT_TRUE(*list.macs.items[i] == nth(i < 1 ? i : i + 1)) << i;
}

TEST_F(ignoreList, theProgramListsShareOnlyTheFiles) {
    useFixture("dhcp");
    MAC added = macOf("00:1A:2B:3C:4D:70");
    // The two lists are separate objects read from the same files.
    networkPanelIgnoreList.load();
    utilityIgnoreList.load();
    ASSERT_TRUE(utilityIgnoreList.add(added));
    utilityIgnoreList.flag = 0;
    // Unsaved changes of one list are not the other's.
    EXPECT_EQ(networkPanelIgnoreList.find(added), nullptr);
    EXPECT_EQ(networkPanelIgnoreList.flag, 1u);

    ASSERT_TRUE(utilityIgnoreList.save());
    // The saved change reaches the other list only through the files, by loading them again.
    networkPanelIgnoreList.load();
    EXPECT_NE(networkPanelIgnoreList.find(added), nullptr);
    EXPECT_EQ(networkPanelIgnoreList.flag, 0u);

    for (ignoreMacList* list : {&networkPanelIgnoreList, &utilityIgnoreList}) {
        list->flag = 1;
        // clear() also puts the flag back to 0, as checked here for both lists.
        list->clear();
        EXPECT_EQ(list->flag, 0u);
        EXPECT_EQ(list->macs.size(), 0u);
    }
}
