#include "pendingCalls.h"

#include "terminalActions.h"

namespace pending {

// ---- The terminal page's panels (terminal-page work)
std::u16string noConfigPanelHtml() {
    return {};
}
std::u16string templatesPanelHtml() {
    return {};
}
std::u16string workplace1PanelHtml() {
    return {};
}
std::u16string workplace2PanelHtml() {
    return {};
}
std::u16string textPanelHtml() {
    return {};
}
std::u16string networkPanelHtml() {
    return {};
}
std::u16string logsPanelHtml() {
    return {};
}
void fillParametersList() {}
void buildScreens(int) {}
void fillVideoPanel() {}
void markTemplatesListErrors() {}
void loadTextPanel() {}
void fillVersionSelect() {}
void showSettingsPanels(int, bool, bool) {}
void updateWorkplacePanels() {}
void showNoConfigMac() {}
void fillTerminalDHCPPanel() {}
void refreshLogsPanel() {}
void fillTemplateSources() {}
void fillConnectionSources(int) {}
void onSettingsTabShown(HELEMENT) {}
bool handleVideoPanelEvent(BEHAVIOR_EVENT_PARAMS*) {
    return false;
}
bool videoPanelDiffers() {
    return false;
}
bool applyWorkplaceType() {
    return saveCurrentConfigChecked();
}
bool saveTerminalDHCP() {
    return false;
}
bool restoreTerminalDHCP() {
    return false;
}
bool saveTextConfig() {
    return false;
}
void restoreTextConfig() {}
bool saveVideo() {
    return false;
}
void updateTemplatesList() {}
void updateScreens() {}
void rebuildScreensDeferred() {}
void deleteTemplateSource(HELEMENT) {}
void deleteConnectionSource(HELEMENT) {}
bool confirmDeleteTemplateSource(HELEMENT) {
    return false;
}
bool confirmDeleteConnectionSource(HELEMENT) {
    return false;
}
int canDropConnection(HELEMENT) {
    return -1;
}
std::u16string connectionFileOfElement(HELEMENT) {
    return {};
}
void onVersionChanged() {}
void addTerminalDHCPOption() {}
void editTerminalDHCPOption() {}
void removeTerminalDHCPOption() {}
void editDefaultDHCPOptions() {}
void changeTerminalIP() {}
void createTerminalConfig() {}
void addScreen() {}
void removeScreen(HELEMENT) {}
void startTerminalLog() {}
void sendTerminalCommand(uint32_t, int) {}
void testTextConfig() {}
void wakeTerminal() {}
void toggleHiddenScreen(HELEMENT) {}
void setExtendDesktop() {}
void setSecondMonitor() {}
void addTerminalOption() {}
void removeTerminalOption() {}
void editTerminalOption() {}
void editTemplate(HELEMENT, bool) {}
void copyTemplateSource(HELEMENT) {}
void editConnectionSource(HELEMENT) {}
void copyConnectionSource(HELEMENT) {}
void editConnectionCorrection(HELEMENT) {}
void removeTerminalTemplate(HELEMENT) {}
void removeConnectionCorrection(HELEMENT) {}
void removeTemplateSource(HELEMENT) {}
void removeConnectionSource(HELEMENT) {}
void addConnectionCorrection(HELEMENT) {}
void newTemplateSource() {}
void newConnectionSource() {}
void addTemplateFromMenu(HELEMENT) {}
void addConnectionFromMenu(HELEMENT) {}
void addConnectionToScreenFromMenu(HELEMENT) {}
void addSourceTemplateToTerminal(HELEMENT) {}

// ---- The tools mode (utilities work)
std::u16string utilityPage(int) {
    return {};
}
void fillInterfacesTable() {}
void utilities_onEvent(BEHAVIOR_EVENT_PARAMS*) {}
void utilities_onKey(KEY_PARAMS*) {}

} // namespace pending
