/*
 * Keeps a list of UDP sockets, one entry per local address and port; this instance serves port 68
 * with no second port. bindLocalIps closes and drops every entry. It then appends and binds an
 * entry for each port of each address chosen by listLocalIps. bindEntry always works on the last
 * entry appended. The open sockets go into a caller's pollfd array, and readability is found again
 * by matching descriptors.
 */
#include "socketSet.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ipv4.h"
#include "netInterfaces.h"
#include "programLog.h"

socketSet interfaceSockets(68, 0);

namespace {

constexpr const char* fdkModule = "filtersockets";

void logBindAdvice(uint32_t ip, uint16_t port, int error) {
    char text[16];
    printMessage("bind () failed: %d.", error);
    printMessage("ERROR! Error occured while binding socket for interface IP=%s.", ipToTextA(text, ip));
    printMessage("ERROR! Port %d already used by another application.", int(port));
    printMessage("ERROR! Only one application can use TCP or UDP port.");
    printMessage("ERROR! To determine application that uses port, run Command Prompt");
    printMessage("ERROR! as Administrator and execute following command:");
    printMessage("netstat -abnp udp");
}

// A socket bound to a unicast address hears no broadcast here, and a limited broadcast leaves by the
// route, not by the source address: the socket listens on every address of its interface's device and
// sends through that device.
bool bindToInterface(int s, uint32_t ip, uint16_t port) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = ip;
    const netInterface* record = interfaceByIp(ip);
    // With a known interface index the socket is tied to that device and bound to the any-address
    // on the port. If either option fails, it binds to the unicast address instead.
    if (record && record->ifIndex) {
        int index = int(record->ifIndex), on = 1;
        if (setsockopt(s, SOL_SOCKET, SO_BINDTOIFINDEX, &index, sizeof index) == 0 &&
            setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0)
            a.sin_addr.s_addr = htonl(INADDR_ANY);
    }
    return bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

} // namespace

bool socketSet::bindEntry(uint16_t bindPort) {
    // A port of 0 or an empty list is an internal error. An entry that already holds a socket is
    // reported and then given a new one.
    if (bindPort == 0 || entries.empty()) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    entry& e = entries.back();
    char text[16];
    printMessage("Bind at %s:%d.", ipToTextA(text, e.ip), int(bindPort));
    if (e.sock != -1) FDK_INTERNAL_ERROR();
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0) {
        printMessage("Create socket failed: %d.", errno);
        return false;
    }
    int on = 1;
    // Broadcast must be enabled before the socket may send to broadcast addresses.
    if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        printMessage("setsockopt () for interface IP=%s failed: %d.", text, errno);
        close(s);
        return false;
    }
    if (!bindToInterface(s, e.ip, bindPort)) {
        // errno is saved first, since close may change it.
        int error = errno;
        close(s);
        logBindAdvice(e.ip, bindPort, error);
        return false;
    }
    e.sock = s;
    return true;
}

bool bindInterfaceSockets(socketSet& set, uint32_t ip) {
    // Each port gets its own entry for the address, so a second port gives the address two
    // entries. A failed bind leaves its entry in the list with no socket.
    set.append(ip);
    if (!set.bindEntry(set.port)) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    if (set.port2 == 0) return true;
    set.append(ip);
    if (!set.bindEntry(set.port2)) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    return true;
}

bool socketSet::bindLocalIps() {
    clear();
    localIpList ips;
    listLocalIps(ips);
    for (uint32_t i = 0; i < ips.count; ++i) {
        // The first failure stops the loop, and sockets bound before it stay open.
        if (!bindInterfaceSockets(*this, ips.items[i])) {
            FDK_INTERNAL_ERROR();
            return false;
        }
    }
    return true;
}

void socketSet::addToPollSet(pollfd* fds, uint32_t& n) const {
    for (const entry& e : entries) {
        if (e.sock == -1) continue;
        bool present = false;
        // A descriptor already in the array is not added again. Nothing is added once n reaches
        // pollCapacity, and n is the caller's count, extended in place.
        for (uint32_t i = 0; i < n && !present; ++i)
            present = fds[i].fd == e.sock;
        if (present || n >= pollCapacity) continue;
        fds[n++] = pollfd{e.sock, POLLIN, 0};
    }
}

bool socketSet::isReadable(uint32_t index, const pollfd* fds, uint32_t n) const {
    if (index >= entries.size() || entries[index].sock == -1) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (fds[i].fd == entries[index].sock) return (fds[i].revents & (POLLIN | POLLERR)) != 0;
    return false;
}

const socketSet::entry& socketSet::entryAt(uint32_t index) const {
    static entry spare;
    if (index >= entries.size()) {
        FDK_INTERNAL_ERROR();
        // The spare is reset on every bad index, so it always reads as address 0 with no socket.
        spare = {0, -1};
        return spare;
    }
    return entries[index];
}

void socketSet::closeAll() {
    // Entries stay in the list with no socket; clear also drops them.
    for (entry& e : entries) {
        if (e.sock != -1) close(e.sock);
        e.sock = -1;
    }
}

void socketSet::clear() {
    closeAll();
    entries.clear();
}

void socketSet::remove(uint32_t ip) {
    // Every entry of the address goes, one per port, each socket closed before its entry is
    // erased.
    std::erase_if(entries, [ip](const entry& e) {
        if (e.ip != ip) return false;
        if (e.sock != -1) close(e.sock);
        return true;
    });
}
