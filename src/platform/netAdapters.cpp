/*
 * Lists network adapters and IPv4 addresses from getifaddrs, adding MTUs by ioctl and default
 * gateways parsed from /proc/net/route. A source installed under sourceLock answers instead of the
 * kernel. readNetAdapters merges an interface's AF_PACKET and AF_INET entries into one netAdapter
 * by name, then sorts by index. parseRouteGateways also works on route text of any origin.
 */
#include "netAdapters.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex sourceLock;
// Empty until set; sourceLock guards both sources.
netAdapterSource installedAdapters;
addressTableSource installedAddresses;

uint32_t mtuOf(const std::string& name) {
    // Any socket serves for the interface ioctl; any failure gives 0.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    ifreq request;
    memset(&request, 0, sizeof request);
    // With the memset, copying at most IFNAMSIZ - 1 bytes leaves a terminating NUL even for a long
    // name.
    strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    uint32_t mtu = ioctl(fd, SIOCGIFMTU, &request) == 0 ? uint32_t(request.ifr_mtu) : 0;
    close(fd);
    return mtu;
}

// A file that cannot be read gives an empty string, and so no gateways.
std::string readText(const char* path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Finds or appends the entry for an interface name, taking the index from if_nametoindex until an
// AF_PACKET entry sets it. The reference holds only until the next push_back.
netAdapter& adapterNamed(std::vector<netAdapter>& adapters, const char* name) {
    for (netAdapter& a : adapters)
        if (a.name == name) return a;
    netAdapter added{};
    added.name = name;
    added.ifIndex = if_nametoindex(name);
    adapters.push_back(added);
    return adapters.back();
}

} // namespace

std::vector<std::pair<std::string, uint32_t>> parseRouteGateways(const std::string& text) {
    struct defaultRoute {
        std::string name;
        uint32_t gateway;
        unsigned long metric;
    };
    std::vector<defaultRoute> routes;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, references, use, metric, mask;
        // Lines with fewer than eight fields are skipped.
        if (!(fields >> name >> destination >> gateway >> flags >> references >> use >> metric >> mask))
            continue;
        // The kernel prints the addresses as the hex of their bytes in memory (network order). Only a
        // default route names the adapter's gateway: a route to one network names a router there.
        uint32_t via = uint32_t(strtoul(gateway.c_str(), nullptr, 16));
        // The RTF_GATEWAY flag: the route goes through a gateway. For example "0102A8C0" parses to
        // 0x0102A8C0, whose bytes on a little-endian machine are C0 A8 02 01, the gateway
        // 192.168.2.1.
        constexpr unsigned long routeGateway = 0x2;
        if (via == 0 || !(strtoul(flags.c_str(), nullptr, 16) & routeGateway)) continue;
        if (strtoul(destination.c_str(), nullptr, 16) != 0 || strtoul(mask.c_str(), nullptr, 16) != 0)
            continue;
        unsigned long cost = strtoul(metric.c_str(), nullptr, 10);
        // One entry per interface, in order of first appearance. A later default route replaces it
        // only with a strictly lower metric, so a tie keeps the first.
        auto known = std::find_if(routes.begin(), routes.end(), [&](auto& r) { return r.name == name; });
        if (known == routes.end())
            routes.push_back({name, via, cost});
        else if (cost < known->metric) // the kernel uses the one of the lowest metric
            *known = {name, via, cost};
    }
    std::vector<std::pair<std::string, uint32_t>> gateways;
    for (const defaultRoute& r : routes)
        gateways.emplace_back(r.name, r.gateway);
    return gateways;
}

bool readNetAdapters(std::vector<netAdapter>& out) {
    out.clear();
    {
        std::lock_guard<std::mutex> guard(sourceLock);
        // Called with sourceLock held; the source fills out itself, and its result is returned
        // without asking the kernel.
        if (installedAdapters) return installedAdapters(out);
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Entries without an address or a name are skipped.
        if (!entry->ifa_addr || !entry->ifa_name) continue;
        if (entry->ifa_addr->sa_family == AF_PACKET) {
            netAdapter& a = adapterNamed(out, entry->ifa_name);
            auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            // mac starts zeroed, so a hardware address shorter than 8 bytes leaves the remaining
            // bytes 0.
            a.ifIndex = uint32_t(link->sll_ifindex);
            memcpy(a.mac, link->sll_addr, std::min<size_t>(link->sll_halen, sizeof a.mac));
        } else if (entry->ifa_addr->sa_family == AF_INET) {
            netAdapter& a = adapterNamed(out, entry->ifa_name);
            // Addresses keep getifaddrs order; an interface with only IPv4 entries keeps its
            // if_nametoindex index.
            a.addresses.push_back(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        }
    }
    freeifaddrs(list);
    // The route table is read once and matched against every adapter.
    auto gateways = parseRouteGateways(readText("/proc/net/route"));
    for (netAdapter& a : out) {
        a.mtu = mtuOf(a.name);
        for (auto& g : gateways)
            if (g.first == a.name) a.gateway = g.second;
    }
    // stable_sort keeps the getifaddrs order among equal indexes, such as two adapters with index
    // 0.
    std::stable_sort(out.begin(), out.end(),
                     [](const netAdapter& a, const netAdapter& b) { return a.ifIndex < b.ifIndex; });
    return true;
}

bool readAddressTable(std::vector<addressRow>& out) {
    out.clear();
    {
        std::lock_guard<std::mutex> guard(sourceLock);
        if (installedAddresses) return installedAddresses(out);
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Each IPv4 entry makes its own row, so an interface with two addresses gives two rows.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        addressRow row{};
        row.address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        // Without a netmask the row's mask stays 0.
        if (entry->ifa_netmask)
            row.mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        // Looked up by name for each row; 0 when the lookup fails.
        row.ifIndex = if_nametoindex(entry->ifa_name);
        out.push_back(row);
    }
    freeifaddrs(list);
    return true;
}

void setNetAdapterSource(netAdapterSource source) {
    std::lock_guard<std::mutex> guard(sourceLock);
    // An empty function tests false in the reads, which puts the kernel back as the source.
    installedAdapters = std::move(source);
}

void setAddressTableSource(addressTableSource source) {
    std::lock_guard<std::mutex> guard(sourceLock);
    installedAddresses = std::move(source);
}

} // namespace platform
