// Services as systemd units, through libsystemd's sd-bus on the system bus (the address in
// DBUS_SYSTEM_BUS_ADDRESS when set, as sd-bus reads it): the manager's LoadUnit, StartUnit and
// StopUnit, and each unit's ActiveState. Each call waits for its reply beside the program's end, which
// fails it with ECANCELED.
#pragma once

#include <string>

#include "serviceControl.h"

namespace platform {

class systemdServices : public serviceBackend {
  public:
    scHandle openManager(uint32_t rights) override;
    scHandle openService(scHandle manager, const char* name, uint32_t rights) override;
    bool closeHandle(scHandle handle) override;
    bool queryState(scHandle service, uint32_t& state) override;
    bool start(scHandle service) override;
    bool stop(scHandle service, uint32_t& state) override;
};

// The unit of a service: the installation's "Unit", else "norvex-tftp.service" for "Norvex TFTP".
std::string serviceUnitName(const char* serviceName);
// A unit's ActiveState as a service state; 0 for a text it does not know.
uint32_t unitStateOf(const std::string& activeState);

} // namespace platform
