#include "pendingCalls.h"

#include <cstring>

#include "allocator.h"
#include "terminalActions.h"

namespace pending {

// ---- Boot services, log store and log view, the in-session setup wizard (boot-services work)
bool logging_registerClass() {
    return true;
}
void startListenerThread() {}
// The receiver owns the MAC block; the log connection's record goes with the log store.
void logging_connectionClosed(uint8_t* mac) {
    fdkheap::release(mac);
}
void logview_attachWindow(NMHL_CREATE_CONTROL*) {}
void logview_detachWindow(NMHL_DESTROY_CONTROL*) {}
bool logview_command(SCROLL_PARAMS*) {
    return false;
}
void logview_saveCurrentLog() {}
void logview_scrollToEnd() {}
void logview_clearCurrentLog() {}
void logview_invalidate() {}
void pollSetupWizard() {}
// No wizard: no MAC and no version text.
void setupWizardState(uint8_t* mac6, char* version16) {
    std::memset(mac6, 0, 6);
    version16[0] = 0;
}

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

// ---- Dialogs (dialogs work)
terminal* addTerminalDialog() {
    return nullptr;
}
bool copyToDialog() {
    return false;
}

// ---- The tools mode (utilities work)
std::u16string utilityPage(int) {
    return {};
}
void fillInterfacesTable() {}
void utilities_onEvent(BEHAVIOR_EVENT_PARAMS*) {}
void utilities_onKey(KEY_PARAMS*) {}

// ---- Boot media (boot-media work)
void USBwizardDialog(bool) {}
void refreshUSBDiskList() {}

// ---- Remote control (remote-control work)
void startDexlinkSession(terminal&) {}

} // namespace pending
