// The main window's page: its head (styles, fonts and the two edit menus, loaded once), its body for
// the terminals mode or the tools mode, the utility pages of the tools mode and the columns menu.
#pragma once

#include "pageElements.h"

// The utilities of the tools mode in the order of their list.
struct utilityEntry {
    int id;
    const char16_t* entryId;
    const char16_t* caption;
};
extern const utilityEntry utilityEntries[17];

pageText mainPageHeadHtml();
pageText editMenusHtml();
void buildMainPageHead();
pageText mainPageBodyHtml();
void buildMainPageBody();
pageText settingsTabsHtml();
pageText utilityPageHtml();
void renderUtilityPage();
void onUtilitySelected(HELEMENT entry);
void openUtilityFromButton();
void buildColumnsMenu();
// "Norvex v." + the setup wizard's version + " on " + its MAC; empty while it has no version.
pageText versionCaptionText();
