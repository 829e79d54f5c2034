/*
 * Searches for DHCP servers other than this one on the served networks. Building the page
 * refreshes the interfaces, the bind list and the sockets, and renders a start button, a result
 * line and a read-only text box. searchDhcpServers runs findOtherDhcpServers under a wait cursor
 * and writes the servers it found into the text box.
 */
#include "dhcpSearchPage.h"

#include <string>

#include "bindIPsList.h"
#include "desktop.h"
#include "dhcpServerProbe.h"
#include "interfacesPage.h"
#include "netInterfaces.h"
#include "programEnd.h"
#include "programLog.h"
#include "utilityPages.h"

namespace {
constexpr const char* fdkModule = "utilities";
} // namespace

pageText utility_seconddhcpPage() {
    refreshInterfaces();
    bindAddresses.load();
    syncInterfaceSockets();
    pageText out;
    appendUtilityHeader(out, u"Поиск DHCP-серверов в сети");
    out += u"<div .utility_contents><div .div_h><button id=\"startSearch\" class=\"command border\">Начать "
           u"поиск</button></div><p id=\"result\"></p>"
           u"<plaintext id=\"text_result\" readonly rows=\"5\" cols=\"40\"></plaintext></div>";
    return out;
}

bool searchDhcpServers() {
    HELEMENT line = findElement("p#result"), list = findElement("plaintext#text_result");
    if (!line) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // The previous cursor is saved and restored once the search ends; the early return above
    // happens before the cursor is changed.
    platform::cursorKind kept = platform::setCursor(platform::cursorKind::wait);
    // The zeroed buffer of 1024 units keeps the text terminated; its length is measured with
    // char_traits before it is copied into the control value.
    char16_t found[1024] = {};
    if (findOtherDhcpServers(found)) {
        setInnerText(line, u"Найдены DHCP-сервера: ");
        if (list) {
            VALUE v;
            ValueInit(&v);
            ValueStringDataSet(&v, found, UINT(std::char_traits<char16_t>::length(found)), 0);
            HTMLayoutControlSetValue(list, &v);
            ValueClear(&v);
        }
    } else if (!platform::programEnding()) {
        setInnerText(line, u"В сети не обнаружены DHCP-сервера.");
    }
    HTMLayoutUpdateElement(line, true);
    // The text box is optional: without it, only the result line is updated.
    if (list) HTMLayoutUpdateElement(list, true);
    platform::setCursor(kept);
    return true;
}
