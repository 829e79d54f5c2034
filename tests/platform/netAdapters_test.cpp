// The adapters' default gateways read from the kernel's routing table text.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "netAdapters.h"

using namespace platform;

namespace {

uint32_t ip(const char* text) {
    uint32_t out = 0;
    inet_pton(AF_INET, text, &out);
    return out;
}

// Only default routes name an adapter's gateway; of several, the one the kernel uses (lowest metric).
TEST(NetAdapters, GatewaysAreThoseOfTheDefaultRoutes) {
    const char* header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    std::string table = std::string(header) +
                        // eth0: a route to 10.99.0.0/16 through 10.79.0.254, its own network, no default
                        "eth0\t0000630A\tFE004F0A\t0003\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
                        "eth0\t00004F0A\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                        // eth1: a default route without a gateway, then two with one
                        "eth1\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
                        "eth1\t00000000\tFD01A8C0\t0003\t0\t0\t200\t00000000\t0\t0\t0\n"
                        "eth1\t00000000\tFC01A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                        // eth2: a host route through a gateway, then its default route
                        "eth2\t0A0A0A0A\t0102A8C0\t0007\t0\t0\t0\tFFFFFFFF\t0\t0\t0\n"
                        "eth2\t00000000\t0202A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                        "short line\n";
    std::vector<std::pair<std::string, uint32_t>> expected = {{"eth1", ip("192.168.1.252")},
                                                              {"eth2", ip("192.168.2.2")}};
    EXPECT_EQ(expected, parseRouteGateways(table));
}

} // namespace
