// A folder read once finds names as pathIgnoringCase does, tells the kinds of its entries from the
// directory read, and opens its files through the folder without blocking on anything that is no file.
#include "folderFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport.h"

using namespace platform;

namespace {

// What one read of a file opened through the folder gives, or the errno of the open.
std::string readThrough(const folderFiles& folder, const char* name) {
    const folderEntry* entry = folder.find(name);
    if (!entry) return "<none>";
    int fd = folder.openFile(*entry);
    if (fd < 0) return "errno " + std::to_string(errno);
    char buffer[64];
    long n = readUpTo(fd, buffer, sizeof buffer);
    close(fd);
    return n < 0 ? "read failed" : std::string(buffer, size_t(n));
}

// The folder holds both "ip" and "IP" and both "config.FDK" and "Config.fdk", so a lookup must
// choose among names differing only in case.
TEST(FolderFiles, FindsNamesAsPathIgnoringCaseDoes) {
    fdktest::TempDir dir;
    for (const char* name : {"ip", "IP", "Host", "config.FDK", "Config.fdk", "WOLport", "0a.bb"})
        fdktest::writeFile(dir.file(name), name);
    mkdir(dir.file("00.1a.2b.3c.4d.5e").c_str(), 0755);

    folderFiles folder;
    ASSERT_TRUE(folder.open(dir.path()));
    // path() has no trailing slash, while the temp folder's path has one.
    EXPECT_EQ(folder.path() + "/", dir.path());
    const struct {
        const char* name;
        const char* found; // null: none
    } cases[] = {
        {"ip", "ip"},                               // its own spelling first
        {"IP", "IP"},                               //
        {"Ip", "IP"},                               // else the first in the stable order
        {"host", "Host"},                           //
        {"config.fdk", "Config.fdk"},               //
        {"wolport", "WOLport"},                     //
        {"00.1A.2B.3C.4D.5E", "00.1a.2b.3c.4d.5e"}, // a folder too
        {"0A.BB", "0a.bb"},                         //
        {"hidden", nullptr},                        //
        {"hos", nullptr},                           // a prefix is another name
        {"hostx", nullptr},                         //
        {"", nullptr},                              //
    };
    for (const auto& c : cases) {
        const folderEntry* entry = folder.find(c.name);
        EXPECT_EQ(entry ? entry->name : "<none>", c.found ? c.found : "<none>") << c.name;
        if (c.found) {
            // Every name found agrees with pathIgnoringCase over the same folder.
            EXPECT_EQ(pathIgnoringCase(dir.path(), c.name), dir.file(c.found)) << c.name;
        }
    }
}

TEST(FolderFiles, KindsAndFilesOfTheEntries) {
    fdktest::TempDir dir;
    fdktest::writeFile(dir.file("config.fdk"), "configuration");
    mkdir(dir.file("sub").c_str(), 0755);
    fdktest::writeFile(dir.file("sub/inner"), "inside");
    ASSERT_EQ(symlink(dir.file("config.fdk").c_str(), dir.file("linkToFile").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("sub").c_str(), dir.file("linkToSub").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent", dir.file("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);

    folderFiles folder;
    ASSERT_TRUE(folder.open(dir.path()));
    std::string seen;
    for (const folderEntry& e : folder.entries())
        seen += e.name + (e.isDirectory ? "/" : "") + (e.isFile ? "" : e.isDirectory ? "" : "?") +
                (e.isLink ? "@" : "") + " ";
    // A fifo and a dangling link are neither file nor folder, so they are marked "?". A link to a
    // file counts as a file and as a link.
    EXPECT_EQ(seen, "config.fdk dangling?@ fifo? linkToFile@ linkToSub/@ sub/ ");

    EXPECT_EQ(readThrough(folder, "CONFIG.FDK"), "configuration");
    EXPECT_EQ(readThrough(folder, "linkToFile"), "configuration");
    EXPECT_EQ(readThrough(folder, "sub"), "errno " + std::to_string(EISDIR));
    EXPECT_EQ(readThrough(folder, "linkToSub"), "errno " + std::to_string(EISDIR));
    EXPECT_EQ(readThrough(folder, "dangling"), "errno " + std::to_string(ENOENT));
    // A fifo is refused with EINVAL instead of blocking the open until a writer comes. Folders,
    // even through a link, give EISDIR, and a dangling link gives ENOENT.
    EXPECT_EQ(readThrough(folder, "fifo"), "errno " + std::to_string(EINVAL)); // no wait for a writer

    folderFiles sub;
    // A subfolder is opened by its name within the open folder, and its path is the parent's path
    // plus that name.
    ASSERT_TRUE(sub.open(folder, "sub"));
    EXPECT_EQ(sub.path() + "/", dir.file("sub/"));
    EXPECT_EQ(readThrough(sub, "inner"), "inside");

    struct stat st;
    ASSERT_EQ(stat(dir.file("sub").c_str(), &st), 0);
    int64_t seconds = 0, nanoseconds = 0;
    // The folder's write time equals stat's modification time to the nanosecond.
    ASSERT_TRUE(sub.lastWriteTime(seconds, nanoseconds));
    EXPECT_EQ(seconds, st.st_mtim.tv_sec);
    EXPECT_EQ(nanoseconds, st.st_mtim.tv_nsec);
}

TEST(FolderFiles, AFolderThatCannotBeReadHoldsNothing) {
    fdktest::TempDir dir;
    fdktest::writeFile(dir.file("file"), "x");
    folderFiles folder;
    // A failed open sets errno and leaves the object empty: no entries, no match and no write
    // time.
    EXPECT_FALSE(folder.open(dir.file("missing")));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(folder.isOpen());
    EXPECT_TRUE(folder.entries().empty());
    EXPECT_EQ(folder.find("file"), nullptr);
    int64_t seconds = 0, nanoseconds = 0;
    EXPECT_FALSE(folder.lastWriteTime(seconds, nanoseconds));

    EXPECT_FALSE(folder.open(dir.file("file"))); // a file is no folder
    EXPECT_EQ(errno, ENOTDIR);

    ASSERT_TRUE(folder.open(dir.path()));
    folderFiles none;
    // Opening through the folder fails for a missing name and for a plain file.
    EXPECT_FALSE(none.open(folder, "missing"));
    EXPECT_FALSE(none.open(folder, "file"));
}

TEST(FolderFiles, ReadUpToStopsAtTheEndOfTheFile) {
    fdktest::TempDir dir;
    fdktest::writeFile(dir.file("ten"), "0123456789");
    int fd = open(dir.file("ten").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buffer[16];
    // readUpTo returns the bytes read up to the count asked, fewer at the end of the file: ten
    // bytes give 4, then 6, then 0. A bad descriptor gives -1.
    EXPECT_EQ(readUpTo(fd, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(readUpTo(fd, buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(readUpTo(fd, buffer, sizeof buffer), 0);
    close(fd);
    EXPECT_EQ(readUpTo(-1, buffer, sizeof buffer), -1);
}

} // namespace
