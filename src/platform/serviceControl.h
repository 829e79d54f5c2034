// Service control: the manager of the machine's services and handles to single services, with the
// rights a caller asks for. A backend does the work: the machine's (the default) or a scripted one
// that tests install. The machine's is one of two, chosen by the installation setting
// HKLM Software\Norvex "ServiceControl": "systemd" (the default) controls systemd units through the
// system bus; "processes" starts each service as a child process from the command line the
// installation keeps for it (machines without systemd, and the demonstration). Only a user who may
// control services (root) gets the manager's administrative rights.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Rights of the manager.
constexpr uint32_t SC_MANAGER_CONNECT = 0x0001;
constexpr uint32_t SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr uint32_t SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
constexpr uint32_t SC_MANAGER_MODIFY_BOOT_CONFIG = 0x0020;
// Rights of a service.
constexpr uint32_t SERVICE_QUERY_STATUS = 0x0004;
constexpr uint32_t SERVICE_START = 0x0010;
constexpr uint32_t SERVICE_STOP = 0x0020;
constexpr uint32_t SERVICE_ALL_ACCESS = 0xF01FF;

// Service states.
constexpr uint32_t SERVICE_STOPPED = 1;
constexpr uint32_t SERVICE_START_PENDING = 2;
constexpr uint32_t SERVICE_STOP_PENDING = 3;
constexpr uint32_t SERVICE_RUNNING = 4;
constexpr uint32_t SERVICE_PAUSED = 7;

// The installation's settings of the services, under HKLM.
constexpr const char* serviceControlKey = "Software\\Norvex";
constexpr const char* serviceControlValue = "ServiceControl"; // "systemd" or "processes"
// Software\Norvex\Services\<service name>: "Unit" (systemd; default the name in lower case with '-'
// for blanks and ".service") and "CommandLine" (processes: an absolute program path and its
// parameters; a service without one is not installed).
constexpr const char* servicesKey = "Software\\Norvex\\Services";
// Whether the installation runs its services as child processes ("processes").
bool processServicesChosen();

class serviceBackend;

// An open manager or service; null is none.
struct scObject {
    bool isManager;
    uint32_t rights;
    std::string service;                   // empty for the manager
    serviceBackend* owner = nullptr;       // the backend that made it
    std::shared_ptr<void> state = nullptr; // what that backend keeps with it
};
using scHandle = scObject*;

class serviceBackend {
  public:
    virtual ~serviceBackend() = default;
    // Null (errno EACCES) when the rights are more than the caller holds.
    virtual scHandle openManager(uint32_t rights) = 0;
    // Null (errno ENOENT) when no such service is installed.
    virtual scHandle openService(scHandle manager, const char* name, uint32_t rights) = 0;
    virtual bool closeHandle(scHandle handle) = 0;
    virtual bool queryState(scHandle service, uint32_t& state) = 0;
    virtual bool start(scHandle service) = 0;
    virtual bool stop(scHandle service, uint32_t& state) = 0;
};

// The backend in use; setServiceBackend(null) restores the system's. The caller keeps it alive.
serviceBackend& activeServiceBackend();
void setServiceBackend(serviceBackend* backend);

inline scHandle openServiceManager(uint32_t rights) {
    return activeServiceBackend().openManager(rights);
}
inline scHandle openService(scHandle manager, const char* name, uint32_t rights) {
    return activeServiceBackend().openService(manager, name, rights);
}
// False for null or a failed close.
inline bool closeServiceHandle(scHandle handle) {
    return activeServiceBackend().closeHandle(handle);
}
inline bool queryServiceState(scHandle service, uint32_t& state) {
    return activeServiceBackend().queryState(service, state);
}
// Ask the manager to start or stop the service, without waiting for it (the boot services' own
// startService and stopService wait).
inline bool requestServiceStart(scHandle service) {
    return activeServiceBackend().start(service);
}
inline bool requestServiceStop(scHandle service, uint32_t& state) {
    return activeServiceBackend().stop(service, state);
}

// The machine's services: the backend the installation chose. Administrative manager rights need root.
class systemServices : public serviceBackend {
  public:
    scHandle openManager(uint32_t rights) override;
    scHandle openService(scHandle manager, const char* name, uint32_t rights) override;
    bool closeHandle(scHandle handle) override;
    bool queryState(scHandle service, uint32_t& state) override;
    bool start(scHandle service) override;
    bool stop(scHandle service, uint32_t& state) override;
};

// Scripted services for tests: each installed service has a state; a start or stop passes through
// its pending state for a set number of queries. Every call is recorded.
class scriptedServices : public serviceBackend {
  public:
    bool administrator = false;
    int failCloses = 0;             // the next closes that fail
    std::vector<std::string> calls; // "openManager 0x30", "openService Norvex DHCP", "close", ...
    int openHandles = 0;            // handles not closed yet

    void install(const std::string& name, uint32_t state, int pendingQueries = 0, bool startFails = false);
    uint32_t stateOf(const std::string& name) const;

    scHandle openManager(uint32_t rights) override;
    scHandle openService(scHandle manager, const char* name, uint32_t rights) override;
    bool closeHandle(scHandle handle) override;
    bool queryState(scHandle service, uint32_t& state) override;
    bool start(scHandle service) override;
    bool stop(scHandle service, uint32_t& state) override;

  private:
    struct script {
        uint32_t state;
        uint32_t target;
        int pendingQueries;
        int left;
        bool startFails;
    };
    std::map<std::string, script> services_;
    script* find(scHandle service, uint32_t right);
};

} // namespace platform
