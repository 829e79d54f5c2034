// The console ended by a hang-up, Ctrl+C or TERM, run as the program `fdk` itself in a network namespace
// of its own (as twoConsoles_test.cpp runs it): it ends the way closing its main window ends it. The
// remote-control viewer's window is asked to close, and nothing the run made of its own stays behind:
// the log pipe's and the instance mailslot's sockets with their lock files, its desktop files, and the
// temporary folder once nothing is in it. It still ends by the signal, for whoever started it. No reader
// that takes nothing holds its end, and only the threads that wait for the end signals take them.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "mailslot.h"
#include "pipedProcess.h"
#include "toolProcess.h"

namespace {

using consoletest::consoleProcess;
using consoletest::pipedProcess;

using EndSignals = consoletest::consoleProcessTest;

TEST_F(EndSignals, ARunEndedByASignalEndsAsClosingItsWindowDoes) {
    std::string scripts = dir.path() + "viewer/";
    std::filesystem::create_directories(scripts);
    // The viewer opens its window and then waits for its input to end or its window to be closed.
    fdktest::writeFile(scripts + "default.script", "window\n");
    const std::vector<std::string> own = {"run/pipe/norvex_configurator", "run/pipe/norvex_configurator.lock",
                                          "run/mailslot/fdkinstance", "run/mailslot/fdkinstance.lock"};
    auto present = [&](const std::string& name) { return std::filesystem::exists(root() + name); };
    int runs = 0;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        std::string address = "10.0.0." + std::to_string(++runs);
        std::string transcript = scripts + address + ".1.transcript";
        auto viewerSaid = [&](const std::string& line) {
            return fdktest::waitUntil(
                [&] { return fdktest::readFile(transcript).find("\n" + line + "\n") != std::string::npos; });
        };
        // A viewer's window on the desktop, its input held open as the console holds a session's.
        pipedProcess viewer({fdktest::toolPath("fdk_viewer_sim"), "-w", "1", address},
                            {"FDK_PLATFORM_ROOT=" + root(), "FDK_VIEWER_SCRIPT=" + scripts,
                             "ASAN_OPTIONS=detect_leaks=0", "PATH=/usr/bin:/bin"});
        ASSERT_TRUE(viewerSaid("window"));
        // What a CD image's staging leaves while the console runs: the temporary folder, empty.
        std::filesystem::create_directories(root() + "tmp");

        consoleProcess console(root());
        pid_t pid = console.pid;
        ASSERT_TRUE(fdktest::waitUntil([&] { return platform::findWindow(u"FleetdeskMain", nullptr); }));
        ASSERT_TRUE(fdktest::waitUntil([&] { return std::all_of(own.begin(), own.end(), present); }))
            << "the run serves its pipe and mailslot";

        ASSERT_EQ(0, kill(pid, signal));
        EXPECT_EQ(128 + signal, console.exitCode());
        EXPECT_TRUE(viewerSaid("closed")) << fdktest::readFile(transcript);
        EXPECT_EQ(0, viewer.exitCode());
        for (const std::string& name : own)
            EXPECT_FALSE(present(name)) << name;
        for (const char* kind : {".windows", ".sock"})
            EXPECT_FALSE(present("run/desktop/" + std::to_string(pid) + kind)) << kind;
        EXPECT_FALSE(present("tmp"));
    }
}

// Whatever the console waits for when the end comes, the end cuts it short: here every boot service runs
// but takes nothing from its full mailslot (the wake at start waits for room, made to wait an hour), and
// the run-time folder has gone meanwhile (as a cleaner of /tmp may take it), so that no message sent to a
// name can wake the console's own readers. The end still comes, long before any of those waits would.
TEST_F(EndSignals, NothingTheConsoleWaitsForHoldsTheEnd) {
    for (bool folderGone : {false, true}) {
        SCOPED_TRACE(folderGone ? "the run-time folder has gone" : "the run-time folder is there");
        std::vector<platform::mailslot*> services;
        for (const char* name : {"NVFTPLogging", "NVDHCPLogging", "NVHTTPLogging", "NVS_Logging"}) {
            services.push_back(fdktest::fullMailslot(name));
            ASSERT_NE(nullptr, services.back()) << name;
        }
        consoleProcess console(root(), {}, {"FDK_TEST_MAILSLOT_SEND_WAIT_MS=3600000"});
        ASSERT_TRUE(fdktest::waitUntil([&] { return platform::findWindow(u"FleetdeskMain", nullptr); },
                                       fdktest::programStart));
        ASSERT_TRUE(fdktest::waitUntil(
            [&] { return std::filesystem::exists(root() + "run/mailslot/fdkinstance"); }, fdktest::programStart));
        if (folderGone) std::filesystem::rename(root() + "run", root() + "run.gone");
        ASSERT_EQ(0, kill(console.pid, SIGTERM));
        EXPECT_EQ(128 + SIGTERM, console.exitCode(fdktest::programStart));
        for (platform::mailslot* s : services)
            platform::mailslotClose(s);
        if (folderGone) {
            std::filesystem::remove_all(root() + "run");
            std::filesystem::rename(root() + "run.gone", root() + "run");
        }
    }
}

// The end signals reach only the threads that wait for them (the end's own and the desktop's listener);
// every other thread, the view's started before the end is handled among them, holds them back, so that
// no signal breaks a wait of theirs or is lost.
TEST_F(EndSignals, OnlyTheThreadsThatWaitForTheEndTakeIt) {
    consoleProcess console(root(), {"--view-port", "0"});
    ASSERT_TRUE(fdktest::waitUntil([&] { return platform::findWindow(u"FleetdeskMain", nullptr); },
                                   fdktest::programStart));
    const unsigned long ending = (1ul << (SIGHUP - 1)) | (1ul << (SIGINT - 1)) | (1ul << (SIGTERM - 1));
    int threads = 0, takers = 0;
    std::string task = "/proc/" + std::to_string(console.pid) + "/task/";
    for (const auto& entry : std::filesystem::directory_iterator(task)) {
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigBlk:", 0) == 0) {
                ++threads;
                takers += (std::stoul(line.substr(7), nullptr, 16) & ending) != ending;
            }
    }
    EXPECT_GT(threads, 3);
    EXPECT_LE(takers, 2) << "of " << threads << " threads";
    ASSERT_EQ(0, kill(console.pid, SIGTERM));
    EXPECT_EQ(128 + SIGTERM, console.exitCode());
}

} // namespace
