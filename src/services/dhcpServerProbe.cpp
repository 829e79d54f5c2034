/*
 * Searches the local networks for other DHCP servers by broadcasting a DHCP discover from each
 * bound address and collecting the replies. findOtherDhcpServers reloads interfaces and bind
 * addresses, binds a socket set to the client port, sends through sendDhcpDiscover, then listens
 * through collectDhcpOffers. Each reply goes through readOffer into a deduplicated server list,
 * and the list becomes CRLF-separated text with MACs where known. The options helpers keep the
 * options area in a valid form: each option is a code, a length and its value, and an end byte
 * closes the area.
 */
#include "dhcpServerProbe.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

#include "arpLookup.h"
#include "bindIPsList.h"
#include "clock.h"
#include "ipv4.h"
#include "netGuard.h"
#include "netInterfaces.h"
#include "programEnd.h"
#include "programLog.h"
#include "random.h"
#include "terminalID.h"

namespace {

constexpr const char* fdkModule = "dhcpServerProbe";

// One receive buffer size; a longer datagram is cut to this.
constexpr uint32_t receiveBufferSize = 4096;
// Each poll waits at most this long, so the loop checks the elapsed time at least every 2 s.
constexpr int pollSliceMs = 2000;
// The caller's result buffer in char16_t units, its terminating 0 included.
constexpr uint32_t resultCapacity = 1024;
// Written at offset 236 of each discover, and required at that offset in every reply that counts.
const uint8_t magicCookie[4] = {99, 130, 83, 99};
constexpr uint8_t optionEnd = 255;
constexpr uint8_t optionPad = 0;

const char* dotted(char (&text)[16], uint32_t ip) {
    return ipToTextA(text, ip);
}

// Where the end option stands, or dhcpOptionsRoom when there is none.
uint32_t endOfOptions(const uint8_t* options) {
    uint32_t at = 0;
    while (at < dhcpOptionsRoom && options[at] != optionEnd) {
        if (options[at] == optionPad) {
            ++at;
            continue;
        }
        // A code with no room left for its length byte means the area has no valid end.
        if (at + 1 >= dhcpOptionsRoom) return dhcpOptionsRoom;
        at += 2u + options[at + 1];
    }
    // A length can jump the walk past the room, which is also treated as no end.
    return at < dhcpOptionsRoom ? at : dhcpOptionsRoom;
}

bool hasOption(const uint8_t* options, uint8_t code) {
    // The walk stays below the end found above, so it only looks at options that endOfOptions
    // walked over.
    uint32_t end = endOfOptions(options);
    for (uint32_t at = 0; at < end;) {
        if (options[at] == optionPad) {
            ++at;
            continue;
        }
        if (options[at] == code) return true;
        at += 2u + options[at + 1];
    }
    return false;
}

void addServer(dhcpServerList& servers, uint32_t address) {
    for (uint32_t i = 0; i < servers.count; ++i)
        if (servers.items[i].address == address) return;
    // A repeated sender adds nothing, and at dhcpMaxServers further servers are dropped.
    if (servers.count >= dhcpMaxServers) return;
    dhcpServer& s = servers.items[servers.count++];
    s.address = address;
    s.mac.clear();
    // A server on one of this machine's own interfaces takes that interface's MAC. Otherwise the
    // address is looked up by ARP, and the MAC stays cleared when the lookup fails.
    if (const netInterface* own = interfaceByIp(address))
        memcpy(s.mac.bytes, own->mac, 6);
    else if (!findMacOfIp(&s.mac, address))
        s.mac.clear();
}

void readOffer(int sock, dhcpServerList& servers) {
    static uint8_t buffer[receiveBufferSize];
    sockaddr_in from = {};
    socklen_t size = sizeof from;
    // Read once the poll said readable: a datagram that went meanwhile is no reason to wait.
    ssize_t n = recvfrom(sock, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &size);
    // Nothing waiting is no error: the call returns without a report.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0) {
        int error = errno;
        reportError("ERROR", fdkModule, __LINE__, "recvfrom () failed, error 0x%08x (%d).", unsigned(error),
                    error);
        return;
    }
    char text[16];
    printMessage("Received packet: %d bytes from %s:%d.", int(n), dotted(text, from.sin_addr.s_addr),
                 int(ntohs(from.sin_port)));
    // A reply that fails the check is logged and its sender is not recorded.
    if (!isDhcpOffer(buffer, uint32_t(n))) {
        printMessage("Received packet not valid answer from dhcp server.");
        return;
    }
    addServer(servers, from.sin_addr.s_addr);
}

} // namespace

bool addDhcpOption(uint8_t (&message)[dhcpDiscoverSize], uint8_t code, uint8_t length, const uint8_t* value) {
    uint8_t* options = message + dhcpOptionsOffset;
    // An option already present is left as it is and counts as success, so a second call cannot
    // add a duplicate.
    if (hasOption(options, code)) return true;
    uint32_t end = endOfOptions(options);
    // The room needed counts code, length, value and the new end byte. With the end at 3 and a
    // 9-byte value, that is 3 + 2 + 9 + 1 = 15 bytes.
    if (end + 2u + length + 1u > dhcpOptionsRoom) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    options[end] = code;
    options[end + 1] = length;
    memcpy(options + end + 2, value, length);
    // The new option takes the old end byte's place, and a fresh end byte follows it.
    options[end + 2 + length] = optionEnd;
    return true;
}

void buildDhcpDiscover(uint8_t (&message)[dhcpDiscoverSize], uint32_t xid, const uint8_t* mac) {
    // Zeroing first leaves every field not set below at 0, including the client MAC when mac is
    // null.
    memset(message, 0, sizeof message);
    message[0] = 1; // BOOTREQUEST
    message[1] = 1; // Ethernet
    message[2] = 6;
    // The transaction id is copied in the machine's byte order.
    memcpy(message + 4, &xid, 4);
    message[10] = 0x80; // broadcast
    if (mac) memcpy(message + 28, mac, 6);
    memcpy(message + 236, magicCookie, 4);
    message[dhcpOptionsOffset] = optionEnd;
    const uint8_t discover = 1;
    const uint8_t requested[] = {1, 3, 6, 12, 15, 18, 26, 66, 67};
    // The 576 goes big-endian: 576 >> 8 is 2 and 576 & 0xFF is 64.
    const uint8_t maxSize[] = {576 >> 8, 576 & 0xFF};
    // The end byte placed just before lets each addDhcpOption append after the previous option.
    addDhcpOption(message, 53, 1, &discover);
    addDhcpOption(message, 60, 6, reinterpret_cast<const uint8_t*>("norvex"));
    addDhcpOption(message, 55, sizeof requested, requested);
    addDhcpOption(message, 57, sizeof maxSize, maxSize);
}

bool isDhcpOffer(const uint8_t* data, uint32_t length) {
    // Shorter datagrams have no cookie to look at.
    return length >= dhcpOptionsOffset && data[0] == 2 && memcmp(data + 236, magicCookie, 4) == 0;
}

bool sendDhcpDiscover(socketSet& set) {
    uint8_t message[dhcpDiscoverSize];
    // Two random draws, the first shifted into the high half, form the transaction id.
    uint32_t xid = uint32_t(platform::nextRandom()) << 16 | uint32_t(platform::nextRandom());
    buildDhcpDiscover(message, xid, nullptr);
    const uint32_t broadcast = 0xFFFFFFFF;
    char to[16];
    dotted(to, broadcast);
    for (uint32_t i = 0; i < set.count(); ++i) {
        const socketSet::entry& e = set.entryAt(i);
        const netInterface* record = interfaceByIp(e.ip);
        if (e.sock == -1 || !record) {
            FDK_INTERNAL_ERROR();
            return false;
        }
        // The same message goes out on every socket, each time with that interface's MAC as the
        // client address.
        memcpy(message + 28, record->mac, 6);
        printMessage("Sending packet: %d bytes to %s:%d.", int(dhcpDiscoverSize), to, int(dhcpServerPort));
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(dhcpServerPort);
        a.sin_addr.s_addr = broadcast;
        ssize_t sent = -1;
        // A broadcast that destinationAllowed refuses leaves sent at -1, so it is reported as a
        // failed send.
        if (platform::destinationAllowed(broadcast))
            sent = sendto(e.sock, message, sizeof message, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (sent == ssize_t(dhcpDiscoverSize))
            printMessage("Success, sent %d bytes to %s:%d.", int(sent), to, int(dhcpServerPort));
        else
            reportError("ERROR", fdkModule, __LINE__, "sendto () failed: %d", errno);
    }
    // Failed sends are only reported; false comes only from a closed socket or an unknown
    // interface.
    return true;
}

bool collectDhcpOffers(socketSet& set, dhcpServerList& servers) {
    uint32_t start = platform::tickCount();
    for (;;) {
        // The unsigned subtraction stays right when the tick count wraps around between start and
        // now.
        uint32_t elapsed = platform::tickCount() - start;
        if (elapsed >= dhcpListenMs) break;
        pollfd fds[socketSet::pollCapacity];
        uint32_t n = 0;
        set.addToPollSet(fds, n);
        printMessage("Listening...");
        // The wait is the listening time left, capped at one slice: with 500 ms left, the poll
        // waits 500.
        int wait = int(dhcpListenMs - elapsed) < pollSliceMs ? int(dhcpListenMs - elapsed) : pollSliceMs;
        int ready = platform::pollUntilEnd(fds, n, uint32_t(wait));
        // The program's end cuts the search short: no result, and nothing to report.
        if (ready < 0 && errno == ECANCELED) return false;
        // A timeout or a poll error other than the end's cancellation goes round again and
        // re-checks the time.
        if (ready <= 0) continue;
        for (uint32_t i = 0; i < set.count(); ++i)
            if (set.isReadable(i, fds, n)) readOffer(set.entryAt(i).sock, servers);
    }
    printMessage("Received %d valid packets from servers", int(servers.count));
    // True once any server answered within the listening time.
    return servers.count > 0;
}

bool findOtherDhcpServers(char16_t* result, bool* probeFailed) {
    if (probeFailed) *probeFailed = false;
    printMessage("Creating DHCP iplist...");
    // The interface table that sendDhcpDiscover and addServer look up through interfaceByIp is
    // refreshed here, and the bind list is reloaded, before any socket is bound.
    refreshInterfaces();
    bindAddresses.load();
    printMessage("Binding sockets...");
    socketSet set(dhcpClientPort, 0);
    bool bound = set.bindLocalIps();
    if (set.count() == 0) {
        reportError("ERROR", fdkModule, __LINE__, "No network interfaces available.");
        if (probeFailed) *probeFailed = true;
        set.closeAll();
        return false;
    }
    bool sent = sendDhcpDiscover(set);
    // Set even when servers are found, so a partial bind or a failed send shows alongside the
    // result.
    if (probeFailed) *probeFailed = !bound || !sent;
    dhcpServerList servers;
    bool found = collectDhcpOffers(set, servers);
    // An end that came during listening gives false without writing the result.
    if (platform::programEnding()) {
        set.closeAll();
        return false;
    }
    std::string text;
    for (uint32_t i = 0; i < servers.count; ++i) {
        char ip[16], mac[macTextSize];
        printMessage("Found DHCP server %s", dotted(ip, servers.items[i].address));
        if (i) text += "\r\n";
        text += ip;
        if (macIsReal(servers.items[i].mac))
            text += std::string(" (") + servers.items[i].mac.macToTextInto(mac, false) + ")";
    }
    // The result buffer is written only when servers were found; otherwise its contents stay as
    // the caller left them.
    if (found) {
        size_t n = text.size() < resultCapacity - 1 ? text.size() : resultCapacity - 1;
        for (size_t i = 0; i < n; ++i)
            result[i] = char16_t(uint8_t(text[i]));
        result[n] = 0;
    }
    set.closeAll();
    return found;
}
