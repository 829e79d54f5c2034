// The router the DHCP service announces on each interface: a file "router_<interface address>" in the
// DHCP data folder holding the router's dotted address, kept only when it differs from the interface's
// own gateway. The table is read at its first use and kept for the run.
#pragma once

#include <cstdint>

#include "netInterfaces.h"

struct routerEntry {
    uint32_t interfaceIp; // network order
    uint32_t router;
};
constexpr uint32_t routerTableCapacity = 256;

struct routerTable {
    nvvector<routerEntry, routerTableCapacity> entries;
    bool loaded = false;
};

extern routerTable routers;

// Empties the table: the router files are read again on first use, against the interfaces found then.
void forgetRouters();
// Reads every router file into the table, deleting those that hold nothing useful.
void loadRouters();
// The stored router of the interface, else its gateway.
uint32_t routerOfInterface(const netInterface& record);
// Stores the router (or clears it: 0 or the interface's own address). False when the router lies
// outside the interface's subnet or the file cannot be written.
bool setRouterOfInterface(uint32_t interfaceIp, uint32_t mask, uint32_t router);
