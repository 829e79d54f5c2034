// The four boot services beside the console: their names, mailslots, log sources and pages, their
// control through the machine's service manager (query, start and stop with the wait for the state
// wanted), and the mailslot request that asks a service to connect to the log pipe.
#pragma once

#include <cstdint>

#include "serviceControl.h"

struct bootService {
    const char* label;       // "TFTP", the name that replaces an address in a copied line
    const char* serviceName; // "Norvex TFTP"
    const char* mailslot;    // "\\.\mailslot\NVFTPLogging"
    uint8_t source;          // the log source of its lines
    int utilityID;           // its tools page
    int32_t selector;        // the log selector of its log
};

constexpr int bootServiceCount = 4;
// TFTP, DHCP, HTTP, HTTPS.
extern const bootService bootServices[bootServiceCount];

// The service of a log source (2 to 5) or of a tools page (3 to 6); null for others.
const bootService* bootServiceBySource(uint8_t source);
const bootService* bootServiceByUtility(int utilityID);

// Polls after a start or stop: this many status queries, this far apart.
constexpr int serviceStatePolls = 30;
constexpr uint32_t serviceStatePollMs = 100;

// Both flags false first; a service that is not installed leaves them so without a report. Stopped
// (or paused) sets `stopped`, running sets `running`, a pending state neither.
void queryService(const char* serviceName, bool* stopped, bool* running);
// Starts an open service (start and query rights) and waits up to about 3 s for it to run.
bool startService(platform::scHandle service);
// Stops an open service and waits up to about 3 s for it to stop.
bool stopService(platform::scHandle service);
// The service name of the tools page shown; "ERROR" (reported) on any other page.
const char* currentServiceName();

// Writes the connect request '8' to a service's mailslot; true when it was written (false when the
// service is not running).
bool wakeServiceMailslot(const char* mailslotName);
