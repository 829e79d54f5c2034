// The address query to the DHCP service: a request on the service's mailslot naming a reply mailslot of
// our own, and the service's list of the addresses it has leased, read from that mailslot.
#pragma once

#include <cstdint>
#include <string>

// The reply is awaited this long, then the query counts as failed (a lost reply must not stop
// discovery for the rest of the run).
constexpr uint32_t dhcpReplyTimeoutMs = 3000;
constexpr uint32_t dhcpLeaseBufferSize = 256;
// Asks the DHCP service for its address list: IPv4 entries in network byte order in `buffer`
// (256 bytes, zeroed by the caller), ended by a 0 entry or the end of the reply. False when the
// service is not running (silently), the request could not be written, the reply mailslot cannot be
// made, or no reply came within `replyTimeoutMs`.
bool queryDhcpLeases(uint8_t* buffer, uint32_t replyTimeoutMs = dhcpReplyTimeoutMs);

// The reply mailslot's name with the largest number a query draws, the longest the query makes: the
// console starts only in an installation folder that leaves its socket path room for it.
std::string longestDhcpReplyName();
// Test seam: the number the next reply mailslot takes (the numbers go on one by one from there, as from
// the run's random start).
void setNextDhcpReplyNumber(uint32_t number);
