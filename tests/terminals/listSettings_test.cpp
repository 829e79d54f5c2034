// The terminals list's settings in the user's registry key: the values a first start finds, the
// normalisation of stored values, the setters and what a save writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "installPaths.h"
#include "listSettings.h"
#include "platformRoot.h"
#include "registry.h"
#include "testsupport.h"

namespace {

const char userKey[] = "Software\\Norvex\\Fleetdesk";

class ListSettings : public fdktest::LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        root = std::make_unique<platform::platformRootScope>(dir.path() + "platform/");
    }
    void TearDown() override {
        root.reset();
        LoggedTest::TearDown();
    }
    void store(std::initializer_list<std::pair<const char*, uint32_t>> values) {
        platform::regKey* key = platform::regCreateKey(platform::regRoot::currentUser, userKey);
        for (auto& [name, value] : values)
            platform::regSetDwordValue(key, name, value);
        platform::regCloseKey(key);
    }
    uint32_t stored(const char* name) {
        platform::regKey* key = platform::regOpenKey(platform::regRoot::currentUser, userKey);
        uint32_t value = 0xDEAD, size = 4;
        platform::regQueryValue(key, name, nullptr, &value, &size);
        platform::regCloseKey(key);
        return value;
    }
    std::string describe(const listSettings& s) {
        char text[64];
        snprintf(text, sizeof text, "%d%d%d%d%d%d%d%d sort %d filter %d time %d dirty %d", s.showMAC,
                 s.showIP, s.showHost, s.showNote, s.showTime, s.showOnline, s.showLastlogin, s.showVersion,
                 s.sortColumn, s.filterColumn, s.serverTime, s.dirty);
        return text;
    }
    std::unique_ptr<platform::platformRootScope> root;
};

// A user's first start, before anything is stored, is no fault: nothing is logged.
TEST_F(ListSettings, FirstStartShowsEverythingAndLogsNothing) {
    listSettings s;
    s.dirty = 1;
    s.showIP = 0;
    s.load();
    EXPECT_EQ("11111111 sort 1 filter 1 time 1 dirty 0", describe(s));
    EXPECT_TRUE(programLog().empty());
}

TEST_F(ListSettings, StoredValuesAreNormalised) {
    struct {
        std::initializer_list<std::pair<const char*, uint32_t>> stored;
        const char* expected;
    } cases[] = {
        // Every column off: the MAC comes back, and the sort follows it.
        {{{"showMAC", 0},
          {"showIP", 0},
          {"showHost", 0},
          {"showNote", 0},
          {"showLastlogin", 0},
          {"showTime", 0},
          {"showOnline", 0},
          {"showVersion", 0},
          {"sortColumn", 3}},
         "10000000 sort 1 filter 1 time 1 dirty 0"},
        // The access time is not shown: the first shown column in the fixed order, last login here.
        {{{"sortColumn", 5},
          {"showTime", 0},
          {"showMAC", 0},
          {"showIP", 0},
          {"showHost", 0},
          {"showNote", 0}},
         "00000111 sort 6 filter 1 time 1 dirty 0"},
        {{{"filterColumn", 4}}, "11111111 sort 1 filter 1 time 1 dirty 0"},
        {{{"filterColumn", 5}, {"sortColumn", 4}, {"serverTime", 7}},
         "11111111 sort 4 filter 5 time 1 dirty 0"},
        {{{"sortColumn", 0xFFFFFFFF}, {"showMAC", 0}}, "01111111 sort 2 filter 1 time 1 dirty 0"},
    };
    for (auto& c : cases) {
        platform::regDeleteKey(platform::regRoot::currentUser, userKey);
        store(c.stored);
        listSettings s;
        s.load();
        EXPECT_EQ(c.expected, describe(s));
    }
}

TEST_F(ListSettings, SettersNormaliseAndMarkChangesAndSaveWritesElevenValues) {
    listSettings s;
    s.setShowMAC(1);
    EXPECT_EQ(0, s.dirty);
    s.setSortColumn(3);
    s.setShowHost(0); // its column is no longer shown
    EXPECT_EQ("11011111 sort 1 filter 1 time 1 dirty 1", describe(s));
    s.setFilterColumn(9);
    EXPECT_EQ(1, s.filterColumn);
    s.serverTime = 0;
    s.save();
    EXPECT_EQ(0, s.dirty);
    EXPECT_EQ(0u, stored("showHost"));
    EXPECT_EQ(1u, stored("showMAC"));
    EXPECT_EQ(0u, stored("serverTime"));
    EXPECT_EQ(1u, stored("sortColumn"));
    EXPECT_EQ(1u, stored("filterColumn"));
    EXPECT_EQ(0xDEADu, stored("dirty"));
    // A first save writes the values in the order the user's key has always held them.
    std::string hive = fdktest::readFile(dir.path() + "platform/user/HKCU.reg");
    size_t previous = 0;
    for (const char* name : {"showMAC", "showIP", "showHost", "showNote", "showTime", "showOnline",
                             "showLastlogin", "showVersion", "serverTime", "sortColumn", "filterColumn"}) {
        size_t at = hive.find("\"" + std::string(name) + "\"=");
        ASSERT_NE(std::string::npos, at) << name;
        EXPECT_LT(previous, at) << name;
        previous = at;
    }
}

// Stored without a Save: when another writer holds the hive's lock, or the disk has no room for the last
// value, the settings stay as chosen for the run, none of the values is stored, and the log says why once.
TEST_F(ListSettings, ASaveTheRegistryDoesNotTakeIsLoggedOnceAndKeptForTheRun) {
    fdktest::variableScope wait("FDK_TEST_HIVE_LOCK_WAIT_MS", "100"); // held throughout: no race
    // The hive and its lock file.
    store({{"sortColumn", 2}});
    int held =
        open((platform::regHivePath(platform::regRoot::currentUser) + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const struct {
        const char* name;
        bool locked;
        const char* noRoomFor;
        const char* cause;
    } cases[] = {
        {"another writer holds the lock", true, nullptr,
         "another writer holds the registry hive's lock (errno 110)."},
        {"no room for the last value", false, "filterColumn", "No space left on device (errno 28)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::regDeleteKey(platform::regRoot::currentUser, userKey);
        store({{"sortColumn", 2}});
        size_t logged = programLog().size();
        if (c.locked) {
            ASSERT_EQ(0, flock(held, LOCK_EX));
        }
        if (c.noRoomFor) platform::regFailValueWrite(c.noRoomFor, ENOSPC);
        listSettings s;
        s.setSortColumn(3);
        s.setShowIP(0);
        s.save();
        flock(held, LOCK_UN);
        EXPECT_EQ("10111111 sort 3 filter 1 time 1 dirty 0", describe(s));
        EXPECT_EQ(2u, stored("sortColumn"));
        EXPECT_EQ(0xDEADu, stored("showIP"));
        ASSERT_EQ(logged + 1, programLog().size());
        const std::string line = programLog().back();
        EXPECT_NE(std::string::npos,
                  line.find(std::string("The terminals list's columns and sort not stored: ") + c.cause))
            << line;
    }
    close(held);
    EXPECT_TRUE(internalErrors().empty());
}

} // namespace
