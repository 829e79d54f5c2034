// The screens of a terminal's page and the connections placed on them: rendering a monitor's screens,
// finding which screen and which entry an element stands for, adding and removing screens, placing
// connections (marked modified), a placed connection's correcting parameters (written at once), and
// creating, copying, editing and deleting connection files (written at once; a deleted file leaves
// every entry that named it). Ids and classes of monitor 2 carry "M2_". UI thread only.
#pragma once

#include <string>

#include "configFile.h"
#include "pageElements.h"

// The screen (0 to 3) an element belongs to, stored in `screen` either way; true when it lies in 0 to 3.
bool canDropConnection(HELEMENT element, int& screen);
// The file of the nearest connection-file item at or above the element; false when none or empty.
bool connectionFileOfElement(HELEMENT element, std::u16string& name);
// The place stored on a placed connection's item; false (reported) when it has none.
bool connectionIndexOfElement(HELEMENT element, int& screen, int& entry);

void buildScreens(bool monitor2);
// The items of one screen of a monitor.
std::string screenConnectionsHtml(const configScreen& screen, int screenIndex, bool monitor2);
std::string connectionItemHtml(const configConnection& entry, const std::string& attributes, bool monitor2);
// The class a placed connection's item carries, with its version and timer marks; `misfit` tells
// whether the entry fails the current terminal's version.
std::u16string connectionItemClass(const configConnection& entry, bool monitor2, bool& misfit);

void addScreen();
void removeScreen(HELEMENT anchor);
void addConnectionToScreen(const char* name, int screen);
void addConnectionFromMenu(HELEMENT item);
void addConnectionToScreenFromMenu(HELEMENT item);
void addConnectionCorrection(HELEMENT anchor);
void editConnectionCorrection(HELEMENT anchor);
void removeConnectionCorrection(HELEMENT anchor);

void fillConnectionSources(bool monitor2);
void newConnectionSource();
void copyConnectionSource(HELEMENT anchor);
void editConnectionSource(HELEMENT anchor);
bool confirmDeleteConnectionSource(HELEMENT anchor);
void deleteConnectionSource(HELEMENT anchor);
void removeConnectionSource(HELEMENT anchor);
