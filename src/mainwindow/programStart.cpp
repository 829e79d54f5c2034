#include "programStart.h"
#include "logView.h"
#include "logWindow.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "announceListener.h"
#include "bindIPsList.h"
#include "childProcess.h"
#include "desktop.h"
#include "dexlinkSessions.h"
#include "dhcpLeaseQuery.h"
#include "dhcpOptionFiles.h"
#include "installPaths.h"
#include "installedVersions.h"
#include "instanceMailslot.h"
#include "ipRanges.h"
#include "loadEverything.h"
#include "logPipe.h"
#include "mailslot.h"
#include "mainPage.h"
#include "mainWindow.h"
#include "mainWindowHooks.h"
#include "mainWindowState.h"
#include "modalFrame.h"
#include "nameTooLong.h"
#include "namedPipe.h"
#include "netInterfaces.h"
#include "networkPanel.h"
#include "pageHooks.h"
#include "platformRoot.h"
#include "programEnd.h"
#include "programLog.h"
#include "registry.h"
#include "routers.h"
#include "servicePages.h"
#include "socketSet.h"
#include "systemHandles.h"
#include "takeOverRequest.h"
#include "templatesPanel.h"
#include "terminalActions.h"
#include "terminalLogStream.h"
#include "terminalRegistry.h"
#include "terminalSelection.h"
#include "terminalsList.h"
#include "versionPlugins.h"
#include "window.h"

namespace {
constexpr const char* fdkModule = "ui";
} // namespace

namespace {

int criticalError(const char16_t* text, int code) {
    platform::messageBox(nullptr, text, u"Критическая ошибка", platform::MB_OK);
    return code;
}

// A DWORD value as stored, or false.
bool readDword(platform::regKey* key, const char* name, uint32_t& out) {
    uint32_t type = 0, size = 4;
    uint8_t bytes[4];
    if (platform::regQueryValue(key, name, &type, bytes, &size) != platform::regResult::ok || size != 4 ||
        type != platform::REG_DWORD)
        return false;
    std::memcpy(&out, bytes, 4);
    return true;
}

} // namespace

// The names this copy makes as it starts, as it asks a running copy to give way, and as it asks the DHCP
// service for its leases while it runs must fit a local socket's path: an installation folder too long
// for any of them is told at once, with the folder and the limit, instead of a bare error once the
// console has half started (or an error on every lease query).
std::string startingNamesProblem(size_t& excess) {
    std::string replyName = replyMailslotPrefix + std::string(size_t(replyIdLength), '0');
    std::string leaseReplyName = longestDhcpReplyName();
    const std::pair<const char*, size_t> names[] = {
        {logPipeName, platform::pipeNameExcess(logPipeName)}, // named first where two are as long
        {instanceMailslotName, platform::mailslotNameExcess(instanceMailslotName)},
        {replyName.c_str(), platform::mailslotNameExcess(replyName.c_str())},
        {leaseReplyName.c_str(), platform::mailslotNameExcess(leaseReplyName.c_str())},
    };
    auto longest = std::max_element(std::begin(names), std::end(names),
                                    [](const auto& a, const auto& b) { return a.second < b.second; });
    excess = longest->second;
    if (excess == 0) return {};
    return "The console cannot run in this installation: " + nameTooLongReason(longest->first, excess);
}

namespace {

bool startingNamesFit() {
    size_t excess = 0;
    std::string problem = startingNamesProblem(excess);
    if (problem.empty()) return true;
    reportError("ERROR", fdkModule, __LINE__, "%s.", problem.c_str());
    platform::messageBox(nullptr, cannotStartText(excess).c_str(), u"Ошибка", platform::MB_OK);
    return false;
}

int32_t atLeast(int32_t value, int32_t minimum) {
    return value < minimum ? minimum : value;
}

// Steps after the instance mailslot: -1 when the main window runs, else the exit code.
int startConsole(int showCommand) {
    mainPlacement placement;
    if (!readMainPlacement(placement)) return 0;
    currentListSettings.load();

    loadVersions();
    loadVersionPlugins();
    mainState.bootMode = readBootMode();
    delete serverDhcpOptions;
    serverDhcpOptions = new dhcpOptionSet;
    loadDhcpOptions(*serverDhcpOptions, installFolders.folder(folderDhcp).text);
    loadAllStoredState();

    if (!logging_registerClass()) return criticalError(u"LoggingRegisterClass failed.", 2);
    if (!registerMainWindowClass()) return criticalError(u"MyRegisterClass failed.", 2);
    if (!createMainWindow(showCommand, placement.x, placement.y, placement.height, placement.width))
        return criticalError(u"InitInstance failed.", 3);
    return -1;
}

} // namespace

void resetInterfaceSockets() {
    interfaceSockets.clear();
    localIpList addresses;
    listLocalIps(addresses);
    for (uint32_t i = 0; i < addresses.count; ++i)
        interfaceSockets.appendUnbound(addresses.items[i]);
}

bool readMainPlacement(mainPlacement& out) {
    out = {platform::CW_USEDEFAULT, 0, platform::CW_USEDEFAULT, 0};
    platform::regKey* key = platform::regOpenKey(platform::regRoot::currentUser, userSettingsKey);
    if (key) {
        uint32_t value;
        if (readDword(key, "posX", value)) out.x = int32_t(value);
        if (readDword(key, "posY", value)) out.y = int32_t(value);
        if (readDword(key, "width", value)) out.width = int32_t(value);
        if (readDword(key, "height", value)) out.height = int32_t(value);
        if (readDword(key, "terminalswidth", value)) mainState.terminalsWidth = int32_t(value);
        if (!platform::regCloseKey(key)) {
            FDK_INTERNAL_ERROR();
            return false;
        }
    }
    out.width = atLeast(out.width, 1200);
    out.height = atLeast(out.height, 950);
    keepOnMonitor(out.x, out.y, out.width, out.height);
    return true;
}

int readBootMode() {
    platform::regKey* key = platform::regOpenKey(platform::regRoot::localMachine, "Software\\Norvex");
    if (!key) return bootModeTftp;
    uint32_t value = 0;
    bool http = readDword(key, "httpboot", value) && value == 1;
    platform::regCloseKey(key);
    return http ? bootModeHttp : bootModeTftp;
}

void installMainWindowHooks() {
    windowHooks.terminalsList_addTerminal = terminalsList_addTerminal;
    windowHooks.terminalsList_updateTerminal = terminalsList_updateTerminal;
    windowHooks.inTerminalsMode = [] { return mainState.uiMode == uiModeTerminals; };
    windowHooks.fillTerminalDHCPPanel = fillTerminalDHCPPanel;
    windowHooks.fillVersionSelect = fillVersionSelect;
    windowHooks.refreshTerminalByMAC = refreshTerminalByMAC;
    windowHooks.askSaveTerminalChanges = askSaveTerminalChanges;
    windowHooks.refreshTerminalRow = refreshTerminalRow;
    windowHooks.refreshTerminalPanels = refreshTerminalPanels;
    windowHooks.utilityID = [] { return mainState.uiMode == uiModeTools ? mainState.utilityID : 0; };
    pageHooks.buildMainPageBody = buildMainPageBody;
    pageHooks.renderUtilityPage = renderUtilityPage;
    pageHooks.openUtilityFromButton = openUtilityFromButton;
    pageHooks.showTerminalInList = showTerminalInList;
    pageHooks.startDexlinkSession = startDexlinkSession;
    // Nothing else of the program need pull the address pools in, so the check is installed here.
    setIpSubnetCheck(ipInServedSubnet);
}

int startProgram(int showCommand) {
    installMainWindowHooks();
    if (!installFolders.load()) return criticalError(u"Norvex установлена некорректно.", 1);
    if (!startingNamesFit()) return 1;
    // Sockets need no start-up here.
    findInterfaces();
    forgetRouters();
    bindAddresses.load();
    resetInterfaceSockets();

    platform::mailslot* slot = nullptr;
    if (createMailslot(slot, instanceMailslotName))
        instanceMailslot = slot;
    else if (!instance_askTakeOver())
        return 0;
    if (!instance_startListener()) return 1;
    int code = startConsole(showCommand);
    if (code >= 0) endProgramThreads();
    return code;
}

namespace {

// What a copy started after this one takes as it starts (the log pipe's name, the announcements' port):
// freed before the instance mailslot is let go, which tells such a copy that it may start.
void releaseStartingNames() {
    stopListenerThread();
    stopAnnounceListener();
}

} // namespace

void endProgramThreads() {
    // Every wait of the threads ended here gives up from now on (an end by the window has not set it).
    platform::endProgram();
    releaseStartingNames();
    instance_closeMailslot();
    endDexlinkReaders();
    platform::endChildReapers();
    stopLogThreads();
    // A log that ended after the main window had gone could not have its record freed there.
    for (uint32_t i = 0; i < terminalRegistry.all.count; ++i) {
        terminal* t = terminalRegistry.all.items[i];
        delete t->logConnection;
        t->logConnection = nullptr;
    }
    endServiceConnectThreads();
}

int runProgram() {
    int exitCode = platform::runMessageLoop();
    platform::endProgram();
    // A copy given the installation starts once this one has let go of the instance mailslot (the pipe
    // handed over with the word closes; without one, the name is freed): it finds what it takes free by
    // then, and the viewers' close, the slow rest, runs meanwhile.
    releaseStartingNames();
    instance_closeMailslot();
    closeDexlinkViewers();
    endProgramThreads();
    // The media staged meanwhile have gone with their scopes: an empty temporary folder goes too.
    platform::removeUserTempFolderIfEmpty();
    return instance_gaveWay() ? takenOverExitCode : exitCode;
}

int WinMain(int showCommand) {
    int code = startProgram(showCommand);
    return code >= 0 ? code : runProgram();
}
