/*
 * Tests the directory enumerators from dirEnum.h on real folders made under the test's temporary
 * directory. It covers the general enumerator with a wildcard mask, its file-only variant, the
 * enumerators for version, terminal and graphic-theme folders, and how symbolic links are
 * classified. A fixture builds the folders and files. Its walk helper drains an enumerator into a
 * space-joined list of names and checks on every step that the full path is folder plus name. The
 * terminal and theme enumerators take their root from installFolders, so that test first writes
 * registry values under a platform root scope and reloads the folders.
 */
#include "dirEnum.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "installPaths.h"
#include "nativePath.h"
#include "platformRoot.h"
#include "testsupport.h"

namespace {

class Enumerators : public fdktest::LoggedTest {
  protected:
    // Creates the folder, ignoring mkdir's result so an existing one is reused, and returns it
    // with a trailing '/' so callers can append names directly.
    std::string folder(const std::string& name) {
        std::string path = dir.file(name);
        mkdir(path.c_str(), 0755);
        return path + "/";
    }
    // Only the entry's existence matters, so one byte of content is enough.
    void touch(const std::string& path) { fdktest::writeFile(path, "x"); }

    // The names an enumerator stops at, joined by spaces.
    static std::string walk(dirEnum& e) {
        std::string names;
        while (e.next()) {
            names += toNativePath(e.name) + " ";
            // Holds for every stop, which needs folder to end in a separator even when the caller
            // passed none.
            EXPECT_EQ(toNativePath(e.pathRef), toNativePath(e.folder) + toNativePath(e.name));
        }
        return names;
    }
};

TEST_F(Enumerators, EveryEntryInOrderWithoutDots) {
    std::string f = folder("f");
    touch(f + "b");
    touch(f + "A");
    folder("f/c");
    std::u16string wide = fromNativePath(dir.file("f")); // without the trailing separator
    dirEnum all(wide.c_str(), "*");
    // The enumerator adds the separator itself: folder equals f, which ends in '/'.
    EXPECT_EQ(toNativePath(all.folder), f);
    // The . and .. entries never appear, the subfolder c counts as an entry, and names come back
    // in name order.
    EXPECT_EQ(walk(all), "A b c ");
    ASSERT_TRUE(all.next()) << "a finished search starts over";
    EXPECT_EQ(toNativePath(all.name), "A");

    // The file-only enumerator drops the subfolder c and keeps the two files.
    filesEnum files(wide.c_str(), "*");
    EXPECT_EQ(walk(files), "A b ");

    // A name that is not UTF-8 shows as U+FFFD; its path on disk keeps the bytes.
    touch(f + "caf\xE9");
    // The mask caf* selects only the file just added.
    dirEnum latin(wide.c_str(), "caf*");
    ASSERT_TRUE(latin.next());
    EXPECT_EQ(std::u16string(latin.name), u"caf\uFFFD");
    // nativePath keeps the raw bytes, so the entry can still be opened even though its UTF-16 name
    // lost them.
    EXPECT_EQ(latin.nativePath, f + "caf\xE9");
    EXPECT_FALSE(latin.next());
    // Once no entry is left, nativePath is emptied.
    EXPECT_EQ(latin.nativePath, "");

    // An empty folder and a missing folder both end at the first next() without giving an entry.
    std::u16string empty = fromNativePath(folder("empty"));
    dirEnum none(empty.c_str(), "*");
    EXPECT_FALSE(none.next());
    dirEnum missing(u"/nonexistent/folder/", "*");
    EXPECT_FALSE(missing.next());
}

TEST_F(Enumerators, MaskIsCutAt31Characters) {
    // A 40-character mask is kept as its first 31 characters.
    dirEnum e(u"/", std::string(40, 'm').c_str());
    EXPECT_EQ(std::string(e.mask), std::string(31, 'm'));
    // A null mask gives an empty mask, not a failure.
    dirEnum none(u"/", nullptr);
    EXPECT_EQ(std::string(none.mask), "");
}

TEST_F(Enumerators, VersionAndTerminalFolders) {
    std::string bin = folder("bin");
    // Of the bin entries, only folders with version names are listed, in ascending order; the file
    // 7.0.10 and the folders 10.0.1 and skin are left out.
    for (const char* v : {"5.4.80", "5.0.1", "6.2.80"})
        folder("bin/" + std::string(v));
    touch(bin + "7.0.10");
    folder("bin/10.0.1");
    folder("bin/skin");
    std::u16string wide = fromNativePath(bin);
    directoriesEnum versions(wide.c_str());
    EXPECT_EQ(walk(versions), "5.0.1 5.4.80 6.2.80 ");

    platform::platformRootScope root(dir.path() + "platform/");
    // The Programs and Data values feed installFolders; Data is the test directory, where the
    // terminals and graphic folders below are created.
    platform::regKey* k = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
    platform::regSetString(k, "Programs", dir.file("prog").c_str());
    platform::regSetString(k, "Data", dir.path().c_str());
    platform::regCloseKey(k);
    // Clearing loaded makes load() read the values just written.
    installFolders.loaded = false;
    ASSERT_TRUE(installFolders.load());
    setLogsFolder(dir.path().c_str());

    std::string terminals = folder("terminals");
    // Only names of six two-digit hex groups joined by dots are listed, in either case; the group
    // 5G, the short last group and the plain file are dropped.
    for (const char* name :
         {"00.1A.2B.3C.4D.5E", "aa.bb.cc.dd.ee.ff", "00.1A.2B.3C.4D.5G", "00.1A.2B.3C.4D.5"})
        folder("terminals/" + std::string(name));
    touch(terminals + "00.11.22.33.44.55");
    terminalsDirEnum macs;
    EXPECT_EQ(walk(macs), "00.1A.2B.3C.4D.5E aa.bb.cc.dd.ee.ff ");

    std::string graphic = folder("graphic");
    struct {
        const char* theme;
        const char* picture;
    } themes[] = {{"Blue sky", "wait.png"},
                  {"bad-name", "menu.gif"},
                  {"plain", "other.png"},
                  {"Upper", "MENU.PNG"},
                  {"z_1", "popup.gif"}};
    // Each theme folder gets one picture; whether a theme is listed depends on its folder name and
    // its picture, and the loose file beside them never is.
    for (auto& t : themes)
        touch(folder("graphic/" + std::string(t.theme)) + t.picture);
    touch(graphic + "loose.gif");
    graphicDirEnum skins;
    EXPECT_EQ(walk(skins), "Blue sky Upper z_1 ");
    // Cleared again so that later tests reload their own folders.
    installFolders.loaded = false;
}

TEST_F(Enumerators, LinksShowAsWhatTheyPointAt) {
    std::string f = folder("l");
    folder("l/real");
    ASSERT_EQ(symlink((f + "real").c_str(), (f + "toFolder").c_str()), 0);
    touch(f + "file");
    ASSERT_EQ(symlink((f + "file").c_str(), (f + "toFile").c_str()), 0);
    std::u16string wide = fromNativePath(f);
    // The mask to* selects the two links, which come back in name order: toFile, then toFolder.
    dirEnum e(wide.c_str(), "to*");
    ASSERT_TRUE(e.next());
    // A link to a file reports not-a-directory but still carries the reparse-point attribute; the
    // link to a folder reports as a directory.
    EXPECT_TRUE(e.isNotDirectory());
    EXPECT_TRUE(e.findData.attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    ASSERT_TRUE(e.next());
    EXPECT_TRUE(e.isDirectory());
    EXPECT_FALSE(e.next());
}

} // namespace
