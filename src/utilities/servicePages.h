// The pages of the four boot services (tools pages 3 to 6): the service's log with its save, clear and
// to-the-end buttons, and for a user who may control the services its start, stop and restart, after
// which the service is asked through its mailslot to connect its log to the console. The HTTPS page
// also carries the HTTPS administrator password block. The service is the one of the page shown.
#pragma once

#include <cstdint>

#include "pageElements.h"

// The page of the service of `utilityID`; sets the log the log view shows.
pageText utility_servicePage();
// button#service_start gets `onStart` set and `onStop` cleared, the stop and restart buttons the
// reverse; missing buttons are skipped.
void setServiceButtons(uint32_t onStart, uint32_t onStop);
// Each runs on the UI thread, waiting for the service (a restart: stop, 500 ms, start).
bool startCurrentService();
bool stopCurrentService();
bool restartCurrentService();

// Which service a connect thread asks, and the log its failure goes to.
struct serviceLogTarget {
    const char* mailslot;
    int32_t source;
};
// From the page shown; another page is an internal error and gives the TFTP service's.
void serviceLogTarget_init(serviceLogTarget* target);
// "Не удалось запустить службу." in the service's log.
void postServiceStartFailed(const serviceLogTarget* target);
// Up to ten attempts 300 ms apart to write the connect request to the service's mailslot; the record
// above when none got through. Owns and frees the target.
void serviceLogConnectThread(serviceLogTarget* target);

// Ends every connect thread: one in its pause gives up its attempts. The program's end waits for them,
// so that none outlives what it uses.
void endServiceConnectThreads();

// For each of the tools pages in turn: that page is made the one shown for the time of the question,
// and its service restarted when it is neither stopped nor paused. The page shown is `returnTo` after.
void restartRunningServices(const int* pages, int count, int returnTo);

inline constexpr char16_t serviceStartFailedText[] = u"Не удалось запустить службу.";
