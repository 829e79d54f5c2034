// Service control through the scripted backend: states, start and stop, and administration.
#include <gtest/gtest.h>

#include <unistd.h>

#include "serviceControl.h"

using namespace platform;

namespace {

// Each call below goes to the scripted backend until it is unset; the service starts stopped.
TEST(ServiceControl, ScriptedStatesAndAdministration) {
    scriptedServices fake;
    fake.install("Norvex DHCP", SERVICE_STOPPED, 2);
    setServiceBackend(&fake);

    const uint32_t adminRights = SC_MANAGER_QUERY_LOCK_STATUS | SC_MANAGER_MODIFY_BOOT_CONFIG;
    // Without the administrator flag the administrative manager rights are refused, while
    // enumeration alone is granted.
    EXPECT_EQ(openServiceManager(adminRights), nullptr);
    scHandle manager = openServiceManager(SC_MANAGER_ENUMERATE_SERVICE);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(openService(manager, "Norvex TFTP", SERVICE_QUERY_STATUS), nullptr);
    // An unknown service name gives no handle and sets errno to ENOENT.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(openService(manager, "Norvex DHCP", SERVICE_ALL_ACCESS), nullptr)
        << "starting needs an administrator";

    // The same full-access request is granted once the backend acts as an administrator.
    fake.administrator = true;
    scHandle service = openService(manager, "Norvex DHCP", SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(requestServiceStart(service));
    // A second start request on a service already starting is refused.
    EXPECT_FALSE(requestServiceStart(service));
    std::vector<uint32_t> states;
    // Repeated queries show the start stays pending for two queries before the service reports
    // running.
    for (int i = 0; i < 4; ++i) {
        uint32_t s = 0;
        ASSERT_TRUE(queryServiceState(service, s));
        states.push_back(s);
    }
    EXPECT_EQ(states, (std::vector<uint32_t>{SERVICE_START_PENDING, SERVICE_START_PENDING, SERVICE_RUNNING,
                                             SERVICE_RUNNING}));
    uint32_t state = 0;
    // A stop request reports the state it leaves the service in.
    EXPECT_TRUE(requestServiceStop(service, state));
    EXPECT_EQ(state, SERVICE_STOP_PENDING);
    EXPECT_TRUE(closeServiceHandle(service));
    EXPECT_TRUE(closeServiceHandle(manager));
    // Closing both handles brings the backend's open-handle count back to zero.
    EXPECT_EQ(fake.openHandles, 0);
    setServiceBackend(nullptr);

    // The system's manager: the administrative rights need root.
    scHandle system = openServiceManager(adminRights);
    EXPECT_EQ(system != nullptr, geteuid() == 0);
    if (system) {
        EXPECT_TRUE(closeServiceHandle(system));
    }
}

} // namespace
