/*
 * Routes the tools mode's behaviour events. Edits, closed drop-downs and button clicks are told
 * apart by their command. Clicks go through a fixed table whose rows compare the element's id
 * (exactly, without case, or as a prefix), its name attribute or its handleGroupEvent attribute,
 * and then call a page function. Most rows end the routing once they act. The three update-image
 * rows and the group-event row let later rows still compare, so a group control can both mark the
 * group list changed and run its own action. The CD image page's field groups are enabled or
 * disabled through one helper that restyles divisions and sets the disabled state on controls.
 */
#include "utilitiesEvents.h"

#include <string>

#include "appMessage.h"
#include "bootTypePage.h"
#include "cdImageGenerator.h"
#include "dexlinkStoragePage.h"
#include "dhcpRangesPage.h"
#include "dhcpSearchPage.h"
#include "groupsPage.h"
#include "helpDocuments.h"
#include "hiddenTerminalsPage.h"
#include "httpsPassword.h"
#include "ignoreListPage.h"
#include "interfacesPage.h"
#include "logView.h"
#include "logWindow.h"
#include "mainWindowState.h"
#include "optionsDHCPText.h"
#include "pageHooks.h"
#include "passwordInputRow.h"
#include "programLog.h"
#include "servicePages.h"
#include "setupPassword.h"
#include "speedTestPage.h"
#include "updateImagesPage.h"
#include "versionsPage.h"

namespace {

constexpr const char* fdkModule = "utilities";

// How a row of the click table compares.
enum class match { id, idNoCase, idPrefixNoCase, name, groupEvent };

// One rule of the click table: how to compare, the text to compare with, whether routing continues
// after it acts, and the action, which is given the clicked element.
struct clickRow {
    match by;
    const char16_t* value;
    bool goOn; // the comparison goes on with the next rows after this one acted
    void (*run)(HELEMENT he);
};

// Runs the operation with the element's version attribute; an element without that attribute does
// nothing.
void withVersion(HELEMENT he, void (*operation)(const std::u16string&)) {
    if (hasAttribute(he, "version")) operation(elementAttribute(he, "version"));
}

// Marks the groups page as having unsaved changes; the table row using this goes on, so the
// clicked group control still reaches its own row further down.
void setGroupsChanged(HELEMENT) {
    groupsPending.changed = true;
}

// In the order the tools mode compares them: the first row that matches acts and ends the routing,
// except those marked to go on.
const clickRow clickRows[] = {
    {match::id, u"openImage", true, [](HELEMENT he) { withVersion(he, updateImages_openFolder); }},
    {match::id, u"removeImage", true, [](HELEMENT he) { withVersion(he, updateImages_remove); }},
    {match::id, u"generateImage", true, [](HELEMENT he) { withVersion(he, updateImages_generate); }},
    {match::groupEvent, u"1", true, setGroupsChanged},
    {match::id, u"groupAll_check", false, groups_onAllChecked},
    {match::id, u"saveBootType", false, [](HELEMENT) { bootType_save(); }},
    {match::id, u"restoreBootType", false, [](HELEMENT) { bootType_restore(); }},
    {match::id, u"terminals", false, [](HELEMENT) { mainState.uiMode = uiModeTerminals; }},
    {match::id, u"utilitypass_info", false, [](HELEMENT) { openPasswordHelp(); }},
    {match::id, u"utilitycdboot_info", false, [](HELEMENT) { openHelpPage(u"nviso.html"); }},
    {match::idNoCase, u"generatecd", false, [](HELEMENT) { cdboot_generateImage(); }},
    {match::id, u"service_logSave", false, [](HELEMENT) { logview_saveCurrentLog(); }},
    {match::id, u"service_logClear", false, [](HELEMENT) { logview_clearCurrentLog(); }},
    {match::id, u"service_logEnd", false, [](HELEMENT) { logview_scrollToEnd(); }},
    {match::id, u"service_start", false, [](HELEMENT) { startCurrentService(); }},
    {match::id, u"service_stop", false, [](HELEMENT) { stopCurrentService(); }},
    {match::id, u"service_restart", false, [](HELEMENT) { restartCurrentService(); }},
    {match::id, u"https_change_password", false, toggleHttpsPasswordBlock},
    {match::id, u"save_httpspass", false, [](HELEMENT) { onSaveHttpsPassword(); }},
    {match::id, u"view", false, [](HELEMENT he) { togglePasswordView(he, closestElement(he, "div")); }},
    {match::id, u"editDelete", false, dhcpRanges_deleteRow},
    {match::id, u"startSearch", false, [](HELEMENT) { searchDhcpServers(); }},
    {match::id, u"saveHiddenList", false, [](HELEMENT) { saveHiddenList(); }},
    {match::id, u"restoreGroupsList", false, [](HELEMENT) { groups_discardPending(); }},
    {match::id, u"saveGroupsList", false, [](HELEMENT) { groups_save(); }},
    {match::id, u"restoreHiddenList", false, [](HELEMENT) { pageHooks.renderUtilityPage(); }},
    {match::id, u"saveIgnoreList", false, [](HELEMENT) { ignoreList_save(); }},
    {match::id, u"restoreIgnoreList", false, [](HELEMENT) { ignoreList_restore(); }},
    {match::id, u"addFromList", false, [](HELEMENT) { ignoreList_addFromList(); }},
    {match::id, u"removeFromList", false, [](HELEMENT) { ignoreList_removeFromList(); }},
    {match::name, u"ignoreFlag", false, ignoreList_onMode},
    {match::id, u"startMeasure", false, [](HELEMENT) { measureRdpSpeed(); }},
    {match::id, u"selectAllVersions", false, [](HELEMENT) { versions_selectAll(); }},
    {match::id, u"selectNoneVersions", false, [](HELEMENT) { versions_selectNone(); }},
    {match::id, u"selectVersion", false, [](HELEMENT) { versions_selectByVersion(); }},
    {match::id, u"changeToVersion", false, [](HELEMENT) { versions_changeChecked(); }},
    {match::id, u"versionTerminal", false, versions_onRowClicked},
    {match::id, u"selectAll", false, [](HELEMENT) { interfaces_checkAll(true); }},
    {match::id, u"selectNone", false, [](HELEMENT) { interfaces_checkAll(false); }},
    {match::id, u"restoreInterfaces", false, [](HELEMENT) { pageHooks.renderUtilityPage(); }},
    {match::id, u"restoreRanges", false, [](HELEMENT) { pageHooks.renderUtilityPage(); }},
    {match::id, u"saveInterfaces", false, [](HELEMENT) { saveInterfaces(); }},
    {match::id, u"saveRanges", false, [](HELEMENT) { saveDhcpRanges(); }},
    {match::name, u"radioInterfaces", false, interfaces_onRadio},
    {match::name, u"defaultRouter", false, interfaces_onDefaultRouter},
    {match::name, u"radioIP", false, cdPage_onAddressSource},
    {match::name, u"radioConfig", false, cdPage_onConfigSource},
    {match::idPrefixNoCase, u"group_delete", false, groups_deleteRow},
    {match::id, u"addGroup", false, [](HELEMENT) { groups_addRow(); }},
    {match::idPrefixNoCase, u"group_up", false, groups_moveUp},
    {match::idPrefixNoCase, u"group_down", false, groups_moveDown},
    {match::idPrefixNoCase, u"group_config", false, groups_openConfig},
    {match::id, u"utility_view", false, [](HELEMENT he) { passwordInput_toggleView(mainWindowHandle, he); }},
    {match::id, u"utility_view2", false, [](HELEMENT he) { passwordInput_toggleView(mainWindowHandle, he); }},
    {match::id, u"restoreDexlinkSettings", false, [](HELEMENT) { pageHooks.renderUtilityPage(); }},
    {match::id, u"saveDexlinkSettings", false, [](HELEMENT) { saveDexlinkStorageSettings(); }},
    {match::name, u"Dexlink_saveType", false, dexlink_onSaveType},
};

// Example: the id "Group_Delete3" matches the idPrefixNoCase row "group_delete" but no exact id
// row. Name and groupEvent rows ignore the id and read an attribute of the element instead, and
// groupEvent compares with "1" without case.
bool rowMatches(const clickRow& row, HELEMENT he, const std::u16string& id) {
    switch (row.by) {
    case match::id:
        return id == row.value;
    case match::idNoCase:
        return equalNoCase(id.c_str(), row.value);
    case match::idPrefixNoCase:
        return wcsStartsWithNoCase(id.c_str(), row.value);
    case match::name:
        return elementAttribute(he, "name") == row.value;
    case match::groupEvent:
        return equalNoCase(elementAttribute(he, "handleGroupEvent").c_str(), row.value);
    }
    // Reached only if the row holds a value outside the enum.
    return false;
}

void onClick(HELEMENT he, const std::u16string& id) {
    // The element's handle is kept: an action may rebuild the page the element was on.
    elementRef keep(he);
    // Rows are tried in table order, so an element that several rows would match acts only at the
    // first of them, unless that row goes on.
    for (const clickRow& row : clickRows) {
        if (!rowMatches(row, he, id)) continue;
        row.run(he);
        // A row that goes on lets the loop continue, and a later matching row acts too.
        if (!row.goOn) return;
    }
}

// Any element with handleGroupEvent="1" marks the groups as changed, even one with no id. The
// password field updates its hash, and an element named ipedit is checked as an IP address.
void onEdit(HELEMENT he, const std::u16string& id) {
    if (equalNoCase(elementAttribute(he, "handleGroupEvent").c_str(), u"1")) groupsPending.changed = true;
    // Elements without an id stop here, so an ipedit field without an id is never checked.
    if (id.empty()) return;
    if (id == u"utility_pass") utility_updatePasswordHash(he);
    if (elementAttribute(he, "name") == u"ipedit") {
        HTMLayout_UseElement(he); // checkIPInput lets go of the reference it is given
        checkIPInput(he);
    }
}

// The listed divisions get "radio_list" or "radio_list disabled"; the controls are enabled or not.
struct toggledElement {
    // The selector given to findElement for this element.
    const char* selector;
    // True for a division, which gets its class changed; false for a control, whose disabled state
    // is changed.
    bool division;
};

// Stops at the first selector that finds nothing and reports an internal error, so the elements
// listed after it keep their previous state.
template <size_t N> void setGroupEnabled(const toggledElement (&elements)[N], bool enabled) {
    for (const toggledElement& e : elements) {
        HELEMENT he = findElement(e.selector);
        if (!he) {
            FDK_INTERNAL_ERROR();
            return;
        }
        // For a control, the HTMLayout state call adds the disabled bit when disabling, clears it
        // when enabling, and asks for the view to be updated.
        if (e.division)
            HTMLayoutSetAttributeByName(he, "class", enabled ? u"radio_list" : u"radio_list disabled");
        else
            HTMLayoutSetElementState(he, enabled ? 0 : STATE_DISABLED, enabled ? STATE_DISABLED : 0, true);
    }
}

// A radio pair: enabled when `onId` is the checked radio (or `offId` the unchecked one).
bool radioEnables(HELEMENT radio, const char16_t* onId, const char16_t* offId) {
    std::u16string id = elementId(radio);
    bool checked = elementState(radio) & STATE_CHECKED;
    // Example: for the radio with offId, checked gives false and unchecked gives true; a radio
    // with neither id always gives false.
    return (id == onId && checked) || (id == offId && !checked);
}

} // namespace

// SINKING and HANDLED are masked out of the command, so an event is routed alike in either phase,
// handled or not. The result is 0 in every case, null params included.
int utilities_onEvent(BEHAVIOR_EVENT_PARAMS* params) {
    if (!params) return 0;
    HELEMENT he = params->he;
    std::u16string id = elementId(he);
    switch (params->cmd & ~(SINKING | HANDLED)) {
    case EDIT_VALUE_CHANGED:
        onEdit(he, id);
        break;
    case POPUP_DISMISSED:
        // Each drop-down's handler is given the select whose popup has just closed.
        if (id == u"networkMedia") cdPage_onNetworkMedium(he);
        if (id == u"iterfacesList") dhcpRanges_onInterfaceChosen(he);
        break;
    case BUTTON_CLICK:
        // A click on an element without an id is not routed at all, even if a name or group-event
        // row would have matched it.
        if (!id.empty()) onClick(he, id);
        break;
    }
    return 0;
}

bool utilities_onKey(KEY_PARAMS*) {
    return false;
}

// The SSID and channel fields are enabled only when the select's caption equals "WiFi Wireless"
// exactly; any other caption disables them.
void cdPage_onNetworkMedium(HELEMENT select) {
    static const toggledElement wireless[] = {
        {"div#divSSID", true}, {"input#SSID", false}, {"div#divChannel", true}, {"select#channel", false}};
    setGroupEnabled(wireless, elementText(findElement("caption", select)) == u"WiFi Wireless");
}

// The twelve address entries (six divisions and their inputs) are enabled when radioIPcd is the
// checked radio or radioIPdhcp the unchecked one.
void cdPage_onAddressSource(HELEMENT radio) {
    static const toggledElement fields[] = {
        {"div#divClientIP", true},     {"input#clientIP", false},     {"div#divNetmask", true},
        {"input#netmask", false},      {"div#divRouterIP", true},     {"input#routerIP", false},
        {"div#divNameserverIP", true}, {"input#nameserverIP", false}, {"div#divTftpIP", true},
        {"input#tftpIP", false},       {"div#divTftpPrefix", true},   {"input#tftpPrefix", false},
    };
    setGroupEnabled(fields, radioEnables(radio, u"radioIPcd", u"radioIPdhcp"));
}

// The config select and the individual config table, with their divisions, are enabled together
// when radioConfigCD is checked or radioConfigDownload unchecked.
void cdPage_onConfigSource(HELEMENT radio) {
    static const toggledElement fields[] = {{"div#divConfigSelect", true},
                                            {"select#configSelect", false},
                                            {"table#individualConfigSelect", false},
                                            {"div#divIndividualConfigSelect", true}};
    setGroupEnabled(fields, radioEnables(radio, u"radioConfigCD", u"radioConfigDownload"));
}
