// Services as systemd units, through libsystemd's sd-bus on the system bus (the address in
// DBUS_SYSTEM_BUS_ADDRESS when set, as sd-bus reads it): the manager's LoadUnit, StartUnit and
// StopUnit, and each unit's ActiveState. Each call waits for its reply at most systemdCallWaitMs()
// (ETIMEDOUT) and beside the program's end, which fails it with ECANCELED.
#pragma once

#include <cstdint>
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

// How long a call to systemd waits for its reply, the connection's authentication included: the window's
// thread makes them, and a bus that accepts and never answers must not hold it for the bus's own 25 s.
constexpr uint32_t systemdCallLimitMs = 5000;
// systemdCallLimitMs; a test build takes another from FDK_TEST_SYSTEMD_CALL_WAIT_MS, so that a test can
// make the wait far longer than anything else it times.
uint32_t systemdCallWaitMs();

// The unit of a service: the installation's "Unit", else "norvex-tftp.service" for "Norvex TFTP".
std::string serviceUnitName(const char* serviceName);
// A unit's ActiveState as a service state; 0 for a text it does not know.
uint32_t unitStateOf(const std::string& activeState);

} // namespace platform
