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

// ---- Dialogs (dialogs work)
terminal* addTerminalDialog() {
    return nullptr;
}
bool copyToDialog() {
    return false;
}

// ---- Boot media (boot-media work)
void USBwizardDialog(bool) {}
void refreshUSBDiskList() {}
std::u16string utility_cdbootPage() {
    return {};
}
void cdboot_generateImage() {}

// ---- Remote control (remote-control work)
void startDexlinkSession(terminal&) {}
std::u16string htmlPasswordInputRow(const std::u16string& value, const std::u16string& id,
                                    const std::u16string& tabindex, const std::u16string& viewButtonId,
                                    const std::u16string& viewInputId, const std::u16string& enterButtonId,
                                    const std::u16string& placeholder, const std::u16string& size) {
    std::u16string html = u"<div style=\"flow:vertical;\">";
    html += u"<div .div_h style=\"width:min-intrinsic;\"><div .div_h "
            u"style=\"width:min-intrinsic;background-color:"
            u"white;height:1em; border:1px solid  #8380A0;\">";
    html += u"<input style=\"border:1px solid white\" novalue=\"" + placeholder + u"\" maxLength=" + u"16" +
            u" size=" + size + u" id=\"" + id + u"\"  tabindex=" + tabindex + u" type=\"password\" filter='" +
            u" ~~" + u"' value='" + value + u"'></input>";
    html +=
        u"<button id=\"" + viewButtonId + u"\" input=\"" + viewInputId +
        u"\" tabindex=-1 class=\"command viewbutton\" style=\"background-color:white;height:1em\"></button>";
    html += u"</div>";
    if (!enterButtonId.empty())
        html += u"<button id=\"" + enterButtonId + u"\" tabindex=2 class=\"command enterbutton\"></button>";
    html += u"</div></div>";
    return html;
}
void passwordInput_toggleView(HWND, HELEMENT) {}
void readDexlinkSaveSettings() {}
bool saveDexlinkSaveSettings() {
    return false;
}
uint32_t dexlinkSaveType() {
    return 0;
}
void setDexlinkSaveType(uint32_t) {}
bool dexlinkKeyCheckFile(char16_t* out260) {
    out260[0] = 0;
    return false;
}
int verifyDexlinkMasterKey(const uint8_t*) {
    return -2;
}
void clearDexlinkMasterKey() {}
int setDexlinkMasterKey(const uint8_t*, uint32_t) {
    return 0;
}
bool writeDexlinkKeyCheck() {
    return false;
}

} // namespace pending
