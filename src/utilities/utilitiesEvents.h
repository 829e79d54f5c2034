// The tools mode's share of the main window's events: the main window hands every behaviour event and
// every key press to these first while the tools mode is shown, and then handles the event itself.
#pragma once

#include "htmlayout.h"

// Routes clicks, edits and closed drop-downs of the tools pages by element id (or name); the result
// is not used.
int utilities_onEvent(BEHAVIOR_EVENT_PARAMS* params);
// No tools page handles a key of its own: always false.
bool utilities_onKey(KEY_PARAMS* params);

// The enabled or disabled state of the CD image page's field groups, by its radios and media select.
void cdPage_onNetworkMedium(HELEMENT select);
void cdPage_onAddressSource(HELEMENT radio);
void cdPage_onConfigSource(HELEMENT radio);
