/*
 * Tests loading version spec plug-ins from bin subfolders. Each loaded library is kept in load
 * order with its version string, its optional video and update-image exports and its spec
 * parameter table. The SpecLoad fixture resets the registry before and after each test, so every
 * count starts at zero. Each library tried writes a load line to the log. A failed open, a missing
 * spec export, a relative folder or a path too long for the buffer registers nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nativePath.h"
#include "versionPlugins.h"
#include "specTestSupport.h"
#include "testsupport.h"

namespace {

using spectest::installAndLoad;
using spectest::installPlugin;

class SpecLoad : public fdktest::LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        resetVersionPlugins();
    }
    void TearDown() override {
        resetVersionPlugins();
        LoggedTest::TearDown();
    }
    // load passes the folder with its trailing separator, converted from the native path to
    // UTF-16.
    void load(const std::string& folder) { loadVersionPlugin(fromNativePath(bin + folder + "/").c_str()); }
    std::string bin = dir.file("bin/");
};

TEST_F(SpecLoad, LoadsEachPluginWithItsOptionalExports) {
    installAndLoad(bin, "6.2.80", "6.2.80");
    installAndLoad(bin, "5.4.80", "5.4.80");

    ASSERT_EQ(2, versionPluginCount());
    versionPlugin* newer = versionPluginAt(0);
    versionPlugin* older = versionPluginAt(1);
    EXPECT_STREQ("6.2.80", newer->version);
    EXPECT_STREQ("5.4.80", older->version);
    EXPECT_NE(nullptr, newer->video);
    EXPECT_NE(nullptr, newer->generateUpdateImages);
    EXPECT_EQ(nullptr, older->video);
    EXPECT_EQ(nullptr, older->generateUpdateImages);
    // The record starts with its copy of "spec", so it serves as the parameter table.
    const versionSpec* spec = newer;
    // There are twelve parameters; index 12 and negative indices return null rather than reading
    // past the table.
    EXPECT_EQ(12, spec->count());
    EXPECT_STREQ("refresh", spec->at(1)->name);
    EXPECT_EQ(nullptr, spec->at(12));
    EXPECT_EQ(nullptr, spec->at(-1));

    std::vector<std::string> log = programLog();
    ASSERT_EQ(2u, log.size());
    EXPECT_NE(std::string::npos, log[0].find("] Load spec library " + bin + "6.2.80/spec.so."));
    EXPECT_NE(std::string::npos, log[1].find("] Load spec library " + bin + "5.4.80/spec.so."));
    EXPECT_TRUE(internalErrors().empty());
}

TEST_F(SpecLoad, FindsTheFirstInLoadOrder) {
    installAndLoad(bin, "6.2.80", "6.2.80");
    // A second folder with the same version loads too, but lookup by version returns the one
    // loaded first.
    installAndLoad(bin, "copy", "6.2.80");
    ASSERT_EQ(2, versionPluginCount());
    EXPECT_EQ(versionPluginAt(0), findVersionPlugin("6.2.80"));
    EXPECT_EQ(nullptr, findVersionPlugin("6.2.81"));
    EXPECT_EQ(nullptr, findVersionPlugin(""));
    EXPECT_EQ(nullptr, findVersionPlugin(nullptr));
    EXPECT_EQ(nullptr, versionPluginAt(2));
    EXPECT_EQ(nullptr, versionPluginAt(-1));
    EXPECT_EQ(2u, internalErrors().size());
}

TEST_F(SpecLoad, FoldersWithoutAUsablePluginRegisterNothing) {
    std::filesystem::create_directories(bin + "empty");
    // A library named for the other platform is not looked at, so the empty folder logs nothing. A
    // file that is not a shared object logs the attempt and the error. A library without the spec
    // export logs the attempt and raises one internal error.
    fdktest::writeFile(bin + "empty/spec.dll", "a file of the other platform is not looked at");
    std::filesystem::create_directories(bin + "junk");
    fdktest::writeFile(bin + "junk/spec.so", "not a shared object");
    installPlugin(bin, "nospec", "noexport");

    load("empty");
    EXPECT_TRUE(programLog().empty()); // silently: no plug-in there
    load("junk");
    load("nospec");

    EXPECT_EQ(0, versionPluginCount());
    std::vector<std::string> log = programLog();
    ASSERT_GE(log.size(), 4u);
    EXPECT_NE(std::string::npos, log[0].find("] Load spec library " + bin + "junk/spec.so."));
    EXPECT_NE(std::string::npos, log[1].find("] Error while library " + bin + "junk/spec.so load: "));
    EXPECT_EQ('.', log[1].back());
    EXPECT_NE(std::string::npos, log[log.size() - 2].find("] Load spec library " + bin + "nospec/spec.so."));
    EXPECT_EQ(1u, internalErrors().size()); // the library without "spec"
}

TEST_F(SpecLoad, OnlyAbsoluteFoldersAreLoaded) {
    installPlugin(bin, "6.2.80", "6.2.80");
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(bin);
    // The relative folder is refused even though it names an existing plug-in from the current
    // directory.
    loadVersionPlugin(u"6.2.80/");
    std::filesystem::current_path(previous);
    EXPECT_EQ(0, versionPluginCount());
    EXPECT_EQ(1u, internalErrors().size());
}

TEST_F(SpecLoad, PathsBeyondTheBufferAreRefusedNotCut) {
    // The 240-character folder name makes the full path too long for the loader's buffer; the load
    // is refused with one internal error instead of trying a shortened path.
    std::string deep = bin + std::string(240, 'd');
    installPlugin(deep + "/", "6.2.80", "6.2.80");
    load(std::string(240, 'd') + "/6.2.80");
    EXPECT_EQ(0, versionPluginCount());
    EXPECT_EQ(1u, internalErrors().size());
}

} // namespace
