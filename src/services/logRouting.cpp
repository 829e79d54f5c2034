/*
 * Routes each log record the UI thread receives to the right log. A record is either a boot
 * service's line or a line keyed by a terminal's address or MAC. Service lines go to the service's
 * log first and only then to a terminal. Routing to a terminal overwrites the line's bracket in
 * place, so the order of those two steps matters. A terminal is found by IPv4, then by MAC, then
 * through the ARP table. Failing that, a record is made and registered. All window updates go
 * through the optional hooks in windowHooks, and each hook is tested for null before it is called.
 */
#include "logRouting.h"

#include <cstring>

#include "allocator.h"
#include "arpLookup.h"
#include "bootServices.h"
#include "ipv4.h"
#include "logStore.h"
#include "logWindow.h"
#include "loggingRecord.h"
#include "mainWindowHooks.h"
#include "netInterfaces.h"
#include "programLog.h"
#include "terminal.h"
#include "terminalRegistry.h"
#include "versionPlugins.h"

mainWindowHooks windowHooks;

namespace {

constexpr const char* fdkModule = "logging";
constexpr uint32_t loopback = 0x0100007F; // 127.0.0.1
// The search for ']' covers at most 32 characters after '[', so a longer address is not
// recognised.
constexpr size_t maxAddressLength = 31;

bool inTerminalsMode() {
    return windowHooks.inTerminalsMode && windowHooks.inTerminalsMode();
}

void updateListEntry(terminal* record) {
    if (windowHooks.terminalsList_updateTerminal) windowHooks.terminalsList_updateTerminal(record);
}

// A match against any local interface's MAC makes the record a server's.
bool isServerMac(const MAC& mac) {
    for (uint32_t i = 0; i < interfaceCount(); ++i)
        if (memcmp(interfaceAt(i).mac, mac.bytes, 6) == 0) return true;
    return false;
}

void destroyRecord(terminal* record) {
    record->deleteThis();
}

// The text goes to the log of the address's terminal; a terminal made for it gets the text before it
// is registered, without a repaint.
void appendToTerminalOf(uint32_t ip, const MAC& mac, const char* text) {
    bool created = false;
    terminal* record = logging_terminalForAddress(ip, mac, &created);
    if (!record) return;
    if (!created) {
        logging_appendToLog(record->log, text);
        return;
    }
    logBuffer_append(record->log, text);
    // logging_registerNewTerminal leaves a record it could not register with the caller, so it is
    // destroyed here.
    if (!logging_registerNewTerminal(record)) destroyRecord(record);
}

} // namespace

terminal* findTerminalByIp(uint32_t ip) {
    terminalsIterator all(terminalRegistry.all);
    while (all.next())
        if (all.current()->ip == ip) return all.current();
    return nullptr;
}

bool logging_parseLineAddress(const char* line, uint32_t* ip, MAC* mac, size_t* bracketLength) {
    if (!line || line[0] != '[') return false;
    const char* end =
        static_cast<const char*>(memchr(line + 1, ']', strnlen(line + 1, maxAddressLength + 1)));
    if (!end) return false;
    char address[maxAddressLength + 1];
    size_t length = size_t(end - line - 1);
    memcpy(address, line + 1, length);
    address[length] = 0;
    uint32_t parsed = 0;
    MAC found;
    // The dotted IPv4 form is tried first; only text that is not an IPv4 is tried as a colon MAC,
    // and that MAC must be real.
    if (!ipFromTextA(address, &parsed)) {
        parsed = 0;
        if (!found.macFromTextColonA(address) || !macIsReal(found)) return false;
    }
    if (parsed == loopback) return false;
    *ip = parsed;
    *mac = found;
    *bracketLength = length;
    return true;
}

bool logging_handleReread(const char* line) {
    uint32_t ip = 0;
    MAC mac;
    size_t length = 0;
    // " reread" may follow the bracket anywhere in the line, but the line must still start with a
    // valid address.
    if (!strstr(line, "] reread") || !logging_parseLineAddress(line, &ip, &mac, &length)) return false;
    terminal* found = nullptr;
    terminalsIterator all(terminalRegistry.all);
    while (!found && all.next()) {
        terminal* t = all.current();
        // A line that carried an IPv4 matches on IP, and a MAC line matches on MAC.
        if (ip ? t->ip == ip : t->mac == mac) found = t;
    }
    if (found) {
        // The identity is reloaded and the plugin looked up again for its version. The terminal
        // list is refreshed only in terminals mode, and the DHCP panel and version select only
        // when this terminal is the current one.
        found->terminalID::load();
        found->plugin = findVersionPlugin(found->version);
        if (inTerminalsMode()) {
            updateListEntry(found);
            if (found == currentTerminal) {
                if (windowHooks.fillTerminalDHCPPanel) windowHooks.fillTerminalDHCPPanel();
                if (windowHooks.fillVersionSelect) windowHooks.fillVersionSelect();
            }
        }
    } else if (!ip) {
        auto* record = new terminal(mac);
        if (!logging_registerNewTerminal(record)) destroyRecord(record);
    }
    return true;
}

terminal* logging_terminalForAddress(uint32_t ip, const MAC& mac, bool* created) {
    *created = false;
    if (ip)
        if (terminal* t = findTerminalByIp(ip)) return t;
    if (macIsReal(mac))
        if (terminal* t = findTerminalByMac(mac)) return t;
    MAC known = mac;
    if (ip) {
        // Without an ARP entry for the IPv4 no terminal can be found or made.
        if (!findMacOfIp(&known, ip)) return nullptr;
        if (terminal* t = findTerminalByMac(known)) {
            uint32_t before = t->ip;
            // A terminal found only through ARP takes this IPv4; it is saved only when setIP
            // actually changed it.
            t->setIP(ip, false);
            if (t->ip != before) t->saveIP();
            updateListEntry(t);
            return t;
        }
    }
    if (!macIsReal(known)) return nullptr;
    *created = true;
    return new terminal(known, ip);
}

void logging_routeServiceLineToTerminal(char* line, const char* serviceName) {
    uint32_t ip = 0;
    MAC mac;
    size_t length = 0;
    if (!logging_parseLineAddress(line, &ip, &mac, &length)) return;
    size_t nameLength = strlen(serviceName);
    if (length < nameLength) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // "[address]" becomes "[NAME]" ending where the address ended.
    char* rewritten = line + (length - nameLength);
    memcpy(rewritten + 1, serviceName, nameLength);
    rewritten[0] = '[';
    appendToTerminalOf(ip, mac, rewritten);
}

void logging_routeAddressLine(uint32_t ip, const char* text) {
    appendToTerminalOf(ip, MAC(), text);
}

bool logging_registerNewTerminal(terminal* record) {
    if (!record) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // A record with no real MAC, or whose identity could not be saved, is not registered.
    if (!macIsReal(record->mac) || !record->terminalID::save()) return false;
    record->terminalID::load();
    record->plugin = findVersionPlugin(record->version);
    record->loadDhcp();
    // The console does not list the server itself.
    if (isServerMac(record->mac)) record->hidden = 1;
    if (!windowHooks.terminalsList_addTerminal) return registerTerminal(record);
    windowHooks.terminalsList_addTerminal(record);
    // Registration through the list hook counts as a success only if the registry now returns this
    // very record for its MAC.
    return findTerminalByMac(record->mac) == record;
}

void logging_handleRecord(uint8_t* record) {
    if (!record) {
        FDK_INTERNAL_ERROR();
        return;
    }
    switch (record[0]) {
    case loggingRecordByAddress: {
        uint8_t source = record[1];
        char* text = reinterpret_cast<char*>(record + loggingRecordAddressHeader);
        if (source == logSourceTerminal) {
            uint32_t ip;
            // The IPv4 sits in bytes 2 to 5 of the record; memcpy reads it with no alignment
            // requirement.
            memcpy(&ip, record + 2, 4);
            logging_routeAddressLine(ip, text);
        } else if (const bootService* service = bootServiceBySource(source)) {
            if (!logging_handleReread(text)) {
                // The service log gets the line before it is routed, because routing rewrites the
                // bracket in place.
                logging_appendToLog(serviceLogs[service->selector - 1], text);
                logging_routeServiceLineToTerminal(text, service->label);
            }
        } else {
            FDK_INTERNAL_ERROR();
        }
        break;
    }
    case loggingRecordByMac: {
        MAC mac;
        memcpy(mac.bytes, record + 1, 6);
        // A MAC record for an unknown terminal is dropped, and the view repaints only when that
        // terminal's log is the one shown.
        if (terminal* t = findTerminalByMac(mac)) {
            logBuffer_append(t->log, reinterpret_cast<char*>(record + loggingRecordMacHeader));
            if (isShownLog(t->log)) logview_invalidate();
        }
        break;
    }
    default:
        FDK_INTERNAL_ERROR();
        break;
    }
    // The record is released on every path, including unknown kinds and sources.
    fdkheap::release(record);
}
