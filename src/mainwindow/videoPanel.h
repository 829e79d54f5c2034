// The video tab of a terminal's page: the version plug-in renders it from the terminal's video
// parameters and reads the user's choice back; the console turns the choice into the terminal's own
// parameters, asks the terminal for its video modes, and stores a choice as a template. It has no
// modified flag: it counts as modified while the values it shows differ from the configuration.
// UI thread only.
#pragma once

#include <string>

#include "pageElements.h"

void fillVideoPanel();
// True when the event was the panel's.
bool handleVideoPanelEvent(BEHAVIOR_EVENT_PARAMS* params);
// True when the configuration was changed and written.
bool saveVideo();
bool saveVideoAsTemplate();
void askTerminalVideoModes(HELEMENT clicked);
bool videoPanelDiffers();
// The text of "i#" + key + "_result" under parent; empty (reported) when it is missing.
std::u16string readResultText(HELEMENT parent, const char* key);
