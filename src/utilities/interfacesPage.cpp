/*
 * Builds the interfaces page and stores its choices. The page lists each network interface with a
 * checkbox and a router field, and the radios switch that list on or off. The save first checks
 * every chosen router row and the length of the bind list. It then writes the list to the
 * registry, applies the routers, reloads the served addresses, fills the table again and restarts
 * the services. syncInterfaceSockets keeps the interface sockets matched to the local addresses
 * after each reload.
 */
#include "interfacesPage.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "appMessage.h"
#include "bindIPsList.h"
#include "bootServices.h"
#include "boundedText.h"
#include "ipv4.h"
#include "netInterfaces.h"
#include "optionsDHCPText.h"
#include "programLog.h"
#include "registry.h"
#include "routers.h"
#include "servicePages.h"
#include "socketSet.h"
#include "systemHandles.h"
#include "utilityPages.h"

namespace {

constexpr const char* fdkModule = "utilities";

pageText dotted(uint32_t ip) {
    char16_t text[16];
    return ipToTextW(text, ip);
}

// Interfaces are read again before the bind list is loaded, and the sockets are matched last, once
// both are current.
void refreshServedAddresses() {
    refreshInterfaces();
    bindAddresses.load();
    syncInterfaceSockets();
}

// A router row of the page, checked before anything is stored.
struct routerRow {
    uint32_t interfaceIp, mask, router;
};

// The routers of the chosen interfaces; false (with the box shown) at the first row that is wrong.
bool readRouters(HELEMENT root, std::vector<routerRow>& rows) {
    // Only rows whose interface checkbox is checked are read; the routers of unchecked interfaces
    // are left unchanged.
    for (HELEMENT input : elementsMatching(root, "input[name=routerIP]")) {
        HELEMENT row = closestElement(input, "tr");
        HELEMENT chosen = row ? findElement("button[name=interfaceIP]", row) : nullptr;
        if (!chosen || !(elementState(chosen) & STATE_CHECKED)) continue;
        routerRow r{};
        if (!ipFromTextW(elementText(input).c_str(), &r.router) ||
            !ipFromTextW(elementAttribute(input, "mask").c_str(), &r.mask) ||
            !ipFromTextW(elementAttribute(input, "interface").c_str(), &r.interfaceIp)) {
            utilityBox(u"Неправильно указан шлюз.", u"Ошибка");
            return false;
        }
        if ((r.interfaceIp & r.mask) != (r.router & r.mask)) {
            utilityBox(u"Шлюз находится не в той же подсети, что интерфейс.", u"Ошибка");
            return false;
        }
        rows.push_back(r);
    }
    return true;
}

// The BindIP value: each chosen address and a NUL, then a NUL. False (with the box shown) when it would
// not load back.
bool buildBindList(HELEMENT root, std::vector<std::string>& chosen) {
    // With fewer than two interfaces, or with the all-interfaces choice, the chosen list stays
    // empty and the save stores an empty value.
    if (interfaceCount() < 2 || !isInterfacesListChosen()) return true;
    uint32_t used = 0;
    for (HELEMENT box : elementsMatching(root, "button[name=interfaceIP]")) {
        if (!(elementState(box) & STATE_CHECKED)) continue;
        char text[65];
        wideToNarrowN(text, elementAttribute(box, "value").c_str(), sizeof text);
        uint32_t length = uint32_t(strlen(text)) + 1;
        // The check counts each address with its NUL plus one final NUL. With addresses of 11 and
        // 12 characters, the first needs 13 and leaves used at 12; the second needs 12 + 13 + 1 =
        // 26 within the capacity.
        if (used + length + 1 > bindIPValueCapacity) {
            utilityBox(u"Выбрано слишком много интерфейсов: службы не прочитают такой длинный список. "
                       u"Выберите меньше интерфейсов.",
                       u"Ошибка");
            return false;
        }
        used += length;
        chosen.push_back(text);
    }
    return true;
}

// False with errno when the value was not stored (a failed close is an internal error: the value is
// stored all the same).
bool writeBindList(const std::vector<std::string>& chosen) {
    platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
    if (!key) return false;
    bool written = platform::regSetMultiString(key, "BindIP", chosen);
    // errno is kept across the close, so the caller reports the error of the write and not that of
    // the close.
    int error = errno;
    if (!platform::regCloseKey(key)) FDK_INTERNAL_ERROR();
    errno = error;
    return written;
}

void setEnabled(HELEMENT he, bool enabled) {
    HTMLayoutSetElementState(he, enabled ? 0 : STATE_DISABLED, enabled ? STATE_DISABLED : 0, true);
}

} // namespace

pageText utility_interfacesPage() {
    refreshServedAddresses();
    bool allowed = isAdministrator();
    // An empty bind list means all interfaces: the all radio is checked, and the flag text renders
    // the per-interface controls disabled.
    bool all = bindAddresses.size() == 0;
    const char16_t* flag = all ? u" disabled " : u"";
    pageText out;
    appendUtilityHeader(out, u"Интерфейсы");
    appendUtilityContents(out, allowed);
    out += u"<button type=\"radio\" id=\"radioInterfacesAll\" name=\"radioInterfaces\" value=\"all\"";
    if (all) out += u" checked";
    out += u">Слушать все интерфейсы</button><br>";
    out += u"<button type=\"radio\" id=\"radioInterfacesList\" name=\"radioInterfaces\" value=\"list\"";
    if (!all) out += u" checked";
    out += u">Список интерфейсов</button><br>";
    // The flag is kept as a table attribute because fillInterfacesTable fills the rows later and
    // must disable their checkboxes the same way.
    out += u"<table id=\"tableInterfacesIP\" flag=\"";
    out += flag;
    out += u"\" style=\"border:1px solid #8380A0; padding-left:30px\"></table>";
    out += u"<div .div_h><button id=\"selectAll\" class=\"command\"";
    out += flag;
    out += u">Выбрать все</button><button id=\"selectNone\" class=\"command\"";
    out += flag;
    out += u">Очистить все</button></div>";
    out +=
        u"<div .div_h><button id=\"saveInterfaces\" class=\"command savebutton\">Сохранить и перезапустить "
        u"службы</button><button id=\"restoreInterfaces\" class=\"command "
        u"cancelbutton\">Восстановить</button></div></div>";
    // Without administrator rights the notice is appended, and saveInterfaces returns before the
    // restart.
    if (!allowed) out += runAsAdministratorText;
    return out;
}

void fillInterfacesTable() {
    HELEMENT table = findElement("table#tableInterfacesIP");
    if (!table) {
        FDK_INTERNAL_ERROR();
        return;
    }
    pageText flag = elementAttribute(table, "flag");
    pageText rows;
    for (uint32_t i = 0; i < interfaceCount(); ++i) {
        const netInterface& n = interfaceAt(i);
        // An adapter named like the placeholder, compared without regard to case, gets no heading
        // row.
        if (!equalNoCase(n.adapterName, u"Undefined adapter")) {
            rows += u"<tr><td colspan=\"2\">";
            appendEscaped(rows, n.adapterName);
            rows += u"</td></tr>";
        }
        pageText ip = dotted(n.ip), mask = dotted(n.mask);
        uint32_t router = routerOfInterface(n);
        // A router equal to the interface's gateway is shown as the default: its box is checked
        // and its field is disabled.
        bool byDefault = router == n.gateway;
        rows += u"<tr><td><button type=\"checkbox\" name=\"interfaceIP\" value=\"" + ip + u"\"";
        if (isBindableIp(n.ip)) rows += u" checked";
        rows += u" " + flag + u">" + ip + u"\\" + mask + u"</button></td>";
        rows += u"<td>Маршрутизатор:<button type=\"checkbox\" id=\"defaultRouter\" name=\"defaultRouter\"";
        if (byDefault) rows += u" checked";
        // The field carries its interface address and mask as attributes; readRouters and
        // interfaces_onDefaultRouter read them back.
        rows += u">По умолчанию</button><input type=\"text\" name=\"routerIP\" interface=\"" + ip +
                u"\" mask=\"" + mask + u"\" value=\"" + dotted(router) + u"\"";
        if (byDefault) rows += u" disabled";
        rows += u"></td></tr>";
    }
    setElementHtml(table, rows);
    HTMLayoutUpdateElement(table, true);
}

void saveInterfaces() {
    HELEMENT root = mainRoot();
    if (!root) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // Every row is checked before anything is stored, so a refused save changes nothing.
    std::vector<routerRow> rows;
    if (!readRouters(root, rows)) return;
    std::vector<std::string> chosen;
    if (!buildBindList(root, chosen)) return;
    // The list first: one the registry does not take is told, and then nothing is stored, nothing
    // restarted, and the page keeps the choice for another Save.
    if (!writeBindList(chosen)) {
        showSettingNotStored(mainWindowHandle, u"список интерфейсов", platform::regRoot::localMachine, errno);
        return;
    }
    // All rows were checked earlier, so each one is applied without further checks.
    for (const routerRow& r : rows)
        setRouterOfInterface(r.interfaceIp, r.mask, r.router);
    // The served addresses and the table are rebuilt from the new settings, so the page shows what
    // was stored.
    refreshServedAddresses();
    fillInterfacesTable();
    if (!isAdministrator()) return;
    // Every service, in the order of the boot-service table.
    int pages[bootServiceCount];
    for (int i = 0; i < bootServiceCount; ++i)
        pages[i] = bootServices[i].utilityID;
    restartRunningServices(pages, bootServiceCount, 7);
}

void syncInterfaceSockets() {
    localIpList served;
    listLocalIps(served);
    auto isServed = [&](uint32_t ip) {
        for (uint32_t i = 0; i < served.count; ++i)
            if (served.items[i] == ip) return true;
        return false;
    };
    // The index moves on only when an entry is kept, so no entry is passed over after a removal.
    for (uint32_t i = 0; i < interfaceSockets.count();) {
        uint32_t ip = interfaceSockets.entryAt(i).ip;
        if (isServed(ip)) {
            ++i;
            continue;
        }
        char text[16];
        printMessage("Delete old interface IP=%s.", ipToTextA(text, ip));
        interfaceSockets.remove(ip);
    }
    // Every socket left belongs to a served address, so equal counts are taken to mean none is
    // missing.
    if (interfaceSockets.count() == served.count) return;
    for (uint32_t i = 0; i < served.count; ++i) {
        bool present = false;
        for (uint32_t k = 0; k < interfaceSockets.count() && !present; ++k)
            present = interfaceSockets.entryAt(k).ip == served.items[i];
        // Each served address found among no socket gets its sockets bound.
        if (!present) bindInterfaceSockets(interfaceSockets, served.items[i]);
    }
}

void interfaces_onRadio(HELEMENT radio) {
    HELEMENT root = mainRoot();
    if (!root) {
        FDK_INTERNAL_ERROR();
        return;
    }
    std::u16string id = elementId(radio);
    bool checked = elementState(radio) & STATE_CHECKED;
    // The list controls are enabled when the list radio becomes checked or the all radio becomes
    // unchecked, whichever of the two radios reports the change.
    bool enable = (id == u"radioInterfacesList" && checked) || (id == u"radioInterfacesAll" && !checked);
    HELEMENT table = findElement("table#tableInterfacesIP", root);
    for (HELEMENT box : elementsMatching(table, "button[name='interfaceIP']"))
        setEnabled(box, enable);
    HELEMENT all = findElement("button#selectAll", root), none = findElement("button#selectNone", root);
    if (!all || !none) {
        FDK_INTERNAL_ERROR();
        return;
    }
    setEnabled(all, enable);
    setEnabled(none, enable);
}

void interfaces_onDefaultRouter(HELEMENT checkbox) {
    HELEMENT row = closestElement(checkbox, "tr");
    HELEMENT input = row ? findElement("input", row) : nullptr;
    if (!input) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // Clearing the box only unlocks the field and keeps its text; checking it puts in the
    // interface's gateway and locks the field.
    if (!(elementState(checkbox) & STATE_CHECKED)) {
        setEnabled(input, true);
        return;
    }
    uint32_t ip = 0;
    if (!ipFromTextW(elementAttribute(input, "interface").c_str(), &ip)) return;
    const netInterface* n = interfaceByIp(ip);
    if (!n) return;
    pageText gateway = dotted(n->gateway);
    HTMLayoutSetElementInnerText16(input, gateway.c_str(), UINT(gateway.size()));
    setEnabled(input, false);
}

void interfaces_checkAll(bool checked) {
    // True checks every interface box and false clears all of them, whatever their disabled state.
    for (HELEMENT box : elementsMatching(mainRoot(), "button[name=interfaceIP]"))
        HTMLayoutSetElementState(box, checked ? STATE_CHECKED : 0, checked ? 0 : STATE_CHECKED, true);
}
