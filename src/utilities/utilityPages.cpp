/*
 * Builds the tools pages and the pieces they share. A utility number is first checked against the
 * boot-service table, whose numbers all get the one service page. Other numbers are looked up in a
 * fixed builder table, and an unknown number gives the text "Error". The helpers append a header,
 * a contents division and a terminal's check box to a page being built, set an element's text, and
 * show a box owned by the main window.
 */
#include "utilityPages.h"

#include "appMessage.h"
#include "bootServices.h"
#include "bootTypePage.h"
#include "cdImageGenerator.h"
#include "desktop.h"
#include "dexlinkStoragePage.h"
#include "dhcpRangesPage.h"
#include "dhcpSearchPage.h"
#include "displayNames.h"
#include "groupsPage.h"
#include "hiddenTerminalsPage.h"
#include "ignoreListPage.h"
#include "interfacesPage.h"
#include "servicePages.h"
#include "setupPassword.h"
#include "speedTestPage.h"
#include "terminal.h"
#include "updateImagesPage.h"
#include "versionsPage.h"

namespace {

// The pages besides the boot services' pages, whose numbers the boot-service table gives.
const struct {
    int id;
    pageText (*build)();
} builders[] = {
    {0, utility_cdbootPage},        {1, utility_dexlinkPage},         {2, utility_setuppassPage},
    {7, utility_interfacesPage},    {8, utility_dhcprangesPage},      {9, utility_ignorelistPage},
    {10, utility_seconddhcpPage},   {11, utility_hiddenterminalPage}, {12, utility_speedPage},
    {13, utility_versionsPage},     {15, utility_groupslistPage},     {16, utility_httpbootPage},
    {17, utility_updateImagesPage},
};

} // namespace

pageText utility_pageHtml(int utilityID) {
    // The boot-service check comes first, so a number in both tables gets the service page.
    if (bootServiceByUtility(utilityID)) return utility_servicePage();
    for (const auto& b : builders)
        if (b.id == utilityID) return b.build();
    return u"Error";
}

void appendUtilityHeader(pageText& out, const char16_t* title) {
    out += u"<div .utility_header>";
    out += title;
    out += u"</div>";
}

void appendUtilityContents(pageText& out, bool allowed) {
    out += allowed ? u"<div .utility_contents>" : u"<div .utility_contents disabled>";
}

void appendTerminalCheckbox(pageText& out, const terminal& t, const pageText& attributes) {
    char mac[macTextSize];
    strokaW name;
    terminalDisplayName(t.mac, name);
    // The MAC text goes into the tlgID attribute, which versions_changeChecked reads back to find
    // the terminal.
    out += u"<button" + attributes + u" tlgID=\"";
    appendAscii(out, t.mac.macToTextInto(mac, false));
    out += u"\">";
    appendEscaped(out, name.text);
    out += u"</button>";
}

void setInnerText(HELEMENT he, const pageText& text) {
    if (he) HTMLayoutSetElementInnerText16(he, text.c_str(), UINT(text.size()));
}

int utilityBox(const char16_t* text, const char16_t* caption, unsigned buttons) {
    return platform::messageBox(mainWindowHandle, text, caption, buttons);
}
