/*
 * Keeps each section's modified flag in mainState and shows it on that section's Save and Restore
 * buttons on the terminal page. Each mark function stores its flag first and then passes its own
 * pair of button ids to setSectionDirty, so the flag changes even when the buttons are not found.
 * hasUnsavedChanges reads these flags together with hostModified and the video panel's difference.
 */
#include "sectionState.h"

#include <string>

#include "mainPage.h"
#include "mainWindowState.h"
#include "pageElements.h"
#include "videoPanel.h"

// Builds the selectors "button#<saveId>" and "button#<restoreId>". If either button is missing,
// neither changes, so the two always change together. Clearing sets only outline-style to none and
// leaves the other outline values in place for the next glow.
void setSectionDirty(bool on, const char* saveId, const char* restoreId) {
    std::string saveSelector = std::string("button#") + saveId;
    std::string restoreSelector = std::string("button#") + restoreId;
    HELEMENT save = findOnTerminalPage(saveSelector.c_str());
    HELEMENT restore = findOnTerminalPage(restoreSelector.c_str());
    if (!save || !restore) return;
    if (on) {
        changeState(save, 0, STATE_DISABLED);
        changeState(restore, 0, STATE_DISABLED);
        setStyle(save, "outline-style", u"glow");
        setStyle(save, "outline-color", u"white");
        setStyle(save, "outline-width", u"1px");
        setStyle(save, "outline-offset", u"3px");
    } else {
        changeState(save, STATE_DISABLED, 0);
        changeState(restore, STATE_DISABLED, 0);
        setStyle(save, "outline-style", u"none");
    }
    HTMLayoutUpdateElement(save, false);
    HTMLayoutUpdateElement(restore, false);
}

void markConfigModified(bool on) {
    mainState.configModified = on;
    setSectionDirty(on, "save_config", "restore_config");
}

void markScreensModified(bool on) {
    mainState.screensModified = on;
    setSectionDirty(on, "save_screens_config", "restore_screens_config");
}

void markScreensM2Modified(bool on) {
    mainState.screensModifiedM2 = on;
    setSectionDirty(on, "M2_save_screens_config", "M2_restore_screens_config");
}

void markTextModified(bool on) {
    mainState.textModified = on;
    setSectionDirty(on, "save_textconfig", "restore_textconfig");
}

void markDhcpModified(bool on) {
    mainState.dhcpModified = on;
    setSectionDirty(on, "terminals_dhcp_save", "terminals_dhcp_restore");
}

void markCurrentScreensModified() {
    if (mainState.monitor2Context)
        markScreensM2Modified(true);
    else
        markScreensModified(true);
}

bool hasUnsavedChanges() {
    const mainWindowState& s = mainState;
    return s.configModified || s.screensModified || s.screensModifiedM2 || s.textModified || s.dhcpModified ||
           s.hostModified || videoPanelDiffers();
}
