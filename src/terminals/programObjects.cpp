#include "programObjects.h"

#include <cstdlib>

#include "CLSI.h"
#include "DHCPIgnoreMACs.h"
#include "GUIConfigFile.h"
#include "fstream.h"
#include "groups.h"
#include "installPaths.h"
#include "programEnd.h"
#include "versionPlugins.h"
#include "terminalRegistry.h"
#include "installedVersions.h"

namespace {

void emptyFolderTable() {
    installFolders.loaded = false;
    for (strokaW& path : installFolders.path)
        path.clear();
}

void emptyPolicyLists() {
    templatesList.clear();
    connectionsList.clear();
    generalPolicy.clear();
}

} // namespace

// In the order of construction. The objects of the subsystems above this library (interfaces, DHCP
// option sets of the dialog and the network panel, the version report, dialog texts, service log
// buffers, the main window's baseline and texts, the UDP socket table, the main page's root element)
// take their place in this order as they come.
void initialiseProgramObjects() {
    static const bool exitRegistered = (atexit(releaseProgramObjects), true);
    (void)exitRegistered;
    emptyFolderTable();
    groups::clear();
    resetVersionPlugins();
    resetVersions();
    emptyPolicyLists();
    editingContext = editContext();
    networkPanelIgnoreList.clear();
    utilityIgnoreList.clear();
    udpAnnounceStream.closeQuiet();
    // The registry and the main window's view of it start empty too.
    clearTerminalRegistry();
    currentListSettings = listSettings();
    // This program's end has not come.
    platform::resetProgramEnd();
}

void releaseProgramObjects() {
    udpAnnounceStream.closeQuiet();
    utilityIgnoreList.clear();
    networkPanelIgnoreList.clear();
    editingContext = editContext();
    emptyPolicyLists();
    resetVersions();
    resetVersionPlugins();
    groups::clear();
    emptyFolderTable();
}
