// Services as child processes: each service is started from the command line the installation keeps
// for it (an absolute program path and its parameters), in a session of its own so that it outlives
// the console like a service. A pid file in the runtime folder (the process and its start time)
// lets a later console see it running and stop it; the console that started it collects it when it
// ends. A process is starting for its first 300 ms, running while it lives after that, and stopping
// from SIGTERM until it has ended.
#pragma once

#include <string>
#include <sys/types.h>

#include "serviceControl.h"

namespace platform {

constexpr uint32_t processStartingMs = 300;

class processServices : public serviceBackend {
  public:
    scHandle openManager(uint32_t rights) override;
    scHandle openService(scHandle manager, const char* name, uint32_t rights) override;
    bool closeHandle(scHandle handle) override;
    bool queryState(scHandle service, uint32_t& state) override;
    bool start(scHandle service) override;
    bool stop(scHandle service, uint32_t& state) override;
};

// The installation's value of a service's key (Software\Norvex\Services\<name>); empty when missing.
std::string serviceSetting(const char* serviceName, const char* value);

// The process a service runs as, from its pid file, while that process runs: its id and the kernel's
// start time of it (/proc/<pid>/stat), which tell it from a later process given the same id. False
// when the service does not run as a child process here.
bool serviceProcess(const char* serviceName, pid_t& pid, unsigned long long& startTime);

} // namespace platform
