// The text tab of a terminal's page: config.fdk shown and edited as plain text (config.fdk.broken when
// only the damaged copy exists), checked against the format and the terminal's version without
// saving, saved as the terminal's configuration, or thrown away. UI thread only.
#pragma once

#include "pageElements.h"

pageText textPanelHtml();
void loadTextPanel();
void loadTextPanelFromFile(const char16_t* path);
// True when the text loads as a configuration; reportSuccess shows the box of a text that fits.
bool testTextConfig(bool reportSuccess);
bool saveTextConfig();
void restoreTextConfig();
