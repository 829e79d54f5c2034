// Start-up and shutdown of the console on an installation of the test's own: the main window, its
// placement, the page it shows, the exit codes and what closing the window stores.
#include <gtest/gtest.h>

#include "consoleTest.h"
#include "localName.h"
#include "modalFrame.h"
#include "monitor.h"
#include "platformRoot.h"
#include "programObjects.h"

namespace {

using consoletest::consoleTest;

class Startup : public consoleTest {};

TEST_F(Startup, ShowsTheTerminalsListWithTheFirstTerminalSelected) {
    addTerminal("00:1A:2B:3C:4D:02", {{"ip", "10.0.0.2"}, {"host", "office-2"}});
    addTerminal("00:1A:2B:3C:4D:01", {{"ip", "10.0.0.1"}, {"host", "office-1"}});
    start();
    HWND main = mainWindowHandle;
    EXPECT_EQ(u"Norvex Center", platform::windowText(main));
    EXPECT_EQ(u"FleetdeskMain", platform::windowClassName(main));
    EXPECT_TRUE(platform::isWindowVisible(main));
    // The pseudo-terminals of the boot media come after the real terminals.
    EXPECT_EQ("00:1A:2B:3C:4D:01 00:1A:2B:3C:4D:02 BB:BB:BB:BB:BB:BB CD:CD:CD:CD:CD:CD 5D:5D:5D:5D:5D:5D",
              listed());
    EXPECT_EQ("00:1A:2B:3C:4D:01", currentMac());
    EXPECT_EQ("00:1A:2B:3C:4D:01", attr(find("div#main_tabs"), "tlgID"));
    EXPECT_TRUE(elementState(entry("00:1A:2B:3C:4D:01")) & STATE_CURRENT);
    // Only the current terminal's links are enabled.
    EXPECT_FALSE(elementState(find("option[tlgID='00:1A:2B:3C:4D:01'] a")) & STATE_DISABLED);
    EXPECT_TRUE(elementState(find("option[tlgID='00:1A:2B:3C:4D:02'] a")) & STATE_DISABLED);
    // The columns menu, the head's edit menus and the tooltips are in place.
    EXPECT_NE(nullptr, find("menu.checkmenu button#showMAC"));
    EXPECT_NE(nullptr, find("head > menu > menu#input-edit"));
    EXPECT_NE(nullptr, find("popup#terminals-details"));
    // Every resource the page asked for was found: no "File not found".
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    EXPECT_EQ(0, closeAndRun());
    EXPECT_EQ(nullptr, mainWindowHandle.load());
}

TEST_F(Startup, PlacementAtFirstStartAndFromStoredValues) {
    platform::setMonitors({{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}});
    struct {
        std::initializer_list<std::pair<const char*, uint32_t>> stored;
        platform::rect expected;
    } cases[] = {
        // Nothing stored: 1200 x 950 at the nearest monitor's corner (the default x lies far left).
        {{}, {0, 0, 1200, 950}},
        // Closed while minimised: far off-screen, too small.
        {{{"posX", uint32_t(-32000)}, {"posY", uint32_t(-32000)}, {"width", 160}, {"height", 28}},
         {0, 0, 1200, 950}},
        // The centre lies on the second monitor: kept, though part of it is off-screen.
        {{{"posX", 3000}, {"posY", 100}, {"width", 1300}, {"height", 1000}}, {3000, 100, 4300, 1100}},
        // The centre lies right of every monitor: the nearest monitor's corner, size kept.
        {{{"posX", 5000}, {"posY", 10}, {"width", 1400}, {"height", 960}}, {1920, 0, 3320, 960}},
    };
    for (auto& c : cases) {
        platform::regDeleteKey(platform::regRoot::currentUser, "Software\\Norvex\\Fleetdesk");
        for (auto& [name, value] : c.stored)
            storeUserDword(name, value);
        start();
        platform::rect r;
        platform::getWindowRect(mainWindowHandle, r);
        EXPECT_EQ(c.expected, r) << r.left << "," << r.top << " " << r.right << "," << r.bottom;
        EXPECT_EQ(0, closeAndRun());
        endProgram();
        initialiseProgramObjects();
        installFolders.loaded = false;
        installFolders.load();
        platform::resetWindowing();
        resetMainWindowState();
    }
    platform::setMonitors({});
}

TEST_F(Startup, ClosingStoresThePlacementUnlessTheUserCancels) {
    addTerminal("00:1A:2B:3C:4D:01");
    start();
    platform::moveWindow(mainWindowHandle, 10, 20, 1300, 1000);
    mainState.terminalsWidth = 333;
    // Unsaved changes and Cancel: the window stays and nothing is stored.
    mainState.configModified = 1;
    desk.queueAnswer(platform::IDCANCEL);
    platform::userCloseWindow(mainWindowHandle);
    drain();
    ASSERT_NE(nullptr, mainWindowHandle.load());
    EXPECT_EQ(0xDEADu, userDword("posX"));
    mainState.configModified = 0;
    EXPECT_EQ(0, closeAndRun());
    EXPECT_EQ(10u, userDword("posX"));
    EXPECT_EQ(20u, userDword("posY"));
    EXPECT_EQ(1300u, userDword("width"));
    EXPECT_EQ(1000u, userDword("height"));
    EXPECT_EQ(333u, userDword("terminalswidth"));
}

TEST_F(Startup, ExitCodesOfTheFailures) {
    // No installation: the box and exit code 1.
    platform::regDeleteKey(platform::regRoot::localMachine, "Software\\Norvex");
    installFolders.loaded = false;
    EXPECT_EQ(1, WinMain(platform::SW_SHOWNORMAL));
    EXPECT_EQ(std::vector<std::string>{"Критическая ошибка: Norvex установлена некорректно."}, boxTexts());
    EXPECT_EQ(nullptr, desk.boxes()[0].owner);
}

TEST_F(Startup, WindowFailuresEndWithTheirCodes) {
    // The log window's class comes first.
    platform::failClassRegistrations(1);
    EXPECT_EQ(2, WinMain(platform::SW_SHOWNORMAL));
    // The main window's class taken already.
    platform::resetWindowing();
    platform::registerClass(platform::windowClass{u"FleetdeskMain", 0, platform::defWindowProc, 0, 0});
    EXPECT_EQ(2, WinMain(platform::SW_SHOWNORMAL));
    platform::resetWindowing();
    platform::failWindowCreations(1);
    EXPECT_EQ(3, WinMain(platform::SW_SHOWNORMAL));
    EXPECT_EQ((std::vector<std::string>{"Критическая ошибка: LoggingRegisterClass failed.",
                                        "Критическая ошибка: MyRegisterClass failed.",
                                        "Критическая ошибка: InitInstance failed."}),
              boxTexts());
    // The instance mailslot was given back each time: a fourth start owns it.
    endProgram();
    platform::resetWindowing();
    start();
    EXPECT_EQ(0, closeAndRun());
}

// The longest name the console makes, a DHCP lease query's reply mailslot with the largest number the
// query draws, leaves a platform root of 73 characters (its final '/' not counted) room beside its
// run/mailslot/ folder; one character more is told, naming that name.
TEST(StartingNames, FitTheLongestInstallationFolderAndNoLonger) {
    const struct {
        size_t length;
        bool finalSlash;
        size_t excess;
    } rows[] = {{73, false, 0}, {73, true, 0}, {74, false, 1}, {74, true, 1}};
    for (const auto& row : rows) {
        std::string root = "/" + std::string(row.length - 1, 'r');
        SCOPED_TRACE(root + (row.finalSlash ? "/" : ""));
        platform::platformRootScope scope(root + (row.finalSlash ? "/" : ""));
        size_t excess = 99;
        std::string problem = startingNamesProblem(excess);
        EXPECT_EQ(row.excess, excess);
        if (row.excess == 0) {
            EXPECT_EQ("", problem);
            continue;
        }
        EXPECT_EQ("The console cannot run in this installation: the installation folder \"" + root +
                      "/\" (FDK_PLATFORM_ROOT) is 1 byte too long for \"\\\\.\\mailslot\\NVDHCPReceiver_32767\": "
                      "the path of a local socket may have at most " + std::to_string(platform::maxLocalSocketPath) + " bytes",
                  problem);
    }
}

TEST_F(Startup, BootModeFromTheInstallation) {
    struct {
        int kind; // 0 missing, 1 DWORD, 2 text
        uint32_t value;
        int expected;
    } cases[] = {{0, 0, 1}, {1, 1, 2}, {1, 2, 1}, {2, 1, 1}};
    for (auto& c : cases) {
        platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
        platform::regDeleteValue(key, "httpboot");
        if (c.kind == 1) platform::regSetDwordValue(key, "httpboot", c.value);
        if (c.kind == 2) platform::regSetString(key, "httpboot", "1");
        platform::regCloseKey(key);
        EXPECT_EQ(c.expected, readBootMode());
    }
}

} // namespace
