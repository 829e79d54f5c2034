// The main window's page: its head (styles, fonts and the two edit menus, loaded once), its body for
// the terminals mode or the tools mode, the utility pages of the tools mode and the columns menu.
#pragma once

#include "pageElements.h"

class terminal;

// Parts of the page found once per body build, so that the frequent lookups need not walk the
// thousands of elements of the terminals list: the list widget, the terminal page (the tabs with the
// version select beside them) and the list's context menu. Null when the body has none.
HELEMENT terminalsWidgetPart();
// An element of the terminal page or of the list's menu (the whole document while the page has no such
// part).
HELEMENT findOnTerminalPage(const char* selector);
HELEMENT findInListMenu(const char* selector);
std::vector<elementRef> findAllOnTerminalPage(const char* selector);

pageText mainPageHeadHtml();
void buildMainPageHead();
pageText mainPageBodyHtml();
void buildMainPageBody();
pageText settingsTabsHtml();
pageText utilityPageHtml();
void renderUtilityPage();
void onUtilitySelected(HELEMENT entry);
void openUtilityFromButton();
// The terminals mode with the record's entry selected and current.
void showTerminalInList(terminal* record);
void buildColumnsMenu();
// "Norvex v." + the setup wizard's version + " on " + its MAC; empty while it has no version.
pageText versionCaptionText();
