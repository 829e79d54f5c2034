/*
 * Tests the registry kept in per-root hive text files under the platform root, read back either as
 * UTF-16LE ("wide") or as narrow strings. Each test gets a fresh temporary folder as the platform
 * root, so every hive starts empty. The tests cover the round trip of each value type and its text
 * form, the two-call size protocol, injected open, close and write failures, all-or-nothing writes
 * of several values, file modes, unreadable hives, writers in several processes, and lock waits
 * bounded by time and by the program's end. Lock waits take their bound from
 * FDK_TEST_HIVE_LOCK_WAIT_MS, and a second descriptor on the hive's ".lock" file, locked with
 * flock, plays the other writer.
 */
#include "registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platformRoot.h"
#include "programEnd.h"
#include "testsupport.h"
#include "waitUntil.h"

using namespace platform;

namespace {

// Members are built in order, so the root scope points at a folder that already exists; they are
// destroyed in reverse, so the scope ends before the folder goes.
class Registry : public ::testing::Test {
  protected:
    fdktest::TempDir dir;
    platformRootScope root{dir.path()};

    // Follows the size protocol: a first call with no buffer learns the size, and a second fills a
    // buffer of exactly that size. For example, narrow "Programs" reports 13 and yields
    // "/opt/norvex/" with its NUL. A value the first call cannot find gives "<missing>", so a
    // missing value never compares equal to real bytes.
    static std::string query(regKey* k, const char* name, uint32_t* type, bool narrow) {
        uint32_t size = 0;
        auto get = narrow ? regQueryValueA : regQueryValue;
        if (get(k, name, type, nullptr, &size) != regResult::ok) return "<missing>";
        std::string bytes(size, '\0');
        EXPECT_EQ(get(k, name, type, bytes.data(), &size), regResult::ok);
        return bytes;
    }
};

// Writes each UTF-16 unit low byte first, e.g. u'п' (0x043F) becomes 0x3F, 0x04, matching what a
// wide query returns.
std::string utf16le(const std::u16string& s) {
    std::string out;
    for (char16_t u : s) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    }
    return out;
}

TEST_F(Registry, EveryTypeRoundTripsThroughTheHiveFile) {
    regKey* k = regCreateKey(regRoot::localMachine, "Software\\Norvex");
    ASSERT_NE(k, nullptr);
    // NUL, 0xFF, a quote and a backslash would all break a quoted text line, so the hive must
    // write these bytes as hex (checked below as 00,ff,10,22,5c).
    const std::string binary("\x00\xff\x10\"\\", 5);
    ASSERT_TRUE(regSetString(k, "Programs", "/opt/norvex/"));
    // A null name sets the key's default value, which a query reaches by "" and the file writes as
    // @.
    ASSERT_TRUE(regSetString(k, nullptr, "/opt/по умолчанию/"));
    ASSERT_TRUE(regSetMultiString(k, "BindIP", {"10.0.0.1", "10.0.0.2"}));
    ASSERT_TRUE(regSetDwordValue(k, "httpboot", 0x01020304));
    ASSERT_TRUE(regSetValue(k, "salt", REG_BINARY, binary.data(), 5));
    // A REG_SZ with a NUL inside cannot be written as a quoted string, so the file keeps it as
    // hex(1), and a narrow read stops at the first NUL ("A").
    ASSERT_TRUE(regSetValue(k, "odd", REG_SZ, "A\0B", 3)); // no readable form: kept as bytes
    ASSERT_TRUE(regCloseKey(k));

    // Wide forms end in a two-byte NUL, narrow ones in a single NUL; a multi-string ends in two
    // NULs (19 units), and 0x01020304 is stored little-endian as 04 03 02 01.
    struct {
        const char* name;
        uint32_t type;
        std::string wide, narrow;
    } cases[] = {
        {"Programs", REG_SZ, utf16le(u"/opt/norvex/") + std::string(2, '\0'),
         std::string("/opt/norvex/\0", 13)},
        {"", REG_SZ, utf16le(u"/opt/по умолчанию/") + std::string(2, '\0'),
         std::string("/opt/по умолчанию/") + '\0'},
        {"bindip", REG_MULTI_SZ,
         utf16le(std::u16string(u"10.0.0.1\0"
                                u"10.0.0.2\0\0",
                                19)),
         std::string("10.0.0.1\0"
                     "10.0.0.2\0\0",
                     19)},
        {"HTTPBOOT", REG_DWORD, "\x04\x03\x02\x01", "\x04\x03\x02\x01"},
        {"salt", REG_BINARY, binary, binary},
        {"odd", REG_SZ, std::string("A\0B", 3), "A"},
    };
    // Opening with other letter case, and querying "bindip" and "HTTPBOOT", shows that key and
    // value names match regardless of case; the file still keeps the case they were written with.
    regKey* r = regOpenKey(regRoot::localMachine, "software\\NORVEX");
    ASSERT_NE(r, nullptr);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the type at a value no case expects, so a query that leaves it unset fails the
        // check.
        uint32_t type = 99;
        EXPECT_EQ(query(r, c.name, &type, false), c.wide);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(query(r, c.name, &type, true), c.narrow);
    }
    EXPECT_TRUE(regCloseKey(r));

    std::string file = fdktest::readFile(regHivePath(regRoot::localMachine));
    EXPECT_NE(file.find("[Software\\Norvex]\n"), std::string::npos);
    EXPECT_NE(file.find("\"Programs\"=\"/opt/norvex/\"\n"), std::string::npos);
    EXPECT_NE(file.find("@=\"/opt/по умолчанию/\"\n"), std::string::npos);
    EXPECT_NE(file.find("\"BindIP\"=multi:\"10.0.0.1\",\"10.0.0.2\"\n"), std::string::npos);
    EXPECT_NE(file.find("\"httpboot\"=dword:01020304\n"), std::string::npos);
    EXPECT_NE(file.find("\"salt\"=hex:00,ff,10,22,5c\n"), std::string::npos);
    EXPECT_NE(file.find("\"odd\"=hex(1):41,00,42\n"), std::string::npos);
}

TEST_F(Registry, QueriesFollowTheSizeProtocol) {
    regKey* k = regCreateKey(regRoot::currentUser, "Software\\Norvex\\Fleetdesk");
    ASSERT_NE(k, nullptr);
    ASSERT_TRUE(regSetString(k, "name", "abc"));
    char buffer[8] = {};
    // "abc" plus its NUL fills the 4 narrow bytes exactly, so the read succeeds.
    uint32_t size = 4;
    EXPECT_EQ(regQueryValueA(k, "name", nullptr, buffer, &size), regResult::ok);
    EXPECT_EQ(size, 4u);
    // The wide form needs (3 + 1) * 2 = 8 bytes; 7 gives moreData and the needed size comes back
    // in size.
    size = 7;
    EXPECT_EQ(regQueryValue(k, "name", nullptr, buffer, &size), regResult::moreData);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(regQueryValue(k, "missing", nullptr, buffer, &size), regResult::notFound);
    EXPECT_EQ(regQueryValue(k, "name", nullptr, buffer, nullptr), regResult::failed);
    // A key reached by regOpenKey refuses writes, unlike one from regCreateKey.
    regKey* readOnly = regOpenKey(regRoot::currentUser, "Software");
    EXPECT_FALSE(regSetString(readOnly, "x", "y"));
    regCloseKey(readOnly);
    regCloseKey(k);

    // Keys above a created one exist; a sibling does not; the other hive is separate.
    for (const char* path : {"Software", "Software\\Norvex", "\\Software\\Norvex\\"}) {
        regKey* p = regOpenKey(regRoot::currentUser, path);
        EXPECT_NE(p, nullptr) << path;
        regCloseKey(p);
    }
    EXPECT_EQ(regOpenKey(regRoot::currentUser, "Software\\Other"), nullptr);
    EXPECT_EQ(regOpenKey(regRoot::localMachine, "Software\\Norvex"), nullptr);
    // An empty part between two backslashes names no key, while leading and trailing backslashes
    // are ignored.
    EXPECT_EQ(regOpenKey(regRoot::currentUser, "Software\\\\Norvex"), nullptr);

    // Deleting a key takes its subkeys with it but leaves the keys above.
    EXPECT_TRUE(regDeleteKey(regRoot::currentUser, "software\\norvex"));
    EXPECT_EQ(regOpenKey(regRoot::currentUser, "Software\\Norvex\\Fleetdesk"), nullptr);
    regKey* s = regOpenKey(regRoot::currentUser, "Software");
    EXPECT_NE(s, nullptr);
    regCloseKey(s);
}

TEST_F(Registry, InjectedOpenAndCloseFailures) {
    // Each injected count fails only that many later calls: one failed create, then the same
    // create succeeds.
    regFailOpens(1);
    EXPECT_EQ(regCreateKey(regRoot::localMachine, "Software\\Norvex"), nullptr);
    regKey* k = regCreateKey(regRoot::localMachine, "Software\\Norvex");
    ASSERT_NE(k, nullptr);
    regFailCloses(1);
    EXPECT_FALSE(regCloseKey(k));
    // The key survives the failed close, and the next close succeeds because the injected count is
    // spent.
    k = regOpenKey(regRoot::localMachine, "Software\\Norvex");
    EXPECT_TRUE(regCloseKey(k));
}

// Several values of one key in one write: all of them, with the key made for them, or none and not the
// key either, the hive file as it was: when another writer holds the lock, or the disk has no room for one
// of them (which fails the write it is in, once). Nothing is half stored whichever value fails.
TEST_F(Registry, SeveralValuesAreStoredTogetherOrNotAtAll) {
    const std::string file = regHivePath(regRoot::currentUser);
    regKey* k = regCreateKey(regRoot::currentUser, "Software\\Norvex");
    ASSERT_TRUE(regSetDwordValue(k, "kept", 1));
    regCloseKey(k);
    // This second open of the lock file takes and drops the lock per case with flock, as another
    // writer would.
    int held = open((file + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    fdktest::variableScope wait("FDK_TEST_HIVE_LOCK_WAIT_MS", "200"); // held throughout: no race
    // "kept" already holds 1, so a partly made write would show up as 2 beside a missing "first".
    const std::vector<regValue> values = {regDword("first", 7), regString("second", "два"),
                                          regDword("kept", 2)};
    // Gives 0xDEAD for a missing key, a missing value or a value that is not a DWORD, so one check
    // covers all three.
    auto dword = [](const char* subkey, const char* name) {
        regKey* r = regOpenKey(regRoot::currentUser, subkey);
        uint32_t v = 0xDEAD, size = 4, type = REG_NONE;
        if (r && (regQueryValue(r, name, &type, &v, &size) != regResult::ok || type != REG_DWORD)) v = 0xDEAD;
        regCloseKey(r);
        return v;
    };
    const struct {
        const char* name;
        const char* subkey;
        bool locked;
        const char* noRoomFor; // a value the disk has no room for
        int error;             // 0: stored
    } cases[] = {
        {"another writer holds the lock", "Software\\Norvex\\Fleetdesk", true, nullptr, ETIMEDOUT},
        {"no room for the first", "Software\\Norvex\\Fleetdesk", false, "first", ENOSPC},
        {"no room for the second", "Software\\Norvex\\Fleetdesk", false, "SECOND", ENOSPC},
        {"no room for the last, in a key that is there", "Software\\Norvex", false, "kept", EDQUOT},
        {"stored in a new key", "Software\\Norvex\\Fleetdesk", false, nullptr, 0},
        {"stored in a key that is there", "Software\\Norvex", false, nullptr, 0},
    };
    // The failing cases come first, so Fleetdesk first exists in "stored in a new key"; until
    // then, reading "first" there proves no failed write made the key.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = fdktest::readFile(file);
        if (c.locked) {
            ASSERT_EQ(0, flock(held, LOCK_EX));
        }
        if (c.noRoomFor) regFailValueWrite(c.noRoomFor, c.error);
        errno = 0;
        bool stored = regSetValues(regRoot::currentUser, c.subkey, values);
        int error = errno;
        // Unlocking a descriptor that holds no lock is harmless, so every case can do it.
        flock(held, LOCK_UN);
        EXPECT_EQ(c.error == 0, stored);
        if (c.error) {
            EXPECT_EQ(c.error, error);
            EXPECT_EQ(before, fdktest::readFile(file)) << "nothing stored";
            EXPECT_EQ(0xDEADu, dword(c.subkey, "first"));
            EXPECT_EQ(1u, dword("Software\\Norvex", "kept"));
            continue;
        }
        EXPECT_EQ(7u, dword(c.subkey, "first"));
        EXPECT_EQ(2u, dword(c.subkey, "kept"));
        regKey* r = regOpenKey(regRoot::currentUser, c.subkey);
        uint32_t type = REG_NONE;
        // Each Cyrillic letter takes two bytes in UTF-8, so "два" with its NUL is 7 narrow bytes.
        EXPECT_EQ(std::string("два\0", 7), query(r, "second", &type, true));
        EXPECT_EQ(uint32_t(REG_SZ), type);
        regCloseKey(r);
    }
    // The value the disk had no room for failed one write; the next is made.
    regFailValueWrite("first", ENOSPC);
    EXPECT_FALSE(regSetValues(regRoot::currentUser, "Software\\Norvex", {regDword("first", 8)}));
    EXPECT_TRUE(regSetValues(regRoot::currentUser, "Software\\Norvex", {regDword("first", 9)}));
    EXPECT_EQ(9u, dword("Software\\Norvex", "first"));
    close(held);
}

TEST_F(Registry, EachRootHasItsOwnStore) {
    fdktest::TempDir other;
    {
        platformRootScope scope(other.path());
        regKey* k = regCreateKey(regRoot::localMachine, "Software\\Norvex");
        ASSERT_TRUE(regSetDwordValue(k, "a", 1));
        regCloseKey(k);
    }
    // The hive for this folder was never written, so the key made under the other root must not be
    // seen here.
    setPlatformRoot(dir.path()); // the scope above reset it to the environment's root
    errno = 0;
    EXPECT_EQ(regOpenKey(regRoot::localMachine, "Software\\Norvex"), nullptr);
    // ENOENT marks a key that is not there, unlike the EINVAL of an unreadable hive below.
    EXPECT_EQ(ENOENT, errno) << "a missing key";
    // The machine hive lives at machine/HKLM.reg under its own root.
    EXPECT_TRUE(fdktest::fileExists(other.path() + "machine/HKLM.reg"));
}

TEST_F(Registry, NewHivesAreReadableByTheirOwnerOnly) {
    // The machine hive holds the stored-secret passphrase and salt.
    for (regRoot r : {regRoot::localMachine, regRoot::currentUser}) {
        regKey* k = regCreateKey(r, "Software\\Norvex");
        ASSERT_NE(k, nullptr);
        ASSERT_TRUE(regSetDwordValue(k, "a", 1));
        regCloseKey(k);
        struct stat st;
        ASSERT_EQ(0, stat(regHivePath(r).c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777) << regHivePath(r);
    }
    // An installation that chose another mode keeps it.
    chmod(regHivePath(regRoot::localMachine).c_str(), 0640);
    regKey* k = regCreateKey(regRoot::localMachine, "Software\\Norvex");
    ASSERT_TRUE(regSetDwordValue(k, "b", 2));
    regCloseKey(k);
    struct stat st;
    ASSERT_EQ(0, stat(regHivePath(regRoot::localMachine).c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
}

TEST_F(Registry, UnreadableHiveFailsAndIsLeftAlone) {
    ASSERT_TRUE(makeFolders(dir.path() + "machine/", 0755));
    fdktest::writeFile(dir.path() + "machine/HKLM.reg", "[Software]\n\"a\"=bogus:1\n");
    EXPECT_FALSE(fdktest::readFile(regHivePath(regRoot::localMachine)).empty());
    // Setting errno to ENOENT first means only the call itself can change it to EINVAL.
    errno = ENOENT;
    EXPECT_EQ(regOpenKey(regRoot::localMachine, "Software"), nullptr);
    EXPECT_EQ(EINVAL, errno) << "not a missing key";
    EXPECT_EQ(regCreateKey(regRoot::localMachine, "Software\\Norvex"), nullptr);
    // The failed create leaves the unreadable file byte for byte as it was, instead of writing
    // over it.
    EXPECT_EQ(fdktest::readFile(regHivePath(regRoot::localMachine)), "[Software]\n\"a\"=bogus:1\n");
}

TEST_F(Registry, WritersInSeveralProcessesLoseNothing) {
    constexpr int processes = 4, writes = 25;
    // However long a loaded machine keeps a writer that holds the lock, the others wait for it.
    fdktest::variableScope wait("FDK_TEST_HIVE_LOCK_WAIT_MS", "3600000");
    // The key exists before any child starts, so every read in the loop below can expect to find
    // it.
    regCloseKey(regCreateKey(regRoot::currentUser, "Software\\Norvex"));
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // Each child writes 25 distinct values and leaves by _exit, which skips the parent's exit
        // handlers and buffered output copied by fork.
        if (pid == 0) {
            regKey* k = regCreateKey(regRoot::currentUser, "Software\\Norvex");
            bool ok = k != nullptr;
            for (int i = 0; i < writes && ok; ++i)
                ok = regSetDwordValue(k, ("v" + std::to_string(p) + "_" + std::to_string(i)).c_str(),
                                      uint32_t(i));
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Meanwhile every read sees a whole hive.
    size_t finished = 0;
    // Keeps reading while children run, and reaps them without blocking; a reaped pid is set to 0
    // so it is not waited for again.
    for (int reads = 0; finished < children.size(); ++reads) {
        regKey* k = regOpenKey(regRoot::currentUser, "Software\\Norvex");
        EXPECT_NE(k, nullptr) << "read " << reads;
        regCloseKey(k);
        for (pid_t& pid : children) {
            int status = 0;
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                pid = 0;
                ++finished;
            }
        }
    }

    // All 4 * 25 = 100 values must be there, so no writer's hive overwrote another's.
    regKey* k = regOpenKey(regRoot::currentUser, "Software\\Norvex");
    for (int p = 0; p < processes; ++p)
        for (int i = 0; i < writes; ++i) {
            uint32_t v = 999, size = 4;
            std::string name = "v" + std::to_string(p) + "_" + std::to_string(i);
            ASSERT_EQ(regQueryValue(k, name.c_str(), nullptr, &v, &size), regResult::ok) << name;
            EXPECT_EQ(v, uint32_t(i));
        }
    regCloseKey(k);
}

// Another writer holds the hive's lock (another open of the lock file, as another process would): held
// past the write's bound, or when the program's end comes meanwhile, the write fails and the hive is
// left as it was; let go meanwhile, the write is made. Were the wait to ignore its bound or the end,
// the watchdog lets the lock go and the write is made too late.
TEST_F(Registry, AWriteWaitsForAnotherWritersLockWithinItsBoundAndNotPastTheEnd) {
    regKey* k = regCreateKey(regRoot::currentUser, "Software\\Norvex");
    ASSERT_TRUE(regSetDwordValue(k, "kept", 1));
    const std::string file = regHivePath(regRoot::currentUser);
    int held = open((file + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const struct {
        const char* name;
        const char* waitMs;
        bool ending, letGo;
        int error; // 0: the write is made
    } cases[] = {
        {"held past the bound", "200", false, false, ETIMEDOUT},
        {"the end comes", "3600000", true, false, ECANCELED},
        {"let go meanwhile", "3600000", false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fdktest::variableScope wait("FDK_TEST_HIVE_LOCK_WAIT_MS", c.waitMs);
        ASSERT_EQ(0, flock(held, LOCK_EX));
        const std::string before = fdktest::readFile(file);
        // If the watchdog fires, it lets go of the lock so the writer can finish and the test does
        // not hang; fired() then reports it.
        fdktest::watchdog dog(fdktest::arrival, [&] { flock(held, LOCK_UN); });
        fdktest::blockingCall waiting;
        std::atomic<int> result{-1};
        std::thread writer([&] {
            waiting.enter();
            bool ok = regSetDwordValue(k, "new", 2);
            result = ok ? 0 : errno;
            waiting.leave(); // a short bound may pass before the test looks
        });
        // The program's end or the letting go comes only once the writer is blocked, so each case
        // tests a wait that has already begun.
        EXPECT_TRUE(waiting.waitUntilBlocked());
        if (c.ending) platform::endProgram();
        if (c.letGo) flock(held, LOCK_UN);
        writer.join();
        dog.finish();
        // The end is cleared before the checks, so the query and the next cases are not cut short.
        platform::resetProgramEnd();
        EXPECT_FALSE(dog.fired()) << "the wait held on past its bound or the end";
        EXPECT_EQ(result.load(), c.error);
        if (c.error) {
            EXPECT_EQ(fdktest::readFile(file), before) << "nothing written";
        }
        uint32_t v = 0, size = 4;
        // "new" exists only when the write was made.
        EXPECT_EQ(regQueryValue(k, "new", nullptr, &v, &size), c.error ? regResult::notFound : regResult::ok);
        flock(held, LOCK_UN);
        // In the failed cases "new" was never stored, so deleting a value that is not there must
        // also succeed.
        EXPECT_TRUE(regDeleteValue(k, "new"));
    }

    // Writes in a row against a writer stopped with the lock wait out one bound, not one each: after a
    // time-out the next write looks once, whatever its bound (an hour here), until a write has the lock.
    {
        ASSERT_EQ(0, flock(held, LOCK_EX));
        fdktest::watchdog dog(fdktest::arrival, [&] { flock(held, LOCK_UN); });
        fdktest::variableScope shortWait("FDK_TEST_HIVE_LOCK_WAIT_MS", "200");
        EXPECT_FALSE(regSetDwordValue(k, "first", 1));
        EXPECT_EQ(ETIMEDOUT, errno);
        // Were the bound honoured again here, the writer would wait an hour and only the watchdog
        // would free it.
        fdktest::variableScope longWait("FDK_TEST_HIVE_LOCK_WAIT_MS", "3600000");
        EXPECT_FALSE(regSetDwordValue(k, "second", 2));
        EXPECT_EQ(ETIMEDOUT, errno);
        dog.finish();
        EXPECT_FALSE(dog.fired()) << "the second write waited again";
        flock(held, LOCK_UN);
        // A write that gets the lock ends the remembered time-out, so later writes wait their full
        // bound again.
        EXPECT_TRUE(regSetDwordValue(k, "third", 3)) << "a free lock is waited for again";
        EXPECT_TRUE(regDeleteValue(k, "third"));
    }
    close(held);
    regCloseKey(k);
}

} // namespace
