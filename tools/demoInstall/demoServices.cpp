// Starts or stops the demonstration's boot services as the machine does at boot and at shutdown:
// through the service control the installation chose (the child-process backend of fdk_demo_install's
// settings). `start` starts each installed service that is stopped and prints the process it started,
// "<pid> <start time>" a line (the kernel's start time, /proc/<pid>/stat): its starter keeps these and
// trusts no file for them. The console then finds them running, and its tools pages stop and start
// them. `stop` stops each one that runs, so that none outlives the demonstration. Neither touches a
// run-time folder that the console would refuse (another user's, or one others may write).
//
// Usage: fdk_demo_services start|stop   (FDK_PLATFORM_ROOT names the installation)
#include <cstdio>
#include <cstring>
#include <string>

#include "bootServices.h"
#include "installPaths.h"
#include "platformRoot.h"
#include "processServices.h"
#include "serviceControl.h"

int main(int argc, char** argv) {
    bool start = argc == 2 && strcmp(argv[1], "start") == 0;
    if (argc != 2 || (!start && strcmp(argv[1], "stop") != 0)) {
        std::fprintf(stderr, "usage: %s start|stop\n", argv[0]);
        return 2;
    }
    // Only the demonstration's own services, child processes of the simulator, are started or stopped
    // here: an installation on the machine's service manager is left alone.
    if (!platform::processServicesChosen()) {
        std::fprintf(
            stderr,
            "fdk_demo_services: the installation's boot services are not child processes: left alone\n");
        return 0;
    }
    // The pid files live there: in a folder another user can write, they could name any process.
    if (std::string problem = platform::runtimeFolderProblem(); !problem.empty()) {
        std::fprintf(
            stderr,
            "fdk_demo_services: the run-time folder %s is not this user's own: %s. No boot service was %s.\n",
            platform::runtimeFolder().c_str(), problem.c_str(), start ? "started" : "stopped");
        return 1;
    }
    // The installation's logs folder takes what the service control reports.
    installFolders.load();
    platform::scHandle manager = platform::openServiceManager(platform::SC_MANAGER_CONNECT);
    if (!manager) {
        std::perror("fdk_demo_services: the service manager");
        return 1;
    }
    int failed = 0;
    for (const bootService& s : bootServices) {
        bool stopped = false, running = false;
        queryService(s.serviceName, &stopped, &running);
        if (start ? !stopped : !running) continue; // already so, pending, or not installed
        platform::scHandle service =
            platform::openService(manager, s.serviceName, platform::SERVICE_ALL_ACCESS);
        if (!service || !(start ? startService(service) : stopService(service))) {
            std::fprintf(stderr, "fdk_demo_services: %s did not %s\n", s.serviceName, argv[1]);
            ++failed;
        } else if (start) {
            pid_t pid = 0;
            unsigned long long startTime = 0;
            if (platform::serviceProcess(s.serviceName, pid, startTime))
                std::printf("%d %llu\n", int(pid), startTime);
        }
        platform::closeServiceHandle(service);
    }
    platform::closeServiceHandle(manager);
    return failed ? 1 : 0;
}
