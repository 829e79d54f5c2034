// The search for other DHCP servers on the served networks: a DHCPDISCOVER broadcast from port 68 of
// every chosen interface, then five seconds of listening for offers. It runs on the UI thread.
#pragma once

#include <cstdint>

#include "MAC.h"
#include "socketSet.h"

constexpr uint32_t dhcpDiscoverSize = 548;
constexpr uint32_t dhcpOptionsOffset = 240;
constexpr uint32_t dhcpOptionsRoom = 308;
constexpr uint32_t dhcpListenMs = 5000;
constexpr uint32_t dhcpMaxServers = 10;
constexpr uint16_t dhcpServerPort = 67;
constexpr uint16_t dhcpClientPort = 68;

struct dhcpServer {
    uint32_t address; // network order
    MAC mac;          // zero when unknown
};

struct dhcpServerList {
    dhcpServer items[dhcpMaxServers];
    uint32_t count = 0;
};

// The DHCPDISCOVER of the probe: 548 bytes with the given transaction id (stored as the machine's
// little-endian number) and client MAC.
void buildDhcpDiscover(uint8_t (&message)[dhcpDiscoverSize], uint32_t xid, const uint8_t* mac);
// Inserts an option in front of the end option unless its code is there already; an option that does
// not fit is an internal error and false.
bool addDhcpOption(uint8_t (&message)[dhcpDiscoverSize], uint8_t code, uint8_t length, const uint8_t* value);
// Whether a received datagram counts as an offer: a BOOTREPLY with the magic cookie.
bool isDhcpOffer(const uint8_t* data, uint32_t length);

// Searches; true when a server answered, with one line per server in the 1024-unit `result` (the
// dotted address, then " (MAC)" when known, lines joined by CR LF). False leaves `result` as it was;
// `probeFailed` (may be null) then tells whether the search itself could not run on every chosen
// interface, so that the caller need not report "no server" for a search that never happened. The
// program's end cuts the search short: false, nothing logged.
bool findOtherDhcpServers(char16_t* result, bool* probeFailed = nullptr);
// Sends the message from every socket of the set; false when an entry could not send.
bool sendDhcpDiscover(socketSet& set);
// Listens five seconds, or until the program's end (then false, and nothing logged); true when a server
// answered.
bool collectDhcpOffers(socketSet& set, dhcpServerList& servers);
