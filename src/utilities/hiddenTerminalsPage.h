// Tools page 11: the terminals hidden from the terminals list, each a checked box; a save brings back
// every terminal whose box was cleared.
#pragma once

#include "pageElements.h"

pageText utility_hiddenterminalPage();
void saveHiddenList();
