// Starting, stopping and querying the boot services through each backend: child processes from the
// installation's command lines, systemd units through sd-bus against a stand-in of systemd's manager
// on a private bus, and the scripted states. What the services report is what really happened: the
// simulator's mailslot exists exactly while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

#include "bootServices.h"
#include "childProcess.h"
#include "clock.h"
#include "cueClock.h"
#include "mailslot.h"
#include "mainWindowHooks.h"
#include "platformRoot.h"
#include "programEnd.h"
#include "registry.h"
#include "serviceControl.h"
#include "silentBus.h"
#include "testsupport.h"
#include "toolProcess.h"
#include "waitUntil.h"

using fdktest::toolPath;
using fdktest::toolProcess;

namespace {

class ServiceControl : public fdktest::LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        root = dir.path() + "platform/";
        platform::setPlatformRoot(root);
        setenv("FDK_PLATFORM_ROOT", root.c_str(), 1); // for the services the test starts
    }
    void TearDown() override {
        unsetenv("FDK_PLATFORM_ROOT");
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        platform::setPlatformRoot("");
        LoggedTest::TearDown();
    }

    void setting(const std::string& key, const char* name, const std::string& value) {
        platform::regKey* k = platform::regCreateKey(platform::regRoot::localMachine, key.c_str());
        platform::regSetString(k, name, value.c_str());
        platform::regCloseKey(k);
    }
    void commandLine(const char* service, const std::string& line) {
        setting(std::string(platform::servicesKey) + "\\" + service, "CommandLine", line);
    }

    static std::string state(const char* service) {
        bool stopped = true, running = true;
        queryService(service, &stopped, &running);
        return stopped ? "stopped" : running ? "running" : "neither";
    }
    // Opens, starts or stops, closes; the result of startService or stopService.
    static bool control(const char* service, bool start) {
        platform::scHandle manager = platform::openServiceManager(platform::SC_MANAGER_CONNECT);
        platform::scHandle s = platform::openService(manager, service, platform::SERVICE_ALL_ACCESS);
        bool ok = s && (start ? startService(s) : stopService(s));
        platform::closeServiceHandle(s);
        platform::closeServiceHandle(manager);
        return ok;
    }
    // As control(), with the looks at the state in virtual time that stands still at the first wait between
    // them until `ended` holds, however long a loaded machine takes: a program that ends at once has
    // ended by the start's second look, and a service asked to stop by the stop's, as on an idle machine.
    static bool controlOnceEnded(const char* service, bool start, const std::function<bool()>& ended) {
        fdktest::cueClock clock(1, [&] { EXPECT_TRUE(fdktest::waitUntil(ended, fdktest::programStart)); });
        return control(service, start);
    }
    // Whether the process of a service started as a child process has ended (its record names it).
    static std::function<bool()> recordedProcessEnded(std::string service) {
        std::replace(service.begin(), service.end(), ' ', '_');
        std::string record = platform::runtimeFolder() + "services/" + service + ".pid";
        return [record] { return fdktest::processEnded(std::atoi(fdktest::readFile(record).c_str())); };
    }
    // Whether the systemd stand-in has seen the process of `unit` end: its next answer has the unit's
    // new state. (The process's end alone is not enough: the stand-in learns of it a moment later.)
    static std::function<bool()> unitEnded(toolProcess& manager, const std::string& unit) {
        return [&manager, line = "ended " + unit] {
            std::vector<std::string> said = manager.lines();
            return std::find(said.begin(), said.end(), line) != said.end();
        };
    }
    // The simulator's mailslot is there once it has started (running is not yet ready: allow it as long
    // as a program's start), and gone once it has ended.
    static bool simulatorRuns(const char* mailslot) {
        return fdktest::waitUntil([&] { return platform::mailslotWrite(mailslot, "x", 1); },
                                  fdktest::programStart);
    }
    static bool simulatorGone(const char* mailslot) {
        return fdktest::waitUntil([&] { return !platform::mailslotWrite(mailslot, "x", 1); },
                                  fdktest::programStart);
    }

    // Program log lines without their stamp.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const std::string& line : programLog())
            out.push_back(line.size() >= 22 ? line.substr(22) : line);
        return out;
    }

    std::string root;
};

TEST_F(ServiceControl, ChildProcessesFromTheInstallationsCommandLines) {
    setting("Software\\Norvex", "ServiceControl", "processes");
    commandLine("Norvex TFTP", "\"" + toolPath("fdk_boot_service") + "\" --service TFTP");
    commandLine("Norvex DHCP", "/bin/false");
    commandLine("Norvex HTTP", "/nonexistent/program");

    EXPECT_EQ(state("Norvex TFTP"), "stopped");
    ASSERT_TRUE(control("Norvex TFTP", true));
    EXPECT_EQ(state("Norvex TFTP"), "running");
    EXPECT_TRUE(simulatorRuns("NVFTPLogging"));
    EXPECT_FALSE(control("Norvex TFTP", true)) << "already running";
    ASSERT_TRUE(controlOnceEnded("Norvex TFTP", false, recordedProcessEnded("Norvex TFTP")));
    EXPECT_EQ(state("Norvex TFTP"), "stopped");
    EXPECT_TRUE(simulatorGone("NVFTPLogging"));

    // A program that ends at once never runs; one that is missing does not start.
    EXPECT_FALSE(controlOnceEnded("Norvex DHCP", true, recordedProcessEnded("Norvex DHCP")));
    EXPECT_EQ(state("Norvex DHCP"), "stopped");
    EXPECT_FALSE(control("Norvex HTTP", true));
    // Not installed: no command line.
    EXPECT_EQ(state("Norvex HTTPS"), "neither") << "both flags stay false";

    EXPECT_EQ(messages(), (std::vector<std::string>{"Start service failed. Error 114(0x00000072).",
                                                    "Failed to start service, dwCurrentState = 1.",
                                                    "Start service failed. Error 2(0x00000002)."}));
}

// A service started here that ends on its own (killed from outside, or it fails) is collected at once,
// not left a zombie until the next query; the program's end neither waits for a running service nor
// ends it.
TEST_F(ServiceControl, AChildProcessServiceIsCollectedWhenItEndsAndOutlivesTheProgram) {
    setting("Software\\Norvex", "ServiceControl", "processes");
    commandLine("Norvex TFTP", "\"" + toolPath("fdk_boot_service") + "\" --service TFTP");
    auto servicePid = [&] {
        return std::atoi(fdktest::readFile(platform::runtimeFolder() + "services/Norvex_TFTP.pid").c_str());
    };
    auto gone = [](int pid) { return !fdktest::fileExists("/proc/" + std::to_string(pid)); };

    ASSERT_TRUE(control("Norvex TFTP", true));
    ASSERT_TRUE(simulatorRuns("NVFTPLogging"));
    int pid = servicePid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(0, kill(pid, SIGKILL));
    EXPECT_TRUE(fdktest::waitUntil([&] { return gone(pid); })) << "no zombie is left";
    EXPECT_EQ(state("Norvex TFTP"), "stopped");

    ASSERT_TRUE(control("Norvex TFTP", true));
    ASSERT_TRUE(simulatorRuns("NVFTPLogging"));
    pid = servicePid();
    platform::endChildReapers();
    EXPECT_FALSE(gone(pid));
    EXPECT_EQ(state("Norvex TFTP"), "running");
    ASSERT_TRUE(controlOnceEnded("Norvex TFTP", false, recordedProcessEnded("Norvex TFTP")));
    EXPECT_TRUE(simulatorGone("NVFTPLogging"));
}

TEST_F(ServiceControl, SystemdUnitsOverSdBus) {
    toolProcess bus("/usr/bin/dbus-daemon",
                    {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + dir.path() + "bus",
                     "--print-address=1"});
    ASSERT_TRUE(bus.waitForLine("unix:", fdktest::programStart, true));
    std::string address = "unix:path=" + dir.path() + "bus";
    toolProcess manager("fdk_systemd_manager",
                        {"--address", address, "--unit",
                         "norvex-tftp.service=" + toolPath("fdk_boot_service") + " --service TFTP", "--unit",
                         "norvex-dhcp.service=/bin/false", "--unit", "slow-http.service=/bin/sleep 60",
                         "--stuck", "slow-http.service", "--unit", "silent-https.service=/bin/true", "--silent",
                         "silent-https.service"});
    ASSERT_TRUE(manager.waitForLine("ready"));
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    setting(std::string(platform::servicesKey) + "\\Norvex HTTP", "Unit", "slow-http.service");
    // The calls that are answered wait as long as a loaded machine takes; only the call that is never
    // answered below is given a short bound.
    fdktest::variableScope wait("FDK_TEST_SYSTEMD_CALL_WAIT_MS", "3600000");

    EXPECT_EQ(state("Norvex TFTP"), "stopped");
    ASSERT_TRUE(control("Norvex TFTP", true));
    EXPECT_EQ(state("Norvex TFTP"), "running");
    EXPECT_TRUE(simulatorRuns("NVFTPLogging"));
    ASSERT_TRUE(controlOnceEnded("Norvex TFTP", false, unitEnded(manager, "norvex-tftp.service")));
    EXPECT_EQ(state("Norvex TFTP"), "stopped");
    EXPECT_TRUE(simulatorGone("NVFTPLogging"));

    EXPECT_FALSE(controlOnceEnded("Norvex DHCP", true, unitEnded(manager, "norvex-dhcp.service")))
        << "the unit failed";
    EXPECT_EQ(state("Norvex DHCP"), "stopped");
    {
        platform::VirtualClockScope clock; // thirty polls of a unit that never leaves "activating"
        EXPECT_FALSE(control("Norvex HTTP", true));
        EXPECT_EQ(state("Norvex HTTP"), "neither");
    }
    EXPECT_EQ(state("Norvex HTTPS"), "neither") << "no such unit";
    EXPECT_EQ(messages(), (std::vector<std::string>{"Failed to start service, dwCurrentState = 1.",
                                                    "Failed to start service, dwCurrentState = 2."}));

    // A start whose answer never comes fails within the call's bound as any failed call does. Were the
    // bound or the end below not to cut the wait, the watchdog takes the bus away, so that the start
    // fails instead of holding the test.
    setting(std::string(platform::servicesKey) + "\\Norvex HTTPS", "Unit", "silent-https.service");
    fdktest::watchdog dog(fdktest::arrival, [&] { kill(bus.pid(), SIGKILL); });
    {
        platform::scHandle manager = platform::openServiceManager(platform::SC_MANAGER_CONNECT);
        platform::scHandle service = platform::openService(manager, "Norvex HTTPS", platform::SERVICE_ALL_ACCESS);
        EXPECT_NE(nullptr, service);
        wait.set("200");
        EXPECT_FALSE(startService(service));
        EXPECT_FALSE(dog.fired()) << "the call's bound did not cut it";
        wait.set("3600000");
        platform::closeServiceHandle(service);
        platform::closeServiceHandle(manager);
    }
    dog.finish();
    EXPECT_EQ(messages().back(), "Start service failed. Error 110(0x0000006e).");

    // The program's end comes while a start waits for an answer that never comes, the call's own bound
    // an hour: the call is dropped at once, and nothing blames the service.
    std::atomic<int> started{-1};
    std::thread starter([&] { started = control("Norvex HTTPS", true) ? 1 : 0; });
    // The manager's line may take as long as a program's start on a loaded machine; the end's cut is
    // timed from the end on.
    bool asked = manager.waitForLine("unanswered silent-https.service");
    fdktest::watchdog cut(fdktest::arrival, [&] { kill(bus.pid(), SIGKILL); });
    if (asked) platform::endProgram();
    starter.join();
    cut.finish();
    EXPECT_TRUE(asked) << "the start never asked the manager";
    EXPECT_FALSE(cut.fired()) << "the end did not cut the call";
    platform::resetProgramEnd();
    EXPECT_EQ(0, started.load());
    EXPECT_EQ(messages().size(), 3u) << "nothing logged for the start the end cut short";
    manager.stop();
    bus.stop();
}

// A system bus that takes the connection and then never answers, not even its authentication (a frozen
// bus daemon): the service page's look at its service's state fails within the call's bound, or at the
// program's end with the bound made an hour, and closing the connection waits for nothing. Nothing is
// logged either way: the page shows a service neither stopped nor running, as for any failed call.
TEST_F(ServiceControl, ABusThatNeverAnswersHoldsNeitherTheCallNorItsClose) {
    fdktest::silentBus silent(dir.path() + "silent-bus");
    ASSERT_FALSE(silent.address().empty());
    fdktest::variableScope bus("DBUS_SYSTEM_BUS_ADDRESS", silent.address());

    for (bool ending : {false, true}) {
        SCOPED_TRACE(ending ? "the end comes" : "the call's bound passes");
        fdktest::variableScope wait("FDK_TEST_SYSTEMD_CALL_WAIT_MS", ending ? "3600000" : "200");
        // Far within the bus's own time-outs (25 s for a call, 90 s for the authentication): were the
        // call or the close to wait for the bus, the watchdog hangs up on the client and the test fails.
        fdktest::watchdog dog(fdktest::arrival, [&] { silent.hangUp(); });
        std::atomic<bool> looked{false};
        bool stopped = true, running = true;
        std::thread page([&] {
            queryService("Norvex DHCP", &stopped, &running);
            looked = true;
        });
        EXPECT_TRUE(silent.clientWaits());
        if (ending) platform::endProgram();
        page.join();
        dog.finish();
        EXPECT_FALSE(dog.fired()) << "the call or its close waited for the bus";
        platform::resetProgramEnd();
        EXPECT_TRUE(looked.load());
        EXPECT_FALSE(stopped);
        EXPECT_FALSE(running);
    }
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(internalErrors().empty());
}

TEST_F(ServiceControl, ScriptedStatesAndPolling) {
    platform::scriptedServices fake;
    fake.administrator = true;
    fake.install("Norvex TFTP", platform::SERVICE_STOPPED, 29);
    fake.install("Norvex DHCP", platform::SERVICE_STOPPED, 30);
    fake.install("Norvex HTTP", platform::SERVICE_STOPPED, 0, true);
    platform::setServiceBackend(&fake);
    platform::VirtualClockScope clock;
    uint32_t before = platform::tickCount();
    EXPECT_TRUE(control("Norvex TFTP", true)) << "running at the 30th query";
    EXPECT_EQ(platform::tickCount() - before, 29u * 100u);
    EXPECT_FALSE(control("Norvex DHCP", true)) << "still pending after 30 queries";
    EXPECT_FALSE(control("Norvex HTTP", true));
    EXPECT_TRUE(control("Norvex TFTP", false));
    EXPECT_EQ(fake.openHandles, 0);
    platform::setServiceBackend(nullptr);
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0], "Failed to start service, dwCurrentState = 2.");
    EXPECT_EQ(messages()[1].substr(0, 27), "Start service failed. Error");
}

// Services just started are asked to connect their logs: each one reached gets the request once, however
// many attempts the others take; one whose queue stays full and one with no mailslot are tried at every
// attempt, none of which waits for room (a send's wait is an hour here), and given up after the ten.
TEST_F(ServiceControl, ServicesJustStartedAreAskedToConnectOnceEach) {
    fdktest::variableScope sendWait("FDK_TEST_MAILSLOT_SEND_WAIT_MS", "3600000");
    platform::mailslot* full = fdktest::fullMailslot("NVFTPLogging");
    platform::mailslot* listening = platform::mailslotCreate("NVHTTPLogging", 128);
    ASSERT_NE(nullptr, full);
    ASSERT_NE(nullptr, listening);
    const char* mailslots[] = {bootServices[0].mailslot, bootServices[1].mailslot, bootServices[2].mailslot};
    bool written[] = {true, true, false}; // not yet told
    {
        platform::VirtualClockScope clock;
        uint32_t started = platform::tickCount();
        EXPECT_TRUE(askServicesToConnect(mailslots, written, 3));
        EXPECT_EQ(platform::tickCount() - started, uint32_t(serviceConnectAttempts) * serviceConnectPauseMs);
    }
    EXPECT_FALSE(written[0]) << "a full queue";
    EXPECT_FALSE(written[1]) << "no mailslot";
    EXPECT_TRUE(written[2]);
    char request[8];
    EXPECT_EQ(1, platform::mailslotRead(listening, request, sizeof request, 0));
    EXPECT_EQ('8', request[0]);
    EXPECT_EQ(-1, platform::mailslotRead(listening, request, sizeof request, 0)) << "asked once";
    platform::mailslotClose(listening);
    platform::mailslotClose(full);
}

// The program's end or the caller's stop cuts the asking short, quietly: before any attempt, or between
// two (the TFTP service, never there, would have the attempts go on).
TEST_F(ServiceControl, TheEndOrAStopCutsTheAskingShort) {
    platform::mailslot* listening = platform::mailslotCreate("NVHTTPLogging", 128);
    ASSERT_NE(nullptr, listening);
    const char* mailslots[] = {bootServices[0].mailslot, bootServices[2].mailslot};
    const struct {
        const char* what;
        bool endFirst;
        uint32_t pausedMs;
        int requests; // that reach the HTTP service
    } rows[] = {
        {"the end came before", true, 0, 0},
        {"a stop once one was asked", false, serviceConnectPauseMs, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        platform::VirtualClockScope clock;
        uint32_t started = platform::tickCount();
        if (r.endFirst) platform::endProgram();
        bool written[2] = {};
        auto asked = [&] { return platform::mailslotPeek(listening, 0) > 0; };
        EXPECT_FALSE(askServicesToConnect(mailslots, written, 2, asked));
        platform::resetProgramEnd();
        EXPECT_EQ(r.pausedMs, platform::tickCount() - started);
        int got = 0;
        char request[8];
        while (platform::mailslotRead(listening, request, sizeof request, 0) == 1)
            ++got;
        EXPECT_EQ(r.requests, got);
    }
    platform::mailslotClose(listening);
}

// The service of the tools page on show.
TEST_F(ServiceControl, CurrentServiceName) {
    static int page = 0;
    windowHooks.utilityID = [] { return page; };
    const char* expected[] = {"ERROR", "Norvex TFTP", "Norvex HTTP", "Norvex HTTPS", "Norvex DHCP", "ERROR"};
    for (page = 2; page <= 7; ++page)
        EXPECT_STREQ(currentServiceName(), expected[page - 2]) << page;
    windowHooks = mainWindowHooks();
    EXPECT_EQ(internalErrors().size(), 2u);
}

} // namespace
