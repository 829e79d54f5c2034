// Finding a terminal's address by its MAC, and a MAC by an address, in the system's ARP table.
#pragma once

#include <cstdint>

#include "MAC.h"

// The one IPv4 address the ARP table holds for a MAC; false when there is none or more than one.
bool findIpOfMac(const MAC& mac, uint32_t* ip);
// The first MAC that can be a terminal's holding the address in the ARP table.
bool findMacOfIp(MAC* mac, uint32_t ip);
