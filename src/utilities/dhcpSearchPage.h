// Tools page 10: the search for other DHCP servers on the networks the boot services serve, which would
// compete with the DHCP service, and its result.
#pragma once

#include "pageElements.h"

pageText utility_seconddhcpPage();
// Runs the probe (about 5 s, on the UI thread) and shows what answered; false without the result line.
bool searchDhcpServers();
