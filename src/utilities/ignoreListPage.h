// Tools page 9: the DHCP ignore list (ignore_macs and ignore_flag of the DHCP data folder) edited in
// memory: the known terminals in two lists, those the list leaves alone and those in it, moved between
// them; the mode says whether the DHCP service ignores the listed terminals or answers only them.
// Nothing is written until the save.
#pragma once

#include "MAC.h"
#include "pageElements.h"

pageText utility_ignorelistPage();
// Both lists built again from the registry and the list in memory; `selected` (may be null) is made
// the current entry of the list it is in.
void ignoreList_refresh(const MAC* selected);
void ignoreList_addFromList();
void ignoreList_removeFromList();
void ignoreList_onMode(HELEMENT radio);
void ignoreList_save();
void ignoreList_restore();
