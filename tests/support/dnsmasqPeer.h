// A real dnsmasq serving DHCP in the peer namespace of a test (10.77.0.2 on the peer side of the veth
// pair, handing out 10.77.0.100 to 10.77.0.150), and the neighbour table's entry for it, so that the
// console's search for other DHCP servers has one to find.
#pragma once

#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "arpTable.h"
#include "simulatorNetwork.h"
#include "testsupport.h"
#include "waitUntil.h"

namespace fdktest {

constexpr const char* dnsmasqProgram = "/usr/sbin/dnsmasq";
// The server's MAC as the neighbour table gives it.
constexpr const char* dnsmasqMacText = "02:DD:00:00:00:02";

// Starts dnsmasq (its log and lease file in `folder`) and waits until it serves; its pid, or -1 when it
// did not come up (the log is then in `log`).
inline pid_t startDnsmasq(termsim::peerNamespace& peers, const std::string& folder, std::string& log) {
    log = folder + "dnsmasq.log";
    pid_t pid = peers.start({dnsmasqProgram, "--no-daemon", "--conf-file=/dev/null", "--port=0", "-u", "root",
                             "--interface=" + peers.peerLink, "--bind-interfaces",
                             "--dhcp-range=10.77.0.100,10.77.0.150,255.255.255.0,1h",
                             "--dhcp-leasefile=" + folder + "leases", "--log-dhcp", "--log-facility=" + log});
    return waitUntil([&] { return readFile(log).find("DHCP, IP range") != std::string::npos; }) ? pid : -1;
}

// The neighbour table knows the server's MAC (until restored with a null source).
inline void knowDnsmasqMac() {
    platform::setArpSource([](std::vector<platform::arpRow>& rows) {
        platform::arpRow row{};
        inet_pton(AF_INET, "10.77.0.2", &row.addr);
        row.physAddrLen = 6;
        const uint8_t mac[6] = {0x02, 0xDD, 0, 0, 0, 0x02};
        memcpy(row.physAddr, mac, 6);
        row.type = platform::ARP_TYPE_DYNAMIC;
        rows.push_back(row);
        return true;
    });
}

} // namespace fdktest
