// The boot service pages: the buttons by the service's state, the log each page shows, start, stop and
// restart through the scripted services with the connect request on the service's mailslot and the
// failure line in its log, the wheel over the log and its scrollbar, and one page driving a boot service
// simulator started as a child process.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "clock.h"
#include "engineView.h"
#include "logStore.h"
#include "mailslot.h"
#include "programEnd.h"
#include "platformRoot.h"
#include "silentBus.h"
#include "toolProcess.h"
#include "toolsTest.h"

namespace {

using toolstest::toolsTest;
using toolstest::utf8;

class ServicePages : public toolsTest {
  protected:
    // The Listener wakes every service at its start, on a thread of its own that a loaded machine may run
    // late: its request is taken first, so that only what the test does afterwards sends another.
    static void takeListenersWake(platform::mailslot* service) {
        char wake = 0;
        ASSERT_EQ(1, platform::mailslotRead(service, &wake, 1, uint32_t(fdktest::arrival.count())))
            << "the Listener's wake at its start";
        EXPECT_EQ('8', wake);
    }
    std::string buttons() {
        std::string out;
        for (const char* css : {"button#service_start", "button#service_stop", "button#service_restart"}) {
            HELEMENT he = find(css);
            out += !he ? "-" : (elementState(he) & STATE_DISABLED) ? "0" : "1";
        }
        return out;
    }
    bool logHas(int selector, const std::string& text) {
        for (const std::string& line : serviceLog(selector))
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(ServicePages, ButtonsFollowTheServiceState) {
    const struct {
        uint32_t state;      // 0: not installed
        const char* buttons; // start, stop, restart: 1 enabled, 0 disabled
        bool passwordBlock;
    } cases[] = {
        {platform::SERVICE_STOPPED, "100", true},
        {platform::SERVICE_RUNNING, "011", true},
        {platform::SERVICE_PAUSED, "100", true},
        {platform::SERVICE_START_PENDING, "000", false},
        {0, "000", false},
    };
    startOn("httpsservice");
    for (const auto& c : cases) {
        services = platform::scriptedServices();
        services.administrator = true;
        if (c.state) services.install("Norvex HTTPS", c.state);
        open("httpservice");
        open("httpsservice");
        EXPECT_EQ(c.buttons, buttons()) << c.state;
        EXPECT_EQ(!c.passwordBlock, disabled("div#div_HTTPS")) << c.state;
        EXPECT_EQ(0, services.openHandles);
    }
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(ServicePages, EachPageShowsItsServicesLog) {
    startOn("tftpservice");
    const struct {
        const char* entry;
        int selector;
        const char* header;
    } pages[] = {{"tftpservice", 1, "Служба TFTP"},
                 {"dhcpservice", 2, "Служба DHCP"},
                 {"httpservice", 3, "Служба HTTP"},
                 {"httpsservice", 4, "Управление сервером по HTTPS"}};
    for (const auto& p : pages) {
        open(p.entry);
        EXPECT_EQ(p.selector, logSelector) << p.entry;
        EXPECT_EQ(p.header, textOf("div.utility_header"));
        EXPECT_NE(nullptr, find("widget#service_log[type='logview']"));
        // Only the HTTPS page carries the administrator password.
        EXPECT_EQ(p.selector == 4, find("div#div_HTTPS") != nullptr) << p.entry;
    }
    // The page's clear button empties the log it shows.
    open("dhcpservice");
    logging_appendToLog(serviceLogs[1], "a DHCP line");
    logging_appendToLog(serviceLogs[0], "a TFTP line");
    EXPECT_TRUE(click("button#service_logClear"));
    EXPECT_EQ(std::vector<std::string>{}, serviceLog(2));
    EXPECT_EQ(std::vector<std::string>{"a TFTP line"}, serviceLog(1));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(ServicePages, TheWheelOverTheLogOrItsScrollbarPagesIt) {
    startOn("httpservice");
    logBuffer& log = serviceLogs[2];
    for (int i = 0; i < 100; ++i)
        logging_appendToLog(log, ("line " + std::to_string(i)).c_str());
    // The page gives the log its box: ten lines of 16 pixels.
    engine::setElementBox(find("widget#service_log"), {0, 0, 640, 160});
    drain();
    ASSERT_EQ(10, logview_visible);
    log.bottom = 99;
    // Up a page, then down again, over the log and over its scrollbar alike: the main window takes
    // the wheel only after the log had it.
    for (const char* over : {"widget#service_log", "widget#log_scrollbar"}) {
        ASSERT_TRUE(engine::wheel(find(over), 1));
        EXPECT_EQ(89, log.bottom) << over;
        ASSERT_TRUE(engine::wheel(find(over), -1));
        EXPECT_EQ(99, log.bottom) << over;
    }
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(ServicePages, StartAsksTheServiceToConnectItsLog) {
    services.install("Norvex TFTP", platform::SERVICE_STOPPED, 3);
    platform::mailslot* slot = platform::mailslotCreate("NVFTPLogging", 128);
    ASSERT_NE(nullptr, slot);
    startOn("tftpservice");
    takeListenersWake(slot);
    EXPECT_EQ("100", buttons());
    EXPECT_TRUE(click("button#service_start"));
    EXPECT_EQ(platform::SERVICE_RUNNING, services.stateOf("Norvex TFTP"));
    EXPECT_EQ("011", buttons());
    char byte = 0;
    EXPECT_EQ(1, platform::mailslotRead(slot, &byte, 1, uint32_t(fdktest::arrival.count())));
    EXPECT_EQ('8', byte);
    platform::mailslotClose(slot);

    EXPECT_TRUE(click("button#service_stop"));
    EXPECT_EQ(platform::SERVICE_STOPPED, services.stateOf("Norvex TFTP"));
    EXPECT_EQ("100", buttons());
    EXPECT_EQ(0, services.openHandles);
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(ServicePages, AFailedStartIsToldInTheServicesLog) {
    services.install("Norvex DHCP", platform::SERVICE_STOPPED, 0, true);
    startOn("dhcpservice");
    EXPECT_TRUE(click("button#service_start"));
    EXPECT_EQ("100", buttons()) << "no button changes";
    EXPECT_TRUE(pumpUntil([&] { return logHas(2, "Не удалось запустить службу."); }));
    EXPECT_EQ(std::vector<std::string>{}, serviceLog(1));
    int failures = 0;
    for (const std::string& line : programLog())
        failures += line.find("Start service failed. Error 5(0x00000005).") != std::string::npos;
    EXPECT_GE(failures, 1);
    EXPECT_EQ(0, closeAndRun());
}

// A service that started but takes no connect request, whether it has no mailslot or one whose queue is
// full and never read: ten attempts 300 ms apart, then its log says so. An attempt does not wait for room
// in the queue (a send's wait is made an hour long here: one such wait would outlast the test).
TEST_F(ServicePages, AServiceThatNeverAnswersItsMailslot) {
    fdktest::variableScope sendWait("FDK_TEST_MAILSLOT_SEND_WAIT_MS", "3600000");
    services.install("Norvex HTTP", platform::SERVICE_STOPPED);
    services.install("Norvex TFTP", platform::SERVICE_STOPPED);
    startOn("httpservice");
    platform::mailslot* full = fdktest::fullMailslot("NVFTPLogging");
    ASSERT_NE(nullptr, full);
    struct row {
        const char* what;
        const char* page;
        int selector;
    } rows[] = {{"no mailslot", "httpservice", 3}, {"a full queue", "tftpservice", 1}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        open(r.page);
        platform::VirtualClockScope clock;
        uint32_t started = platform::tickCount();
        EXPECT_TRUE(click("button#service_start"));
        EXPECT_EQ("011", buttons());
        EXPECT_TRUE(pumpUntil([&] { return logHas(r.selector, "Не удалось запустить службу."); }));
        EXPECT_GE(platform::tickCount() - started, 3000u);
    }
    platform::mailslotClose(full);
    EXPECT_EQ(0, closeAndRun());
}

// The program ends while a connect thread pauses before its first attempt: the end does not wait for
// the attempts. Time stands still here (a long grace), so only an end that cuts the pause short ends at
// all, and the service gets no request (a pause that let time run would make the attempt at once); after
// the test's patience a watchdog lets time move again, and the test fails.
TEST_F(ServicePages, TheEndCutsTheConnectAttemptsShort) {
    services.install("Norvex TFTP", platform::SERVICE_STOPPED);
    platform::mailslot* service = platform::mailslotCreate("NVFTPLogging", 128);
    ASSERT_NE(nullptr, service);
    startOn("tftpservice");
    takeListenersWake(service);
    platform::VirtualClockScope clock;
    clock->setWaitGrace(std::chrono::hours(1));
    EXPECT_TRUE(click("button#service_start"));
    EXPECT_EQ("011", buttons());
    std::atomic<bool> ended{false}, rescued{false};
    std::thread watchdog([&] {
        if (fdktest::waitUntil([&] { return ended.load(); })) return;
        rescued = true;
        clock->setWaitGrace(std::chrono::milliseconds(20));
    });
    EXPECT_EQ(0, closeAndRun());
    ended = true;
    watchdog.join();
    EXPECT_FALSE(rescued) << "the end waited for the connect attempts";
    platform::resetProgramEnd(); // so that the read below looks rather than gives up
    char request[8];
    EXPECT_EQ(-1, platform::mailslotRead(service, request, sizeof request, 0));
    EXPECT_EQ(ETIMEDOUT, errno) << "no attempt was made";
    platform::mailslotClose(service);
}

// The program's end comes while a start waits for its service to run (time stands still here, so only the
// end ends that wait): the start gives up at once, and neither the service's log nor the program log
// blames the service for the console's own end.
TEST_F(ServicePages, AStartTheEndCutsShortIsNoFailure) {
    services.install("Norvex TFTP", platform::SERVICE_STOPPED, 40);
    startOn("tftpservice");
    auto queries = [&] { return std::count(services.calls.begin(), services.calls.end(), "query"); };
    auto queriedBefore = queries();
    std::vector<std::string> logBefore = programLog();
    {
        platform::VirtualClockScope clock;
        clock->setWaitGrace(std::chrono::hours(1));
        platform::endProgram();
        EXPECT_TRUE(click("button#service_start"));
    }
    EXPECT_EQ(1, queries() - queriedBefore) << "no query after the end";
    EXPECT_EQ(std::vector<std::string>{}, serviceLog(1));
    EXPECT_EQ(logBefore, programLog()) << "nothing logged for the start";
    EXPECT_EQ(0, closeAndRun());
}

// The DHCP service's page on systemd whose bus takes the connection and never answers (a frozen bus
// daemon): the page opens once the call's bound has passed, its service neither stopped nor running, as
// for any failed call, and nothing reported; with the bound made an hour, the program's end coming
// meanwhile opens it at once. The bus's close waits for nothing either way. Were the call or the close
// to wait for the bus, the watchdog hangs up on it and the test fails.
TEST_F(ServicePages, TheDhcpPageOnABusThatNeverAnswers) {
    fdktest::silentBus silent(dir.path() + "silent-bus");
    ASSERT_FALSE(silent.address().empty());
    fdktest::variableScope bus("DBUS_SYSTEM_BUS_ADDRESS", silent.address());
    platform::setServiceBackend(nullptr); // the installation's: systemd
    startOn("ignorelist");
    for (bool ending : {false, true}) {
        SCOPED_TRACE(ending ? "the end comes" : "the call's bound passes");
        fdktest::variableScope wait("FDK_TEST_SYSTEMD_CALL_WAIT_MS", ending ? "3600000" : "200");
        fdktest::watchdog dog(fdktest::arrival, [&] { silent.hangUp(); });
        std::thread end([&] {
            if (silent.clientWaits() && ending) platform::endProgram();
        });
        open("dhcpservice");
        end.join();
        dog.finish();
        EXPECT_FALSE(dog.fired()) << "the page waited for the bus";
        EXPECT_EQ("000", buttons());
        open("ignorelist");
    }
    EXPECT_EQ(std::vector<std::string>{}, utilityErrors());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(ServicePages, ARestartWhoseStopFailsDoesNotStart) {
    services.install("Norvex TFTP", platform::SERVICE_RUNNING, 40);
    startOn("tftpservice");
    services.calls.clear();
    {
        platform::VirtualClockScope clock;
        EXPECT_TRUE(click("button#service_restart"));
    }
    std::vector<std::string> calls = services.calls;
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "stop"));
    EXPECT_EQ(0, std::count(calls.begin(), calls.end(), "start"));
    EXPECT_EQ(30, std::count(calls.begin(), calls.end(), "query"));
    EXPECT_EQ("011", buttons()) << "a restart changes no button";
    EXPECT_EQ(0, services.openHandles);
    EXPECT_EQ(0, closeAndRun());
}

// The page against the installation's real services: a boot service simulator started from its command
// line as a child process, asked to connect, its line in the page's log; then stopped and restarted.
TEST_F(ServicePages, StartStopAndRestartABootServiceProcess) {
    platform::setServiceBackend(nullptr);
    std::string root = platform::platformRoot();
    setenv("FDK_PLATFORM_ROOT", root.c_str(), 1);
    machineValue("ServiceControl", "processes");
    platform::regKey* key =
        platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex\\Services\\Norvex TFTP");
    std::string line =
        "\"" + fdktest::toolPath("fdk_boot_service") + "\" --service TFTP --line \"served {n}\"";
    platform::regSetString(key, "CommandLine", line.c_str());
    platform::regCloseKey(key);
    auto runs = [] { return platform::mailslotWrite("NVFTPLogging", "x", 1); };

    startOn("tftpservice");
    EXPECT_EQ("100", buttons());
    EXPECT_TRUE(click("button#service_start"));
    EXPECT_EQ("011", buttons());
    EXPECT_TRUE(runs());
    EXPECT_TRUE(pumpUntil([&] { return logHas(1, "served 0"); })) << "the service connected its log";

    EXPECT_TRUE(click("button#service_stop"));
    EXPECT_EQ("100", buttons());
    EXPECT_TRUE(pumpUntil([&] { return !runs(); }));

    EXPECT_TRUE(click("button#service_start"));
    EXPECT_TRUE(pumpUntil(runs));
    auto served = [&] {
        int n = 0;
        for (const std::string& l : serviceLog(1))
            n += l.find("served 0") != std::string::npos;
        return n;
    };
    EXPECT_TRUE(pumpUntil([&] { return served() == 2; }));
    EXPECT_TRUE(click("button#service_restart"));
    EXPECT_EQ("011", buttons());
    EXPECT_TRUE(pumpUntil([&] { return served() == 3; })) << "a new process connected";
    EXPECT_TRUE(click("button#service_stop"));
    EXPECT_TRUE(pumpUntil([&] { return !runs(); }));
    unsetenv("FDK_PLATFORM_ROOT");
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
