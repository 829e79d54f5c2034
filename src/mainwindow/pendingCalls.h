// The call sites of the console's parts that are not built yet. Each function here stands where the
// main window calls that part, does nothing (or as little as its caller needs, said at the function)
// and reports nothing done. The work that builds a part deletes its functions from this file and
// calls its own instead; grep for "pending::" to find every call site.
#pragma once

#include <cstdint>
#include <string>

#include "htmlayout.h"

class terminal;

namespace pending {

// ---- The terminal page's panels (terminal-page work)
std::u16string noConfigPanelHtml();
std::u16string templatesPanelHtml();
std::u16string workplace1PanelHtml();
std::u16string workplace2PanelHtml();
std::u16string textPanelHtml();
std::u16string networkPanelHtml();
std::u16string logsPanelHtml();
void fillParametersList();
void buildScreens(int monitor);
void fillVideoPanel();
void markTemplatesListErrors();
void loadTextPanel();
void fillVersionSelect();
void showSettingsPanels(int state, bool noVersion, bool videoAvailable);
void updateWorkplacePanels();
void showNoConfigMac();
void fillTerminalDHCPPanel();
void refreshLogsPanel();
void fillTemplateSources();
void fillConnectionSources(int monitor);
void onSettingsTabShown(HELEMENT header);
bool handleVideoPanelEvent(BEHAVIOR_EVENT_PARAMS* params);
bool videoPanelDiffers();
// Until the workplace panel exists there is no workplace type to apply: the configuration is written
// as it is. True when it reached the disk.
bool applyWorkplaceType();
bool saveTerminalDHCP();
bool restoreTerminalDHCP();
bool saveTextConfig();
void restoreTextConfig();
bool saveVideo();
void updateTemplatesList();
void updateScreens();
void rebuildScreensDeferred();
void deleteTemplateSource(HELEMENT element);
void deleteConnectionSource(HELEMENT element);
bool confirmDeleteTemplateSource(HELEMENT element);
bool confirmDeleteConnectionSource(HELEMENT element);
int canDropConnection(HELEMENT element);
std::u16string connectionFileOfElement(HELEMENT element);
void onVersionChanged();
void addTerminalDHCPOption();
void editTerminalDHCPOption();
void removeTerminalDHCPOption();
void editDefaultDHCPOptions();
void changeTerminalIP();
void createTerminalConfig();
void addScreen();
void removeScreen(HELEMENT anchor);
void startTerminalLog();
void sendTerminalCommand(uint32_t ip, int command);
void testTextConfig();
void wakeTerminal();
void toggleHiddenScreen(HELEMENT button);
void setExtendDesktop();
void setSecondMonitor();
void addTerminalOption();
void removeTerminalOption();
void editTerminalOption();
void editTemplate(HELEMENT anchor, bool sourceList);
void copyTemplateSource(HELEMENT anchor);
void editConnectionSource(HELEMENT anchor);
void copyConnectionSource(HELEMENT anchor);
void editConnectionCorrection(HELEMENT anchor);
void removeTerminalTemplate(HELEMENT anchor);
void removeConnectionCorrection(HELEMENT anchor);
void removeTemplateSource(HELEMENT anchor);
void removeConnectionSource(HELEMENT anchor);
void addConnectionCorrection(HELEMENT anchor);
void newTemplateSource();
void newConnectionSource();
void addTemplateFromMenu(HELEMENT item);
void addConnectionFromMenu(HELEMENT item);
void addConnectionToScreenFromMenu(HELEMENT item);
void addSourceTemplateToTerminal(HELEMENT anchor);

// ---- The tools mode (utilities work)
// The page of the tools mode with that id; empty while the page is not built.
std::u16string utilityPage(int utilityID);
void fillInterfacesTable();
void utilities_onEvent(BEHAVIOR_EVENT_PARAMS* params);
void utilities_onKey(KEY_PARAMS* params);

} // namespace pending
