// Starts or stops the demonstration's boot services as the machine does at boot and at shutdown:
// through the service control the installation chose (the child-process backend of fdk_demo_install's
// settings). `start` starts each installed service that is stopped and prints the process it started,
// "<pid> <start time>" a line (the kernel's start time, /proc/<pid>/stat), as soon as it is recorded:
// its starter keeps these and trusts no file for them. The console then finds them running, and its
// tools pages stop and start them. Where a console holds the installation already (one that took it over
// from another), its request to connect went out before these ran: `start` asks each one it started to
// connect its log to that console, as the console's tools pages ask one they start. A hang-up, Ctrl+C or
// TERM (the demonstration's own end, which reaches its whole process group) ends the start, never in the
// middle of one, and the asking with it: the service being started is recorded and printed like the
// others, with no wait for it to run, and none is started after it; the program then ends by that
// signal. `stop` stops each one whose process runs, one still starting too, so that none outlives the
// demonstration. `held` says by its status whether a console holds the installation (0) or none does
// (1): its instance mailslot's name
// is held, by a copy it was handed to from the word that handed it on, before that copy has made its
// reader. `holds <pid>` says so of that process, the console a demonstration started: whether the
// name is held through a descriptor of its own, one handed over to it included. None of them opens
// anything of an installation whose folders the console would refuse (another user's, or ones others
// may write).
//
// Usage: fdk_demo_services start|stop|held|holds <pid>   (FDK_PLATFORM_ROOT names the installation)
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bootServices.h"
#include "endSignals.h"
#include "installPaths.h"
#include "mailslot.h"
#include "platformRoot.h"
#include "processServices.h"
#include "programEnd.h"
#include "registry.h"
#include "serviceControl.h"

namespace {

// The console's instance mailslot, which it holds while it runs on the installation.
constexpr char consoleMailslot[] = "FDKInstance";

// What keeps the installation's folders from being used, checked before anything in them is opened: in
// a folder another user may write, they could put a pipe where the settings are read, which would hold
// this program, a link that leads the reads elsewhere, or pid files that name any process.
std::string runtimeProblem() {
    if (std::string problem = platform::runtimeFolderProblem(); !problem.empty())
        return "the run-time folder " + platform::runtimeFolder() + " is not this user's own: " + problem;
    return {};
}

// The settings folder, looked at without a change: the registry makes it readable by every user, and the
// folders on its way are the run-time folder's, checked before. A missing one holds no settings.
std::string settingsFolderProblem() {
    std::string machine = platform::machineStateFolder();
    struct stat st;
    std::string problem;
    if (lstat(machine.c_str(), &st) != 0)
        problem = errno == ENOENT ? "" : strerror(errno);
    else if (!S_ISDIR(st.st_mode))
        problem = "not a folder";
    else if (st.st_uid != geteuid() && st.st_uid != 0)
        problem = "another user's";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        problem = "others may write it";
    if (problem.empty()) return problem;
    return "the installation's settings folder " + machine + " is not this user's own: " + problem;
}

// The settings file read as only a plain file of the checked folder may be: no pipe there holds the
// read, no link leads it elsewhere. A missing file is an empty registry.
std::string settingsProblem() {
    std::string hive = platform::regHivePath(platform::regRoot::localMachine);
    int fd = open(hive.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) return {};
    if (fd < 0)
        return hive + (errno == ELOOP ? " is a link" : " cannot be read: " + std::string(strerror(errno)));
    struct stat st;
    bool plain = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return plain ? std::string() : hive + " is not a plain file";
}

// A console that holds the installation asked its services to connect once, as it first served its log
// pipe, maybe before these ran: they are asked as its tools pages ask one they start. One asked before
// the console serves the pipe is asked by the console itself once it does.
void askToConnect(const bootService* const* started, int count) {
    const char* mailslots[bootServiceCount] = {};
    for (int i = 0; i < count; ++i)
        mailslots[i] = started[i]->mailslot;
    bool written[bootServiceCount] = {};
    if (!askServicesToConnect(mailslots, written, count)) return; // the end cut it short
    for (int i = 0; i < count; ++i)
        if (!written[i])
            std::fprintf(stderr, "fdk_demo_services: %s took no request to connect its log to the console\n",
                         started[i]->serviceName);
}

// Starts or stops the services, or looks at the console's mailslot (held by `console`, when given);
// the program's status.
int run(const std::string& mode, int console) {
    bool start = mode == "start";
    const char* undone = start             ? "No boot service was started"
                         : mode == "stop"  ? "No boot service was stopped"
                         : mode == "holds" ? "The console is taken to hold nothing"
                                           : "No console holds it";
    std::string problem = runtimeProblem();
    bool look = mode == "held" || mode == "holds";
    if (problem.empty() && !look) problem = settingsFolderProblem();
    if (!problem.empty()) {
        std::fprintf(stderr, "fdk_demo_services: %s. %s.\n", problem.c_str(), undone);
        return 1;
    }
    if (mode == "held") return platform::mailslotHeld(consoleMailslot) ? 0 : 1;
    if (mode == "holds") return platform::mailslotHeldBy(consoleMailslot, console) ? 0 : 1;
    if (std::string problem = settingsProblem(); !problem.empty()) {
        std::fprintf(stderr, "fdk_demo_services: the installation's settings %s. %s.\n", problem.c_str(),
                     undone);
        return 1;
    }
    // Only the demonstration's own services, child processes of the simulator, are started or stopped
    // here: an installation on the machine's service manager is left alone.
    if (!platform::processServicesChosen()) {
        std::fprintf(
            stderr,
            "fdk_demo_services: the installation's boot services are not child processes: left alone\n");
        return 0;
    }
    // The installation's logs folder takes what the service control reports.
    installFolders.load();
    platform::scHandle manager = platform::openServiceManager(platform::SC_MANAGER_CONNECT);
    if (!manager) {
        std::perror("fdk_demo_services: the service manager");
        return 1;
    }
    int failed = 0;
    const bootService* started[bootServiceCount] = {};
    int startedCount = 0;
    for (const bootService& s : bootServices) {
        if (start && platform::programEnding()) break;
        pid_t pid = 0;
        unsigned long long startTime = 0;
        bool stopped = false, running = false;
        queryService(s.serviceName, &stopped, &running);
        // Started when stopped; stopped while its process runs, one still starting too (a start that an
        // end cut short). One not installed is neither.
        if (start ? !stopped : !platform::serviceProcess(s.serviceName, pid, startTime)) continue;
        platform::scHandle service =
            platform::openService(manager, s.serviceName, platform::SERVICE_ALL_ACCESS);
        bool done = service && (start ? startService(service) : stopService(service));
        // Whatever became of the wait for it to run: the process is its starter's to stop.
        if (start && platform::serviceProcess(s.serviceName, pid, startTime)) {
            std::printf("%d %llu\n", int(pid), startTime);
            std::fflush(stdout);
            started[startedCount++] = &s;
        }
        // A wait that the end cut short is no failure.
        if (!done && !platform::programEnding()) {
            std::fprintf(stderr, "fdk_demo_services: %s did not %s\n", s.serviceName, mode.c_str());
            ++failed;
        }
        platform::closeServiceHandle(service);
    }
    platform::closeServiceHandle(manager);
    if (startedCount > 0 && platform::mailslotHeld(consoleMailslot)) askToConnect(started, startedCount);
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc >= 2 ? argv[1] : "";
    // The console's process id: a positive decimal number.
    int console = 0;
    if (argc == 3 && mode == "holds") {
        std::string given = argv[2];
        if (given.size() <= 9 && given.find_first_not_of("0123456789") == std::string::npos)
            console = std::atoi(given.c_str());
    }
    if (argc == 3 ? console <= 0 : argc != 2 || (mode != "start" && mode != "stop" && mode != "held")) {
        std::fprintf(stderr, "usage: %s start|stop|held|holds <pid>\n", argv[0]);
        return 2;
    }
    // Before any thread. The stop and the look are cut short by a signal as any program is: the
    // demonstration's end hurries them so.
    if (mode == "start") platform::handleEndSignals([](int) { platform::endProgram(); });
    int code = run(mode, console);
    if (mode == "start") {
        if (int signal = platform::stopHandlingEndSignals()) {
            std::fflush(nullptr);
            std::raise(signal);
        }
    }
    return code;
}
