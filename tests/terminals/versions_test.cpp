// The start-up scans: installed versions in the boot-files root and plug-ins in the bin folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "desktop.h"
#include "scriptedDesktop.h"
#include "versionPlugins.h"
#include "specTestSupport.h"
#include "testsupport.h"
#include "installedVersions.h"

namespace {

using spectest::installBootFiles;
using spectest::installPlugin;

// Resets both the installed-version table and the plug-in registry around each test, since a
// repeated loadVersions does not refill the table. install provides a boot-files root and a bin
// folder inside the test folder.
class Versions : public fdktest::LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        resetVersions();
        resetVersionPlugins();
        ASSERT_TRUE(install.loaded);
    }
    void TearDown() override {
        resetVersions();
        resetVersionPlugins();
        LoggedTest::TearDown();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (int i = 0; i < getVersionsCount(); ++i)
            all.push_back(getVersionName(i));
        return all;
    }
    static std::string numbered(int i) { // 1.0.00, 1.0.01 ... in enumeration order
        char name[16];
        // i = 127 gives 1.1.27: the hundreds digit follows the first dot, and the last two digits
        // are zero-padded.
        snprintf(name, sizeof name, "1.%d.%02d", i / 100 % 10, i % 100);
        return name;
    }
    bool logHas(const std::string& text) const {
        for (const std::string& line : programLog())
            if (line.find("] " + text) != std::string::npos) return true;
        return false;
    }
    spectest::installation install{dir.path()};
    std::string root = install.bootFiles(), bin = install.bin();
};

TEST_F(Versions, FoundNewestFirstWithTheirKinds) {
    installBootFiles(root, "5.4.80", true, true);
    installBootFiles(root, "5.5.10", true, false);
    installBootFiles(root, "6.2.80", false, true);
    installBootFiles(root, "5.4.8", true, false);
    installBootFiles(root, "5.4.08", true, false); // the same version: after the one found first
    installBootFiles(root, "x.y.zz", true, true);  // not a version: passed over silently
    std::filesystem::create_directories(root + "5.9.1/packages"); // PC files need norvex.pxe as well
    fdktest::writeFile(root + "6.3.10", "a file, not a folder");
    loadVersions();

    EXPECT_EQ((std::vector<std::string>{"6.2.80", "5.5.10", "5.4.80", "5.4.08", "5.4.8"}), names());
    EXPECT_EQ(std::u16string(u"5.5.10"), getVersionNameW(1));
    // countPcVersions counts the entries installed with the first installBootFiles flag, here
    // four; countPiVersions counts those with the second, here two.
    EXPECT_EQ(4, countPcVersions());
    EXPECT_EQ(2, countPiVersions());
    EXPECT_EQ(1u, internalErrors().size()); // 5.9.1 holds no boot files

    EXPECT_EQ(nullptr, getVersionName(5));
    EXPECT_EQ(nullptr, getVersionNameW(-1));
    loadVersions(); // once only
    // The repeated call leaves the five entries as they were.
    EXPECT_EQ(5, getVersionsCount());
    EXPECT_EQ(4u, internalErrors().size());
}

TEST_F(Versions, AFolderWithoutBootFilesHidesNoOtherVersion) {
    // The bootless folder raises one internal error, but the scan goes on to the real versions.
    std::filesystem::create_directories(root + "1.0.0"); // enumerated first
    installBootFiles(root, "5.4.80", true, false);
    installBootFiles(root, "6.2.80", true, true);
    loadVersions();
    EXPECT_EQ((std::vector<std::string>{"6.2.80", "5.4.80"}), names());
    EXPECT_EQ(1u, internalErrors().size());
}

TEST_F(Versions, TheTableHolds128) {
    for (int i = 0; i < 130; ++i)
        installBootFiles(root, numbered(i), false, true);
    // 130 folders, 1.0.00 to 1.1.29, are installed; the table stops at maxVersions, and the newest
    // entry kept is 1.1.27, the 128th enumerated, with one internal error for the rest.
    loadVersions();
    EXPECT_EQ(maxVersions, getVersionsCount());
    EXPECT_EQ(numbered(127), getVersionName(0));
    EXPECT_EQ(1u, internalErrors().size());
}

TEST_F(Versions, PluginsOfTheBinFolderWithTheFallback) {
    platform::scriptedDesktop desktop;
    installPlugin(bin, "6.2.80", "6.2.80");
    installPlugin(bin, "5.4.80", "5.4.80");
    std::filesystem::create_directories(bin + "5.5.10"); // a version without a plug-in
    installPlugin(bin, "skin", "6.2.80");                // not a version folder
    loadVersionPlugins();

    ASSERT_EQ(2, versionPluginCount());
    EXPECT_STREQ("5.4.80", versionPluginAt(0)->version);
    // The 6.2.80 plug-in serves as the fallback. The skin folder and the folder without a plug-in
    // register nothing, and no box is shown.
    EXPECT_EQ(findVersionPlugin("6.2.80"), fallbackVersionPlugin());
    EXPECT_NE(nullptr, fallbackVersionPlugin());
    EXPECT_TRUE(desktop.boxes().empty());
    EXPECT_TRUE(internalErrors().empty());
}

TEST_F(Versions, WithoutVersion6280ThereIsNoFallback) {
    installPlugin(bin, "5.4.80", "5.4.80");
    loadVersionPlugins();
    EXPECT_EQ(1, versionPluginCount());
    // Without a 6.2.80 plug-in there is no fallback, and one internal error is raised.
    EXPECT_EQ(nullptr, fallbackVersionPlugin());
    EXPECT_EQ(1u, internalErrors().size());
}

TEST_F(Versions, TooManyPluginsLoadOnlyTheFallbackAndTellTheUser) {
    struct Case {
        int before; // plug-ins enumerated before 6.2.80; 7.0.00 comes after it
        int loaded;
        bool skipped; // 7.0.00
        bool told;
    } cases[] = {{95, 97, false, false}, {96, 98, false, true}, {98, 99, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        resetVersionPlugins();
        std::filesystem::remove_all(bin);
        std::filesystem::remove(dir.file("fdk.log"));
        platform::scriptedDesktop desktop;
        // The queued OK answers the message box if one is shown.
        desktop.queueAnswer(platform::IDOK);
        for (int i = 0; i < c.before; ++i)
            installPlugin(bin, numbered(i), "5.4.80", true);
        installPlugin(bin, "6.2.80", "6.2.80");
        installPlugin(bin, "7.0.00", "5.4.80", true);
        loadVersionPlugins();

        EXPECT_EQ(c.loaded, versionPluginCount());
        EXPECT_STREQ("6.2.80", fallbackVersionPlugin()->version);
        EXPECT_EQ(c.skipped, logHas("Do not load 7.0.00."));
        EXPECT_EQ(c.told, logHas("Error. "));
        if (!c.told) {
            EXPECT_TRUE(desktop.boxes().empty());
            continue;
        }
        ASSERT_EQ(1u, desktop.boxes().size());
        platform::boxRecord box = desktop.boxes()[0];
        // The box names the bin folder and the boot-files root, each followed by a placeholder for
        // the version number.
        std::u16string folders = fromNativePath(bin) + u"<номер неиспользуемой версии>\n" +
                                 fromNativePath(root) + u"<номер неиспользуемой версии>";
        EXPECT_EQ(u"На компьютере установлено слишком много версий Norvex. Надо удалить неиспользуемые.\n\n"
                  u"Вручную удалите два каталога для каждой из неиспользуемых версий:\n\n" +
                      folders,
                  box.text);
        EXPECT_EQ(u"Ошибка", box.caption);
        EXPECT_EQ(platform::MB_OK, box.flags);
    }
}

} // namespace
