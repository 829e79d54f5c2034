// Tools page 7: the local interfaces the boot services listen on (HKLM Software\Norvex "BindIP") and
// the router the DHCP service announces on each (the router files of the DHCP data folder). A save
// restarts every boot service that runs. The page also keeps the console's interface table,
// bound-address list and port-68 socket table current.
#pragma once

#include "pageElements.h"

pageText utility_interfacesPage();
// The rows of table#tableInterfacesIP of the page shown.
void fillInterfacesTable();
// Stores BindIP and the chosen interfaces' routers, then restarts the running boot services; a list
// the registry does not take is told in a box, and nothing is stored or restarted.
void saveInterfaces();
// The port-68 socket table follows the addresses to serve: entries of addresses no longer served go,
// new addresses get a bound socket.
void syncInterfaceSockets();

// The page's two reactions: the radios for all interfaces or a list, and a router's "По умолчанию".
void interfaces_onRadio(HELEMENT radio);
void interfaces_onDefaultRouter(HELEMENT checkbox);
// The interface check boxes all checked, or none.
void interfaces_checkAll(bool checked);

// The BindIP value the bound-address list loads whole (more is taken for no list at all).
constexpr uint32_t bindIPValueCapacity = 260;
