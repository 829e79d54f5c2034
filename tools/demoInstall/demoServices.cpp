// Starts the demonstration's boot services as the machine starts its services at boot: through the
// service control the installation chose (the child-process backend of fdk_demo_install's settings),
// each installed service that is not running yet. The console then finds them running, and its tools
// pages stop and start them.
//
// Usage: fdk_demo_services   (FDK_PLATFORM_ROOT names the installation)
#include <cstdio>

#include "bootServices.h"
#include "installPaths.h"
#include "serviceControl.h"

int main() {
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
        if (!stopped) continue; // running, starting, or not installed
        platform::scHandle service = platform::openService(manager, s.serviceName, platform::SERVICE_ALL_ACCESS);
        if (!service || !startService(service)) {
            std::fprintf(stderr, "fdk_demo_services: %s did not start\n", s.serviceName);
            ++failed;
        }
        platform::closeServiceHandle(service);
    }
    platform::closeServiceHandle(manager);
    return failed ? 1 : 0;
}
