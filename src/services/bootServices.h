// The four boot services beside the console, one row of the table each: their names, mailslots, log
// sources, logs and tools pages; their control through the machine's service manager (query, start
// and stop with the wait for the state wanted), and the mailslot request that asks a service to
// connect to the log pipe. Whatever differs between two kinds of service is a field of the table.
#pragma once

#include <cstdint>
#include <functional>

#include "serviceControl.h"

struct bootService {
    // "TFTP": the name of its log, and the name that replaces an address in a copied line.
    const char* label;
    const char* serviceName; // "Norvex TFTP", the service (unit) the service manager knows
    const char* mailslot;    // "\\.\mailslot\NVFTPLogging"
    uint8_t source;          // the log source its lines carry in the log pipe's records
    int utilityID;           // its tools page
    int32_t selector;        // the log selector of its log (serviceLogs[selector - 1])
    const char16_t* pageId;  // the id of its entry in the tools list, "tftpservice"
    const char16_t* caption; // its page's heading and its entry's text, "Служба TFTP"
};

constexpr int bootServiceCount = 4;
// TFTP, DHCP, HTTP, HTTPS: the order in which they are woken and restarted.
extern const bootService bootServices[bootServiceCount];

// The service of a log source (2 to 5), of a tools page (3 to 6), of a log selector (1 to 4) or of a
// label; null for others.
const bootService* bootServiceBySource(uint8_t source);
const bootService* bootServiceByUtility(int utilityID);
const bootService* bootServiceBySelector(int32_t selector);
const bootService* bootServiceByLabel(const char* label);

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

// Writes the connect request '8' to a service's mailslot, once, without waiting: true when it was
// written (false when the service is not running or its queue is full; the caller tries again).
bool wakeServiceMailslot(const char* mailslotName);
// Writes it to every running service at once: one whose queue is full gets it as soon as it takes a
// message, within `waitMs` (the mailslot's send wait), beside the others.
void wakeServiceMailslots(uint32_t waitMs);

// Services just started are asked to connect their logs: this many attempts, this far apart, each after
// its pause (a service makes its mailslot only as it starts).
constexpr int serviceConnectAttempts = 10;
constexpr uint32_t serviceConnectPauseMs = 300;
// Asks each of `count` services just started (by their mailslots) to connect: each attempt writes the
// request to every one not reached yet, without waiting for room. `written[i]` says whether mailslot i
// took it. The pauses watch the program's end and `stop`: false when either cut the asking short (the
// caller then reports nothing), true once every service was reached or the attempts ran out.
bool askServicesToConnect(const char* const* mailslots, bool* written, int count,
                          const std::function<bool()>& stop = nullptr);
