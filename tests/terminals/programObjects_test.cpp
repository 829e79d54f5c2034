// The program-wide objects: every one that a run can leave behind is back in its initial state after
// initialiseProgramObjects, and the exit-time release frees the lists but no terminal record.
#include <gtest/gtest.h>

#include "CLSI.h"
#include "DHCPIgnoreMACs.h"
#include "GUIConfigFile.h"
#include "fstream.h"
#include "groups.h"
#include "recordTestSupport.h"
#include "versionPlugins.h"
#include "installedVersions.h"

namespace {

class programObjects : public rectest::recordTest {
  protected:
    // Leaves something in every program-wide object.
    void useEverything() {
        // A 6.2.80 boot tree and plug-in are installed so that loadVersions and the plug-in loader
        // each find exactly one, as asserted at the end.
        spectest::installBootFiles(install->bootFiles(), "6.2.80", true, false);
        loadVersions();
        spectest::installAndLoad(install->bin(), "6.2.80", "6.2.80");
        terminalGroup group;
        group.number = 1;
        groups::append(group);
        templatesList.append(new GUITemplatesFile("office"));
        connectionsList.append(new GUIConnectionsFile("rdp"));
        generalPolicy.set("usb", strokaW(u"on"), nullptr);
        // Values that differ from the reset state, so the later checks of -1 and 1 show a reset
        // took place.
        editingContext.screen = 2;
        currentTerminal = add("00:1A:2B:3C:4D:5E");
        currentListSettings.sortColumn = 3;
        // Both ignore lists get a flag and an entry, so the reset has to clear each one.
        for (ignoreMacList* list : {&networkPanelIgnoreList, &utilityIgnoreList}) {
            list->flag = 1;
            ASSERT_TRUE(list->add(currentTerminal->mac));
        }
        // The announce socket is opened so that isOpen being false afterwards proves it was
        // closed.
        ASSERT_TRUE(udpAnnounceStream.udpSocket());
        ASSERT_EQ(getVersionsCount(), 1);
        ASSERT_EQ(versionPluginCount(), 1);
    }
};

} // namespace

TEST_F(programObjects, initialiseStartsEveryObjectAfresh) {
    useEverything();
    initialiseProgramObjects();

    EXPECT_FALSE(installFolders.loaded);
    EXPECT_TRUE(installFolders.folder(folderData).empty());
    EXPECT_TRUE(groups::table.empty());
    EXPECT_EQ(versionPluginCount(), 0);
    EXPECT_EQ(getVersionsCount(), 0);
    EXPECT_EQ(templatesList.count(), 0u);
    EXPECT_EQ(connectionsList.count(), 0u);
    EXPECT_EQ(generalPolicy.size(), 0u);
    // The policy keeps its fixed name "all" while losing its options.
    EXPECT_STREQ(generalPolicy.name, "all");
    EXPECT_EQ(editingContext.screen, -1);
    EXPECT_EQ(editingContext.configuration, nullptr);
    EXPECT_FALSE(udpAnnounceStream.isOpen());
    EXPECT_EQ(terminalRegistry.all.count, 0u);
    EXPECT_EQ(terminalRegistry.shown.count, 0u);
    EXPECT_EQ(currentTerminal, nullptr);
    EXPECT_EQ(currentListSettings.sortColumn, 1);
    for (const ignoreMacList* list : {&networkPanelIgnoreList, &utilityIgnoreList}) {
        EXPECT_EQ(list->flag, 0u);
        EXPECT_EQ(list->macs.size(), 0u);
    }

    // Started afresh, the start-up scans run again without complaint.
    installFolders.load();
    setLogsFolder(dir.path().c_str());
    loadVersions();
    EXPECT_EQ(getVersionsCount(), 1);
    EXPECT_TRUE(internalErrors().empty());
}

TEST_F(programObjects, releaseAtExitFreesListsButNoTerminalRecord) {
    useEverything();
    // The record is kept so that after the release its pointer is still what the registry finds;
    // recordTest's TearDown disposes of it.
    terminal* kept = currentTerminal;
    releaseProgramObjects();
    EXPECT_EQ(templatesList.count(), 0u);
    EXPECT_EQ(connectionsList.count(), 0u);
    EXPECT_EQ(versionPluginCount(), 0);
    EXPECT_TRUE(groups::table.empty());
    EXPECT_FALSE(udpAnnounceStream.isOpen());
    EXPECT_EQ(networkPanelIgnoreList.macs.size(), 0u);
    EXPECT_EQ(utilityIgnoreList.macs.size(), 0u);
    EXPECT_EQ(findTerminalByMac(kept->mac), kept);
}
