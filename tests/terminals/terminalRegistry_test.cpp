// The terminal registry: registration in load order with its limits, lookups by MAC, the shown list's
// order for every sort column, the filters, re-placing one record, the walks, and the two helpers kept
// with the registry.
#include <gtest/gtest.h>

#include <cstring>

#include "clock.h"
#include "recordTestSupport.h"
#include "terminalRegistry.h"

using rectest::describe;
using rectest::ipOf;
using rectest::macOf;

namespace {

class registry : public rectest::recordTest {};

struct listed {
    const char* mac;
    const char* ip;
    const char* host;
    const char16_t* comment;
    uint8_t online;
    fileTime lastSeen;
    const char16_t* lastlogin;
};

} // namespace

// The first three records go in out of MAC order so that the load order, not the MAC, can be seen
// in the listing. The refused duplicate and the refused null each add one internal error, which
// gives the count of two checked below.
TEST_F(registry, keepsLoadOrderAndRefusesDuplicatesNullAndThe1025th) {
    add("00:00:00:00:00:03");
    add("00:00:00:00:00:01");
    add("00:00:00:00:00:02");
    EXPECT_EQ(describe(terminalRegistry.all), "03 01 02");

    terminal duplicate(macOf("00:00:00:00:00:01"), ipOf("10.0.0.1"));
    EXPECT_FALSE(addTerminalRecord(&duplicate));
    EXPECT_FALSE(addTerminalRecord(nullptr));
    EXPECT_EQ(describe(terminalRegistry.all), "03 01 02");
    EXPECT_EQ(internalErrors().size(), 2u);

    // The loop starts at 3 because three records are already registered, so it stops with the
    // registry exactly at maxTerminals. The last two MAC bytes carry the loop counter, which keeps
    // every generated MAC distinct, and the 02 first byte keeps them apart from the records above.
    for (uint32_t i = 3; i < maxTerminals; ++i) {
        MAC mac = macOf("02:00:00:00:00:00");
        mac.bytes[4] = uint8_t(i >> 8);
        mac.bytes[5] = uint8_t(i);
        ASSERT_TRUE(addTerminalRecord(new terminal(mac))) << i;
    }
    EXPECT_EQ(terminalRegistry.all.count, maxTerminals);
    terminal extra(macOf("04:00:00:00:00:01"));
    // The refused record lives on the stack, so the registry must neither keep it nor delete it.
    EXPECT_FALSE(addTerminalRecord(&extra)); // the record stays the caller's
    EXPECT_EQ(terminalRegistry.all.count, maxTerminals);
    // A refusal because the registry is full leaves no trace, so the record can't be found, and it
    // adds the third internal error.
    EXPECT_EQ(findTerminalByMac(extra.mac), nullptr);
    EXPECT_EQ(internalErrors().size(), 3u);
}

TEST_F(registry, findsByMacAndByColonText) {
    terminal* a = add("00:1A:2B:3C:4D:5E");
    add("00:1A:2B:3C:4D:5F");
    EXPECT_EQ(findTerminalByMac(macOf("00:1A:2B:3C:4D:5E")), a);
    EXPECT_EQ(findTerminalByMac(macOf("00:1A:2B:3C:4D:60")), nullptr);
    // Lowercase hex digits are accepted. The texts below are refused: dots as separators, five
    // groups, a trailing space, and an empty string.
    EXPECT_EQ(findTerminalByMacText(u"00:1a:2b:3c:4d:5e"), a);
    for (const char16_t* text : {u"00.1A.2B.3C.4D.5E", u"00:1A:2B:3C:4D", u"00:1A:2B:3C:4D:5E ", u""})
        EXPECT_EQ(findTerminalByMacText(text), nullptr);
    EXPECT_EQ(findTerminalByMacText(nullptr), nullptr);
}

TEST_F(registry, removalTakesTheRecordOutOfBothListsWithoutDestroyingIt) {
    add("00:00:00:00:00:01");
    terminal* b = add("00:00:00:00:00:02");
    add("00:00:00:00:00:03");
    // A second removal of the same record fails. This shows that removal checks membership and
    // does not assume it.
    EXPECT_TRUE(removeTerminalRecord(b));
    EXPECT_EQ(describe(terminalRegistry.all), "01 03");
    EXPECT_EQ(describe(terminalRegistry.shown), "01 03");
    EXPECT_FALSE(removeTerminalRecord(b));
    EXPECT_EQ(b->mac, macOf("00:00:00:00:00:02")); // still ours to use
    // Removal hands ownership back to the test, so the test must free the record itself.
    delete b;
}

TEST_F(registry, sortColumnsWithTheirTieBreaks) {
    struct {
        int column;
        std::vector<listed> records;
        const char* order;
    } cases[] = {
        // Addresses as numbers, first octet first; none and broadcast last, among themselves by MAC.
        {2,
         {{"00:00:00:00:00:05", "0.0.0.0"},
          {"00:00:00:00:00:04", "10.0.0.2"},
          {"00:00:00:00:00:03", "255.255.255.255"},
          {"00:00:00:00:00:02", "9.0.0.200"},
          {"00:00:00:00:00:01", "0.0.0.0"}},
         "02 04 01 03 05"},
        // Host names ignoring ASCII case; empty names last.
        {3,
         {{"00:00:00:00:00:01", "", ""},
          {"00:00:00:00:00:02", "", "beta"},
          {"00:00:00:00:00:03", "", "ALPHA"},
          {"00:00:00:00:00:04", "", "Beta"}},
         "03 02 04 01"},
        // Comments ignoring case in Latin and Cyrillic letters, Latin first; empty ones last.
        {4,
         {{"00:00:00:00:00:01", "", "", u""},
          {"00:00:00:00:00:02", "", "", u"склад"},
          {"00:00:00:00:00:03", "", "", u"Офис"},
          {"00:00:00:00:00:04", "", "", u"ОФИС"},
          {"00:00:00:00:00:05", "", "", u"Zeta"}},
         "05 03 04 02 01"},
        // "ё" beside "е": its accent decides only between words otherwise equal.
        {4,
         {{"00:00:00:00:00:01", "", "", u"яма"},
          {"00:00:00:00:00:02", "", "", u"ёлка"},
          {"00:00:00:00:00:03", "", "", u"Ёж"},
          {"00:00:00:00:00:04", "", "", u"ель"},
          {"00:00:00:00:00:05", "", "", u"елка"},
          {"00:00:00:00:00:06", "", "", u"еж"},
          {"00:00:00:00:00:07", "", "", u"жук"}},
         "06 03 05 02 04 07 01"},
        // Online first (equal among themselves, so by MAC), then the most recently seen.
        {5,
         {{"00:00:00:00:00:01", "", "", u"", 0, 100},
          {"00:00:00:00:00:02", "", "", u"", 3, 5},
          {"00:00:00:00:00:03", "", "", u"", 0, 300},
          {"00:00:00:00:00:04", "", "", u"", 1, 900}},
         "02 04 03 01"},
        // Last logins as comments are: punctuation, digits, Latin letters (accented ones beside their
        // base letter), then Cyrillic.
        {6,
         {{"00:00:00:00:00:01", "", "", u"", 0, 0, u"иванов"},
          {"00:00:00:00:00:02", "", "", u"", 0, 0, u""},
          {"00:00:00:00:00:03", "", "", u"", 0, 0, u"Admin"},
          {"00:00:00:00:00:04", "", "", u"", 0, 0, u"Ёлкин"},
          {"00:00:00:00:00:05", "", "", u"", 0, 0, u"Émile"},
          {"00:00:00:00:00:06", "", "", u"", 0, 0, u"{svc}"},
          {"00:00:00:00:00:07", "", "", u"", 0, 0, u"Frank"},
          {"00:00:00:00:00:08", "", "", u"", 0, 0, u"1с-бух"}},
         "06 08 03 05 07 04 01 02"},
        // The MAC, and so for a column the program does not know.
        {1, {{"00:00:00:00:00:02"}, {"00:00:00:00:00:10"}, {"00:00:00:00:00:01"}}, "01 02 10"},
        {9, {{"00:00:00:00:00:02"}, {"00:00:00:00:00:01"}}, "01 02"},
    };
    // initialiseProgramObjects resets the registry before each case, so records from an earlier
    // column can't leak into the next case's order.
    for (const auto& c : cases) {
        initialiseProgramObjects();
        currentListSettings.sortColumn = c.column;
        for (const listed& l : c.records) {
            terminal* t =
                add(l.mac, l.ip ? ipOf(l.ip) : 0, l.host ? l.host : "", l.comment ? l.comment : u"");
            ASSERT_NE(t, nullptr);
            t->onlineCountdown = l.online;
            t->lastSeen = l.lastSeen;
            // std::u16string::copy writes at most 63 code units into the fixed lastlogin buffer.
            if (l.lastlogin) std::u16string(l.lastlogin).copy(t->lastlogin, 63);
            // Each record is placed as soon as its fields are final, so this checks the
            // incremental path that the rebuild below must agree with. For column 5: online counts
            // 3 and 1 are both online and tie, so 02 precedes 04. The offline pair goes by
            // lastSeen, most recent first, 300 (03) before 100 (01).
            repositionShownTerminal(t, nullptr);
        }
        EXPECT_EQ(describe(terminalRegistry.shown), c.order) << "column " << c.column;
        rebuildShownTerminals(currentListSettings); // the whole list sorted at once: the same order
        EXPECT_EQ(describe(terminalRegistry.shown), c.order) << "column " << c.column << ", rebuilt";
        shownChange unchanged{};
        // Repositioning the first shown record, whose keys haven't changed, must report no change
        // at all.
        repositionShownTerminal(terminalRegistry.shown.items[0], &unchanged);
        EXPECT_EQ(unchanged.change, 0);
    }
}

// Every record has the same address, host and comment, so only the kind of MAC and then the MAC
// itself can decide the order. 5D coming after CD shows that the special MACs are not ordered by
// their bytes.
TEST_F(registry, everyColumnListsRealTerminalsThenBootMediaThenGroups) {
    for (int column = 1; column <= 6; ++column) {
        initialiseProgramObjects();
        currentListSettings.sortColumn = column;
        for (const char* mac :
             {"FF:FF:FF:FF:FF:02", "5D:5D:5D:5D:5D:5D", "CD:CD:CD:CD:CD:CD", "00:00:00:00:00:07",
              "BB:BB:BB:BB:BB:BB", "FF:FF:FF:FF:FF:01", "EE:00:00:00:00:08"})
            add(mac, ipOf("10.0.0.1"), "host", u"note");
        EXPECT_EQ(describe(terminalRegistry.shown), "07 08 BB CD 5D 01 02") << "column " << column;
        rebuildShownTerminals(currentListSettings);
        EXPECT_EQ(describe(terminalRegistry.shown), "07 08 BB CD 5D 01 02")
            << "column " << column << ", rebuilt";
    }
    EXPECT_LT(macKindCompare(macOf("00:00:00:00:00:01"), macOf("BB:BB:BB:BB:BB:BB")), 0);
    EXPECT_GT(macKindCompare(macOf("FF:FF:FF:FF:FF:01"), macOf("5D:5D:5D:5D:5D:5D")), 0);
    // macKindCompare looks only at the kind: two group MACs that differ in their last byte compare
    // as equal.
    EXPECT_EQ(macKindCompare(macOf("FF:FF:FF:FF:FF:01"), macOf("FF:FF:FF:FF:FF:09")), 0);
}

TEST_F(registry, equalColumnKeysFallBackToTheMac) {
    currentListSettings.sortColumn = 5;
    add("00:00:00:00:00:05")->onlineCountdown = 3;
    add("00:00:00:00:00:06");
    add("00:00:00:00:00:03")->onlineCountdown = 2;
    // Only 03 is repositioned here. It lands before 05 because both are online, which sends the
    // tie to the MAC.
    repositionShownTerminal(findTerminalByMac(macOf("00:00:00:00:00:03")), nullptr);
    EXPECT_EQ(describe(terminalRegistry.shown), "03 05 06");
    terminal* late = add("00:00:00:00:00:04");
    late->onlineCountdown = 1;
    // 04 is online like 03 and 05, so the MAC puts it between them, and 06 stays after all the
    // online records.
    repositionShownTerminal(late, nullptr);
    EXPECT_EQ(describe(terminalRegistry.shown), "03 04 05 06");
    // A record compared with itself is equal, so the MAC tie-break never ranks a record against
    // itself.
    EXPECT_EQ(terminalCompare(late, late, 5), 0);
}

TEST_F(registry, filtersHiddenNorvexAndConfiguredTerminals) {
    terminal* plain = add("00:00:00:00:00:01");
    terminal* hidden = add("00:00:00:00:00:02");
    hidden->hidden = 1;
    terminal* norvex = add("00:00:00:00:00:03");
    norvex->isNorvex = 1;
    terminal* configured = add("00:00:00:00:00:04");
    // The file holds only a UTF-16LE byte-order mark; its presence alone is enough for
    // configFileState to report 1.
    writeTerminalFile("00:00:00:00:00:04", "config.fdk", "\xFF\xFE");
    terminal* brokenOnly = add("00:00:00:00:00:05");
    // Only the .broken variant exists. That is state 2, and filter 3 below doesn't list it.
    writeTerminalFile("00:00:00:00:00:05", "config.fdk.broken", "x");
    terminal* hiddenPseudo = add("CD:CD:CD:CD:CD:CD");
    hiddenPseudo->hidden = 1;

    struct {
        int filter;
        const char* shown;
    } cases[] = {{1, "01 03 04 05 CD"}, {2, "03 CD"}, {3, "04 CD"}, {5, "01 02 03 04 05 CD"}};
    for (const auto& c : cases) {
        currentListSettings.filterColumn = c.filter;
        rebuildShownTerminals(currentListSettings);
        EXPECT_EQ(describe(terminalRegistry.shown), c.shown) << "filter " << c.filter;
    }
    EXPECT_EQ(configured->configFileState(), 1);
    EXPECT_EQ(brokenOnly->configFileState(), 2);
    EXPECT_EQ(plain->configFileState(), 0);

    // Filter 4 is unknown here: a real record fails it and the pseudo-terminal passes. The two
    // calls together log a single internal error.
    listSettings unknown;
    unknown.filterColumn = 4;
    EXPECT_FALSE(terminalPassesFilter(plain, unknown));
    EXPECT_TRUE(terminalPassesFilter(hiddenPseudo, unknown));
    EXPECT_EQ(internalErrors().size(), 1u);
}

TEST_F(registry, repositionReportsStayLeaveAndMoveWithThePredecessor) {
    currentListSettings.sortColumn = 3;
    terminal* a = add("00:00:00:00:00:01", 0, "alpha");
    terminal* b = add("00:00:00:00:00:02", 0, "bravo");
    terminal* c = add("00:00:00:00:00:03", 0, "charlie");
    // The same change object is reused without being reset, so each call must overwrite both
    // change and predecessor.
    shownChange change{};

    repositionShownTerminal(b, &change);
    EXPECT_EQ(change.change, 0);
    EXPECT_EQ(change.predecessor, nullptr);

    // strcpy changes the sort key behind the registry's back. repositionShownTerminal is what puts
    // the list back in order.
    strcpy(c->host, "aardvark");
    repositionShownTerminal(c, &change);
    EXPECT_EQ(change.change, 1);
    EXPECT_EQ(change.predecessor, nullptr); // now first
    EXPECT_EQ(describe(terminalRegistry.shown), "03 01 02");

    // Moving from first to last reports b as the new predecessor, the record that now sits
    // directly before c.
    strcpy(c->host, "zulu");
    repositionShownTerminal(c, &change);
    EXPECT_EQ(change.change, 1);
    EXPECT_EQ(change.predecessor, b);

    // A hidden record fails the filter, so repositioning takes it out of the shown list and
    // reports -1 with no predecessor.
    a->hidden = 1;
    repositionShownTerminal(a, &change);
    EXPECT_EQ(change.change, -1);
    EXPECT_EQ(change.predecessor, nullptr);
    EXPECT_EQ(describe(terminalRegistry.shown), "02 03");
    repositionShownTerminal(a, &change); // still refused: nothing moves
    EXPECT_EQ(change.change, 0);

    EXPECT_EQ(previousShownTerminal(c), b);
    EXPECT_EQ(previousShownTerminal(b), nullptr);
    // Asking for the predecessor of a record that isn't shown returns null and, as the empty error
    // list confirms, isn't treated as misuse.
    EXPECT_EQ(previousShownTerminal(a), nullptr);
    EXPECT_EQ(firstShownTerminal(), b);
    EXPECT_TRUE(internalErrors().empty());
}

TEST_F(registry, walksCollectsAndReportsMisuse) {
    // The four calls on an empty registry return nothing, and between them they log three internal
    // errors.
    terminalsIterator emptyWalk(terminalRegistry.all);
    EXPECT_FALSE(emptyWalk.next());
    EXPECT_EQ(emptyWalk.current(), nullptr);
    EXPECT_EQ(firstShownTerminal(), nullptr);
    EXPECT_EQ(previousShownTerminal(nullptr), nullptr);
    EXPECT_EQ(internalErrors().size(), 3u);

    currentListSettings.sortColumn = 2;
    add("BB:BB:BB:BB:BB:BB", ipOf("10.0.0.1"));
    add("00:00:00:00:00:09", ipOf("10.0.0.2"));
    add("00:00:00:00:00:01", ipOf("10.0.0.3"));
    std::string walked;
    terminalsIterator walk(terminalRegistry.all);
    // terminalsIterator walks the all list in load order, BB 09 01, ignoring the address sort set
    // above.
    while (walk.next())
        walked += rectest::lastByte(walk.current());
    EXPECT_EQ(walked, "BB0901");
    // Once exhausted, the iterator keeps returning false rather than starting over.
    EXPECT_FALSE(walk.next());

    terminalList sorted;
    collectTerminalsSorted(sorted);
    EXPECT_EQ(describe(sorted), "01 09 BB");
}

TEST_F(registry, groupPseudoTerminalsAreRemovedAndDestroyed) {
    add("00:00:00:00:00:01");
    add("FF:FF:FF:FF:FF:01");
    // currentTerminal points at a group record, so the removal must also clear that pointer, or it
    // would be left dangling after the record is destroyed.
    currentTerminal = add("FF:FF:FF:FF:FF:02");
    add("CD:CD:CD:CD:CD:CD");
    removeGroupTerminals();
    // Only the FF group records go. CD is a pseudo-terminal as well, but it stays in both lists.
    EXPECT_EQ(describe(terminalRegistry.all), "01 CD");
    EXPECT_EQ(describe(terminalRegistry.shown), "01 CD");
    EXPECT_EQ(currentTerminal, nullptr);
}

TEST(wstringToUtf8, unitByUnitWithoutLimit) {
    struct {
        std::u16string text;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"Тест", "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {std::u16string(1, char16_t(0xD83D)) + u"x", "\xED\xA0\xBD"
                                                     "x"},
        {std::u16string(3000, u'я'),
         [] {
             std::string s;
             for (int i = 0; i < 3000; ++i)
                 s += "\xD1\x8F";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        strokaA out = wstringToUtf8(c.text.c_str());
        EXPECT_EQ(std::string(out.text, out.length), c.utf8);
    }
    // A null input gives an empty result rather than failing.
    EXPECT_EQ(wstringToUtf8(nullptr).length, 0u);
}

TEST(timeDayAgo, nowAndTwentyFourHoursEarlierInUtc) {
    // The virtual clock pins systemTimeMs to a fixed instant, so every broken-down field below is
    // predictable.
    platform::VirtualClockScope clock;
    int64_t now = platform::systemTimeMs(); // 2023-11-14 22:13:20 UTC, a Tuesday
    struct timeDayAgo times = timeDayAgo();
    EXPECT_EQ(now, 1700000000000);
    EXPECT_EQ(times.now.wYear, 2023);
    EXPECT_EQ(times.now.wMonth, 11);
    EXPECT_EQ(times.now.wDay, 14);
    // Day-of-week counts from Sunday as 0, so 2 is Tuesday.
    EXPECT_EQ(times.now.wDayOfWeek, 2);
    EXPECT_EQ(times.now.wHour, 22);
    EXPECT_EQ(times.now.wMinute, 13);
    EXPECT_EQ(times.now.wSecond, 20);
    // dayAgo is exactly 24 hours earlier: the previous day and weekday (Monday, 1), at the same
    // hour.
    EXPECT_EQ(times.dayAgo.wDay, 13);
    EXPECT_EQ(times.dayAgo.wDayOfWeek, 1);
    EXPECT_EQ(times.dayAgo.wHour, 22);
}
