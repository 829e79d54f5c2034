// Tools page 8: the address pools of the DHCP service (the file ip_range of the DHCP data folder), one
// range a row, each in the subnet of an interface the services serve. A save writes the file and
// restarts the DHCP service when it runs.
#pragma once

#include "ipRanges.h"
#include "pageElements.h"

pageText utility_dhcprangesPage();
// The four cells of a range row; with `useHint` the inputs hold the interface's usable addresses.
pageText dhcpRanges_rowHtml(const ipRange& range, const pageText& num, const netInterface* record,
                            bool useHint);
pageText dhcpRanges_interfaceSelectHtml(const pageText& num, const netInterface* record);
pageText dhcpRanges_hintHtml(const netInterface& record);
// A row with both addresses in order; false for an emptied row or a bad address.
bool dhcpRanges_readRow(HELEMENT row, ipRange& range);

void dhcpRanges_onInterfaceChosen(HELEMENT select);
void dhcpRanges_deleteRow(HELEMENT button);
void saveDhcpRanges();
