/*
 * Exercises the installation path layer against a fake registry and a per-test platform root. It
 * covers loading the folder table from the Programs and Data values, reading and writing DWORD
 * settings, mailslots, service-manager handles, name checks and case-insensitive lookups in the
 * data folder. The Installation fixture clears the global installFolders loaded flag before each
 * test so the table is read afresh. It also resets the injected registry open and close failure
 * counts afterwards, so one test's faults do not leak into the next. Tests that load the global
 * table clear the flag again when they finish.
 */
#include "installPaths.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

#include "localName.h"
#include "nativePath.h"
#include "platformRoot.h"
#include "programLog.h"
#include "systemHandles.h"
#include "testsupport.h"

using namespace platform;

namespace {

// Turns a wide strokaW path back into native text so expectations can be written as plain strings.
std::string narrow(const strokaW& s) {
    return toNativePath(s.text);
}

class Installation : public fdktest::LoggedTest {
  protected:
    // Scopes the platform root to a folder under the test's temporary directory for as long as the
    // fixture lives.
    platformRootScope root{dir.path() + "platform/"};

    void SetUp() override {
        LoggedTest::SetUp();
        // installFolders is global and loads once, so without this a table loaded by an earlier
        // test would be reused.
        installFolders.loaded = false;
    }
    void TearDown() override {
        // Zero drops any injected failures still pending, for example when a test stopped before
        // consuming them.
        regFailOpens(0);
        regFailCloses(0);
        LoggedTest::TearDown();
    }

    // Stores raw bytes under an explicit registry type, so tests can write values that are not
    // plain strings.
    static void setValue(const char* name, uint32_t type, const std::string& bytes) {
        regKey* k = regCreateKey(regRoot::localMachine, "Software\\Norvex");
        ASSERT_TRUE(regSetValue(k, name, type, bytes.data(), uint32_t(bytes.size())));
        regCloseKey(k);
    }
    static void setText(const char* name, const char* text) {
        regKey* k = regCreateKey(regRoot::localMachine, "Software\\Norvex");
        ASSERT_TRUE(regSetString(k, name, text));
        regCloseKey(k);
    }
    // Writes the two values a load needs: Programs for the program tree and Data for the data
    // tree.
    void install(const char* programs, const char* data) {
        setText("Programs", programs);
        setText("Data", data);
    }
};

TEST_F(Installation, LoadBuildsTheFolderTable) {
    // Programs has no trailing slash and Data has one; the expected table shows load adds a slash
    // only where it is missing.
    install("/opt/norvex", "/srv/norvex/");
    installPaths paths;
    ASSERT_TRUE(paths.load());
    // Listed by folder index: index 0 is the program root and 1 the data root, 2 to 6 lie under
    // Programs and the rest under Data.
    const char* expected[] = {
        "/opt/norvex/",           "/srv/norvex/",      "/opt/norvex/bin/",       "/opt/norvex/bin/skin/",
        "/opt/norvex/data/",      "/opt/norvex/docs/", "/opt/norvex/tftpdroot/", "/srv/norvex/connections/",
        "/srv/norvex/everyone/",  "/srv/norvex/keys/", "/srv/norvex/logs/",      "/srv/norvex/templates/",
        "/srv/norvex/terminals/", "/srv/norvex/dhcp/", "/srv/norvex/audit/",     "/srv/norvex/graphic/",
        "/srv/norvex/chrome/",    "/srv/norvex/vlc/",  "/srv/norvex/nvs/",       "/srv/norvex/updateimages/",
        "/srv/norvex/server/",
    };
    for (int i = 0; i < installFolderCount; ++i) {
        EXPECT_EQ(narrow(paths.folder(i)), expected[i]) << i;
        // Each pathOf slot points at the matching path entry inside the same object, and self
        // points back at the object.
        EXPECT_EQ(paths.pathOf[i], &paths.path[i]);
    }
    EXPECT_EQ(paths.self, &paths);
    EXPECT_STREQ(logsFolder(), "/srv/norvex/logs/");

    // Loaded once: later changes to the registry are not read.
    ASSERT_TRUE(regDeleteKey(regRoot::localMachine, "Software\\Norvex"));
    // The second load still succeeds with the key deleted, because the table is already loaded and
    // keeps its folders.
    EXPECT_TRUE(paths.load());
    EXPECT_EQ(narrow(paths.folder(folderKeys)), "/srv/norvex/keys/");
}

// Programs is written as raw bytes under several registry types. A multi-string yields only its
// first item, binary data with no terminator is still read whole, and an existing ending in either
// separator is kept, so nothing is added.
TEST_F(Installation, ValueEndingsAndStoredTypes) {
    struct {
        const char* what;
        uint32_t type;
        std::string bytes;
        const char* program;
    } cases[] = {
        {"backslash ending kept", REG_SZ, std::string("C\0:\0\\\0P\0\\\0\0\0", 12), "C:\\P\\"},
        {"slash ending kept", REG_SZ, std::string("/\0p\0/\0\0\0", 8), "/p/"},
        {"first item of a list", REG_MULTI_SZ, std::string("/\0a\0\0\0/\0b\0\0\0\0\0", 14), "/a/"},
        {"binary without a NUL", REG_BINARY, std::string("/\0x\0", 4), "/x/"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        setValue("Programs", c.type, c.bytes);
        setText("Data", "/d");
        installPaths paths;
        ASSERT_TRUE(paths.load());
        EXPECT_EQ(narrow(paths.folder(folderProgram)), c.program);
        // Sub-folders are built on the program root exactly as it was read, including a backslash
        // ending.
        EXPECT_EQ(narrow(paths.folder(folderSkin)), std::string(c.program) + "bin/skin/");
        EXPECT_EQ(narrow(paths.folder(folderData)), "/d/");
    }
}

TEST_F(Installation, DefaultValueStandsInForPrograms) {
    // A null name writes the key's default value, which load takes for the program root when no
    // Programs value exists.
    setText(nullptr, "/opt/default");
    setText("Data", "/srv/d");
    installPaths paths;
    ASSERT_TRUE(paths.load());
    EXPECT_EQ(narrow(paths.folder(folderBootFiles)), "/opt/default/tftpdroot/");
}

TEST_F(Installation, BrokenInstallationsGiveFalse) {
    installPaths paths;
    // Each of these calls fails while the installation is incomplete: no key at all, then Programs
    // without Data, then an empty Data.
    EXPECT_FALSE(paths.load()) << "no key";
    setText("Programs", "/opt/p");
    EXPECT_FALSE(paths.load()) << "no Data";
    setText("Data", "");
    EXPECT_FALSE(paths.load()) << "empty Data";
    // A Data value of 260 characters also makes load fail.
    setText("Data", std::string(260, 'x').c_str());
    EXPECT_FALSE(paths.load()) << "Data of 260 characters";
    // Missing or bad values count as a broken installation, not an internal error, so nothing
    // reaches the program log.
    EXPECT_TRUE(programLog().empty());

    setText("Data", "/srv/d");
    // With valid values, one failing key close still makes load return false and leave loaded
    // false, recording a single internal error; the next call, with no fault injected, succeeds.
    regFailCloses(1);
    EXPECT_FALSE(paths.load());
    EXPECT_FALSE(paths.loaded);
    EXPECT_EQ(internalErrors(), std::vector<std::string>{"fileio:72"});
    EXPECT_TRUE(paths.load()) << "a later call starts again";
}

TEST_F(Installation, DwordValues) {
    bool found = true;
    // An absent machine value gives back the default passed in and sets found to false.
    EXPECT_EQ(regGetMachineDword("httpboot", 7, &found), 7u);
    EXPECT_FALSE(found);
    // For this user value that has never been written, the result is 1 rather than an error.
    EXPECT_EQ(regGetUserDword("showMAC"), 1u) << "a user's first run";
    EXPECT_TRUE(programLog().empty()) << "a key not written yet is no fault";
    // An injected open failure also yields the default, but unlike an absent key it is logged as
    // an internal error.
    platform::regFailOpens(1);
    EXPECT_EQ(regGetMachineDword("httpboot", 7, &found), 7u);
    EXPECT_EQ(internalErrors(), std::vector<std::string>{"fileio:105"}) << "a key that cannot be read";

    struct {
        const char* what;
        uint32_t type;
        std::string bytes;
        uint32_t result;
        bool found;
    } cases[] = {
        {"dword", REG_DWORD, std::string("\x2a\0\0\0", 4), 42, true},
        {"short binary", REG_BINARY, std::string("\x01\x02", 2), 0x0201, true},
        {"string of 4 bytes", REG_SZ, std::string("1\0\0\0", 4), '1', true},
        {"too long", REG_BINARY, std::string(5, '\1'), 9, false},
    };
    // Up to four bytes are read as a little-endian number whatever the stored type: bytes 01 02
    // give 0x0201, and the four-byte string gives the code of '1'. Five bytes are refused, giving
    // the default 9 with found false.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        setValue("v", c.type, c.bytes);
        EXPECT_EQ(regGetMachineDword("v", 9, &found), c.result);
        EXPECT_EQ(found, c.found);
    }
    EXPECT_EQ(regGetMachineDword("missing", 3, &found), 3u);
    EXPECT_FALSE(found);

    // Before any write, regGetUserDword gives 1 here.
    EXPECT_EQ(regGetUserDword("sortColumn"), 1u);
    EXPECT_TRUE(regSetUserDword("sortColumn", 5));
    EXPECT_EQ(regGetUserDword("sortColumn"), 5u);
    // regSetUserDword writes under the current user's program sub-key, so the generic reader finds
    // the same value there.
    EXPECT_EQ(regGetDword(regRoot::currentUser, "Software\\Norvex\\Fleetdesk", "sortColumn", 0, &found), 5u);
    EXPECT_TRUE(found);
    EXPECT_TRUE(regSetMachineDword("httpboot", 1));
    EXPECT_EQ(regGetMachineDword("httpboot", 0, &found), 1u);

    // A value not stored is the caller's to tell: false and why, nothing in the log; a failed close
    // after the value was stored is an internal error.
    size_t logged = programLog().size();
    regFailOpens(1);
    EXPECT_FALSE(regSetUserDword("x", 1));
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(programLog().size(), logged);
    // The store itself succeeded, so the call returns true and 2 reads back even though the close
    // fails.
    regFailCloses(1);
    EXPECT_TRUE(regSetUserDword("x", 2));
    EXPECT_EQ(regGetUserDword("x"), 2u);
    EXPECT_EQ(internalErrors().back(), "fileio:141");
}

// A mailslot whose socket path the installation folder leaves no room for: the log line names the folder,
// by how much it is too long, and the limit.
TEST_F(Installation, AMailslotTooLongForTheFolderSaysWhy) {
    const std::string layout = "run/mailslot/fdkinstance"; // below the root, in lower case
    // Sizes the root so that root plus layout is one byte over maxLocalSocketPath: the dir path,
    // plus filler of max minus layout minus dir, plus '/', plus the layout.
    std::string root = dir.path() + std::string(maxLocalSocketPath - layout.size() - dir.path().size(), 'r') + "/";
    setPlatformRoot(root);
    // A non-null dummy, so the test shows that a failed create resets the out-pointer to nullptr.
    mailslot* slot = reinterpret_cast<mailslot*>(1);
    EXPECT_FALSE(createMailslot(slot, "\\\\.\\mailslot\\FDKInstance"));
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(slot, nullptr);
    // Restores the fixture's root before the log is checked.
    setPlatformRoot(dir.path() + "platform/");
    ASSERT_EQ(programLog().size(), 1u);
    std::string said = "-- ERROR -- Failed to create mailslot \"\\\\.\\mailslot\\FDKInstance\". Error " +
                       std::to_string(ENAMETOOLONG) + ": the installation folder \"" + root +
                       "\" (FDK_PLATFORM_ROOT) is 1 byte too long for \"\\\\.\\mailslot\\FDKInstance\": the path of "
                       "a local socket may have at most " + std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes";
    EXPECT_NE(programLog()[0].find(said), std::string::npos) << programLog()[0];
}

TEST_F(Installation, MailslotsAndServiceHandles) {
    mailslot* first = nullptr;
    mailslot* second = reinterpret_cast<mailslot*>(1);
    ASSERT_TRUE(createMailslot(first, "\\\\.\\mailslot\\FDKInstance"));
    // A second mailslot with the same name fails, sets the out-pointer to nullptr and logs exactly
    // one error line.
    EXPECT_FALSE(createMailslot(second, "\\\\.\\mailslot\\FDKInstance"));
    EXPECT_EQ(second, nullptr);
    ASSERT_EQ(programLog().size(), 1u);
    EXPECT_NE(programLog()[0].find("fileio (  274): -- ERROR -- Failed to create mailslot "
                                   "\"\\\\.\\mailslot\\FDKInstance\". Error 17"),
              std::string::npos)
        << programLog()[0];
    std::string big(129, 'x');
    // One byte over the 128-byte message limit makes the write fail.
    EXPECT_FALSE(mailslotWrite("FDKInstance", big.data(), 129)) << "messages of at most 128 bytes";
    mailslotClose(first);

    // The scripted backend replaces the real service manager, so the administrator answer is set
    // by the test and open handles can be counted.
    scriptedServices fake;
    setServiceBackend(&fake);
    EXPECT_FALSE(isAdministrator());
    fake.administrator = true;
    EXPECT_TRUE(isAdministrator());
    // isAdministrator leaves no manager handle open after it answers.
    EXPECT_EQ(fake.openHandles, 0) << "the manager is closed at once";
    EXPECT_EQ(fake.calls.front(), "openManager 0x30");

    serviceHandle held;
    // On an empty handle close returns 0; on a held one it returns nonzero and empties the handle.
    EXPECT_EQ(held.close(), 0);
    held.set(openServiceManager(SC_MANAGER_ENUMERATE_SERVICE));
    EXPECT_NE(held.get(), nullptr);
    EXPECT_NE(held.close(), 0);
    EXPECT_EQ(held.get(), nullptr);
    held.set(openServiceManager(SC_MANAGER_ENUMERATE_SERVICE));
    // When the backend's close fails, close returns 0, yet the fake's open count still drops to
    // zero.
    fake.failCloses = 1;
    EXPECT_EQ(held.close(), 0);
    EXPECT_EQ(fake.openHandles, 0);
    setServiceBackend(nullptr);
}

// Parent references, leading separators of either kind, spaces, colons, '..' inside a name and
// non-ASCII text are unsafe. An empty name, inner separators and punctuation such as ()[]_~.-
// pass.
TEST(PathHelpers, NameSafety) {
    struct {
        const char* name;
        bool unsafe;
    } cases[] = {
        {"..\\x", true},
        {"/x", true},
        {"\\x", true},
        {"a b", true},
        {"a:b", true},
        {"a..b", true},
        {"", false},
        {"dir/file-1.txt", false},
        {"(a)[b]_~.c\\d", false},
        {"é", true},
    };
    for (auto& c : cases)
        EXPECT_EQ(isUnsafeName(c.name), c.unsafe) << c.name;

    char text[] = "a\\b/c\\";
    // Every backslash is turned into a slash in place, including a trailing one.
    toNativeSeparators(text);
    EXPECT_STREQ(text, "a/b/c/");

    strokaW folder = strokaW::fromAscii("/x");
    // A separator is added only when one is not already there, so two calls still give a single
    // slash.
    appendFolderSeparator(folder);
    appendFolderSeparator(folder);
    EXPECT_EQ(narrow(folder), "/x/");
    char16_t out[260];
    folderFilePath(out, folder, "name.txt");
    EXPECT_EQ(toNativePath(out), "/x/name.txt");
    std::string longName(300, 'n');
    // A 300-character name is cut so that '/x/' plus 256 characters is 259 units, leaving the
    // terminator as the 260th.
    folderFilePath(out, folder, longName.c_str());
    EXPECT_EQ(toNativePath(out), "/x/" + std::string(256, 'n'));
}

// The data folder ignores letter case: a name that exists in another case is that entry; one that
// exists in no case keeps its own spelling, so a new file gets it.
TEST_F(Installation, FolderFilePathsFindNamesIgnoringCase) {
    std::string data = dir.path() + "data/";
    ASSERT_TRUE(makeFolders(data + "Everyone/", 0755));
    ASSERT_TRUE(makeFolders(data + "terminals/00.1a.2b.3c.4d.5e/", 0755));
    // Config.fdk and config.FDK both exist, so a lookup that matches both has to choose between
    // them.
    for (const char* file : {"Everyone/Default.fdk", "terminals/00.1a.2b.3c.4d.5e/Config.fdk",
                             "terminals/00.1a.2b.3c.4d.5e/config.FDK", "terminals/00.1a.2b.3c.4d.5e/host"})
        fdktest::writeFile(data + file, "x");
    strokaW folder(fromNativePath(data).c_str());
    struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"everyone/default.fdk", "Everyone/Default.fdk"},
        {"EVERYONE/all.fdk", "Everyone/all.fdk"},
        {"terminals/00.1A.2B.3C.4D.5E", "terminals/00.1a.2b.3c.4d.5e"},
        // Two spellings: the one written as asked, else the first in the folder's order.
        {"terminals/00.1A.2B.3C.4D.5E/config.FDK", "terminals/00.1a.2b.3c.4d.5e/config.FDK"},
        {"terminals/00.1A.2B.3C.4D.5E/config.fdk", "terminals/00.1a.2b.3c.4d.5e/Config.fdk"},
        {"terminals/00.1A.2B.3C.4D.5E/Host", "terminals/00.1a.2b.3c.4d.5e/host"},
        {"terminals/00.1A.2B.3C.4D.5F/host", "terminals/00.1A.2B.3C.4D.5F/host"},
        {"keys", "keys"},
        {"", ""},
    };
    // The 5F terminal exists in no case, so its path keeps the spelling asked for, and an empty
    // name gives the folder itself.
    for (auto& c : cases) {
        char16_t out[260];
        EXPECT_EQ(toNativePath(folderFilePath(out, folder, c.name)), data + c.path) << c.name;
    }

    // The folders of the data folder keep the names they have there.
    install((dir.path() + "prog").c_str(), data.c_str());
    ASSERT_TRUE(installFolders.load());
    setLogsFolder(dir.path().c_str());
    EXPECT_EQ(narrow(installFolders.folder(folderEveryone)), data + "Everyone/");
    EXPECT_EQ(narrow(installFolders.folder(folderTerminals)), data + "terminals/");
    EXPECT_EQ(narrow(installFolders.folder(folderKeys)), data + "keys/");
    // Clears the global flag so later tests load the table afresh.
    installFolders.loaded = false;
}

TEST_F(Installation, BootFilePaths) {
    std::string data = dir.path() + "data/", program = dir.path() + "prog/";
    install(program.c_str(), data.c_str());
    // Reloads the global table so it picks up these freshly written values rather than any earlier
    // ones.
    installFolders.loaded = false;
    ASSERT_TRUE(installFolders.load());
    setLogsFolder(dir.path().c_str());
    ASSERT_TRUE(makeFolders(data + "templates/", 0755));
    fdktest::writeFile(data + "templates/x.fdk", "t");

    // Paths under templates and vlc resolve below Data, ignoring case and accepting backslashes,
    // whether or not the file exists; pxelinux.0 resolves under the program's tftpdroot. Names
    // that climb out of the folders or are absolute return false.
    struct {
        const char* name;
        std::string path;
        bool ok;
    } cases[] = {
        {"templates/x.fdk", data + "templates/x.fdk", true},
        {"Templates", data + "templates", true},
        {"TEMPLATES\\X.FDK", data + "templates/x.fdk", true},
        {"vlc/new", data + "vlc/new", true},
        {"pxelinux.0", program + "tftpdroot/pxelinux.0", true},
        {"templates/../../etc/passwd", "", false},
        {"/etc/passwd", "", false},
    };
    for (auto& c : cases) {
        // Prefilled with junk so the cases show that a failed call leaves the buffer empty.
        char16_t out[260] = u"junk";
        EXPECT_EQ(bootFilePath(out, c.name), c.ok) << c.name;
        EXPECT_EQ(toNativePath(out), c.path) << c.name;
    }
    installFolders.loaded = false;
}

} // namespace
