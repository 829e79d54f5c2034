/*
 * Looks up rows of the boot service table by any of their keys and drives those services through
 * the service manager. queryService, startService and stopService run the manager's calls; the
 * last two poll the state through waitForState. The mailslot helpers write the one-byte connect
 * request '8'. The program's end runs through every wait and turns a cut-short call into a quiet
 * false rather than a report.
 */
#include "bootServices.h"

#include <cerrno>
#include <cstring>

#include "clock.h"
#include "mailslot.h"
#include "mainWindowHooks.h"
#include "programEnd.h"
#include "programLog.h"

// The row order is the order of waking and restarting. source, utilityID and selector each give a
// distinct key per row, so each lookup by them finds at most one row.
const bootService bootServices[bootServiceCount] = {
    {"TFTP", "Norvex TFTP", "\\\\.\\mailslot\\NVFTPLogging", 2, 3, 1, u"tftpservice", u"Служба TFTP"},
    {"DHCP", "Norvex DHCP", "\\\\.\\mailslot\\NVDHCPLogging", 3, 6, 2, u"dhcpservice", u"Служба DHCP"},
    {"HTTP", "Norvex HTTP", "\\\\.\\mailslot\\NVHTTPLogging", 4, 4, 3, u"httpservice", u"Служба HTTP"},
    {"HTTPS", "Norvex HTTPS", "\\\\.\\mailslot\\NVS_Logging", 5, 5, 4, u"httpsservice",
     u"Управление сервером по HTTPS"},
};

namespace {

constexpr const char* fdkModule = "bootServices";

// Queries until the service is in `wanted` (true). A failed query is reported; after the last query
// the state seen is logged with `failure`. The program's end cuts the wait short, quietly: false.
bool waitForState(platform::scHandle service, uint32_t wanted, const char* failure) {
    // 30 queries with 100 ms pauses between them, and none after the last, give about 2.9 s of
    // waiting before the failure is logged with the last state seen.
    uint32_t state = 0;
    for (int query = 1;; ++query) {
        if (!platform::queryServiceState(service, state)) {
            if (!platform::programEnding()) FDK_INTERNAL_ERROR();
            return false;
        }
        if (state == wanted) return true;
        // Breaking here rather than pausing means the last query is followed straight by the
        // report.
        if (query == serviceStatePolls) break;
        if (!platform::pauseUntilEnd(serviceStatePollMs)) return false;
    }
    printMessage(failure, int(state));
    return false;
}

} // namespace

const bootService* bootServiceBySource(uint8_t source) {
    for (const bootService& s : bootServices)
        if (s.source == source) return &s;
    return nullptr;
}

const bootService* bootServiceByUtility(int utilityID) {
    for (const bootService& s : bootServices)
        if (s.utilityID == utilityID) return &s;
    return nullptr;
}

const bootService* bootServiceBySelector(int32_t selector) {
    for (const bootService& s : bootServices)
        if (s.selector == selector) return &s;
    return nullptr;
}

const bootService* bootServiceByLabel(const char* label) {
    // A null label matches no row, so the result is null.
    for (const bootService& s : bootServices)
        if (label && strcmp(s.label, label) == 0) return &s;
    return nullptr;
}

void queryService(const char* serviceName, bool* stopped, bool* running) {
    *stopped = false;
    *running = false;
    platform::scHandle manager = platform::openServiceManager(platform::SC_MANAGER_ENUMERATE_SERVICE);
    if (!manager) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // A service that cannot be opened, for example one not installed, leaves both flags false and
    // reports nothing.
    platform::scHandle service = platform::openService(manager, serviceName, platform::SERVICE_QUERY_STATUS);
    if (service) {
        uint32_t state = 0;
        if (!platform::queryServiceState(service, state)) {
            if (!platform::programEnding()) FDK_INTERNAL_ERROR();
        }
        else if (state == platform::SERVICE_STOPPED || state == platform::SERVICE_PAUSED)
            *stopped = true;
        else if (state == platform::SERVICE_RUNNING)
            *running = true;
        platform::closeServiceHandle(service);
    }
    platform::closeServiceHandle(manager);
}

bool startService(platform::scHandle service) {
    if (!platform::requestServiceStart(service)) {
        // errno is saved first because programEnding may change it before the report reads it.
        int error = errno;
        if (platform::programEnding()) return false; // a call the end cut short: nothing to report
        printMessage("Start service failed. Error %d(0x%08x).", error, unsigned(error));
        return false;
    }
    return waitForState(service, platform::SERVICE_RUNNING, "Failed to start service, dwCurrentState = %d.");
}

bool stopService(platform::scHandle service) {
    uint32_t state = 0;
    if (!platform::requestServiceStop(service, state)) {
        if (!platform::programEnding()) FDK_INTERNAL_ERROR();
        return false;
    }
    return waitForState(service, platform::SERVICE_STOPPED, "Failed to stop service, dwCurrentState = %d.");
}

const char* currentServiceName() {
    // When the hook is not set, the page is 0; no row has that page, so the result is the reported
    // "ERROR".
    int page = windowHooks.utilityID ? windowHooks.utilityID() : 0;
    if (const bootService* s = bootServiceByUtility(page)) return s->serviceName;
    FDK_INTERNAL_ERROR();
    return "ERROR";
}

bool wakeServiceMailslot(const char* mailslotName) {
    // The write does not wait (0), so a full queue or an absent mailslot gives false at once.
    return platform::mailslotWrite(mailslotName, "8", 1, 0);
}

void wakeServiceMailslots(uint32_t waitMs) {
    // Only mailslots that open are kept, packed at the front; open counts them, so the send and
    // the closes touch just those. Which writes got through is not looked at.
    platform::mailslotWriter* writers[bootServiceCount] = {};
    int open = 0;
    for (const bootService& s : bootServices)
        if (platform::mailslotWriter* w = platform::mailslotOpen(s.mailslot)) writers[open++] = w;
    bool sent[bootServiceCount] = {};
    platform::mailslotSendEach(writers, sent, open, "8", 1, waitMs);
    for (int i = 0; i < open; ++i)
        platform::mailslotCloseWriter(writers[i]);
}

bool askServicesToConnect(const char* const* mailslots, bool* written, int count,
                          const std::function<bool()>& stop) {
    int left = count;
    for (int i = 0; i < count; ++i)
        written[i] = false;
    // Each attempt starts with its pause, the first included. This gives a just-started service
    // time to create its mailslot: 10 attempts 300 ms apart add up to at most about 3 s.
    for (int attempt = 0; attempt < serviceConnectAttempts && left > 0; ++attempt) {
        if (!platform::pauseUntilEnd(serviceConnectPauseMs, stop)) return false;
        for (int i = 0; i < count; ++i)
            if (!written[i] && (written[i] = wakeServiceMailslot(mailslots[i]))) --left;
    }
    // True also when the attempts ran out with some services still not reached; written tells
    // which.
    return true;
}
