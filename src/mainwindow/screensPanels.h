// The two screens tabs of a terminal's page: their skeleton with the menus, reading the screens and
// the template list back from the page after a drag and drop, the hidden-screen check box, and the
// second monitor: one desktop over both displays, or a second monitor with screens of its own (a
// separate session on a Raspberry Pi). UI thread only.
#pragma once

#include "GUIConfigFile.h"
#include "pageElements.h"

pageText screensPanelHtml(bool monitor2);
pageText workplace1PanelHtml();
pageText workplace2PanelHtml();
void updateScreens();
void updateTemplatesList();
void rebuildScreensDeferred();
void toggleHiddenScreen(HELEMENT button);
void setExtendDesktop();
void setSecondMonitor();
// True when the configuration reached the disk.
bool applyWorkplaceType();
void setWorkplaceScreens(int mode, GUIConfigFile& config);
void updateWorkplacePanels();
