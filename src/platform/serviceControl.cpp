/*
 * Routes service-control calls to a backend: activeServiceBackend returns the one given to
 * setServiceBackend, or else systemServices. That one checks manager rights against the effective
 * user, picks the systemd or process backend from a registry value, and sends each later call to
 * the backend recorded as the handle's owner. scriptedServices is an in-memory backend for tests:
 * it logs each call in `calls`, counts open handles, and turns start and stop into pending states
 * that settle after a set number of state queries.
 */
#include "serviceControl.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "errnoResult.h"
#include "processServices.h"
#include "registry.h"
#include "systemdServices.h"

namespace platform {

namespace {

// What every user may ask of the manager; anything more is administration.
constexpr uint32_t everyonesManagerRights =
    SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;

systemServices systemBackend;
systemdServices systemdBackend;
processServices processBackend;

// The backend the installation chose.
serviceBackend& chosenBackend() {
    // Read on every openManager, so a change to the registry value applies to the next manager
    // opened.
    if (processServicesChosen()) return processBackend;
    return systemdBackend;
}
std::atomic<serviceBackend*> installed{nullptr};

} // namespace

bool processServicesChosen() {
    char text[32] = {};
    // Asks for at most 31 bytes, so the zeroed 32nd byte ends the text for strcmp.
    uint32_t size = sizeof text - 1, type = 0;
    regKey* key = regOpenKey(regRoot::localMachine, serviceControlKey);
    bool found = key && regQueryValueA(key, serviceControlValue, &type, text, &size) == regResult::ok &&
                 type == REG_SZ;
    regCloseKey(key);
    // A missing key, a type other than REG_SZ or any other text chooses systemd.
    return found && strcmp(text, "processes") == 0;
}

serviceBackend& activeServiceBackend() {
    serviceBackend* b = installed.load();
    // With nothing installed, or after setServiceBackend(nullptr), calls go to systemServices.
    return b ? *b : systemBackend;
}

void setServiceBackend(serviceBackend* backend) {
    installed = backend;
}

scHandle systemServices::openManager(uint32_t rights) {
    // SC_MANAGER_CONNECT alone passes for anyone; adding any right outside the three everyone may
    // ask fails with EACCES unless the effective user is root.
    if ((rights & ~everyonesManagerRights) && geteuid() != 0) return refused<scObject>(EACCES);
    return chosenBackend().openManager(rights);
}

// A handle goes back to the backend that made it.
scHandle systemServices::openService(scHandle manager, const char* name, uint32_t rights) {
    if (!manager || !manager->owner) return refused<scObject>(EINVAL);
    return manager->owner->openService(manager, name, rights);
}

bool systemServices::closeHandle(scHandle handle) {
    if (!handle || !handle->owner) return false;
    return handle->owner->closeHandle(handle);
}

bool systemServices::queryState(scHandle service, uint32_t& state) {
    return service && service->owner ? service->owner->queryState(service, state) : failWith(EINVAL);
}
bool systemServices::start(scHandle service) {
    return service && service->owner ? service->owner->start(service) : failWith(EINVAL);
}
bool systemServices::stop(scHandle service, uint32_t& state) {
    return service && service->owner ? service->owner->stop(service, state) : failWith(EINVAL);
}

void scriptedServices::install(const std::string& name, uint32_t state, int pendingQueries, bool startFails) {
    // Installing a name again resets it: state and target are equal, so queries report that state
    // at once until start or stop sets a new target.
    services_[name] = script{state, state, pendingQueries, 0, startFails};
}

uint32_t scriptedServices::stateOf(const std::string& name) const {
    auto it = services_.find(name);
    return it == services_.end() ? 0 : it->second.state;
}

scHandle scriptedServices::openManager(uint32_t rights) {
    char text[40];
    snprintf(text, sizeof text, "openManager 0x%x", rights);
    calls.push_back(text);
    // The same rule as systemServices, with `administrator` standing for root.
    if ((rights & ~everyonesManagerRights) && !administrator) return refused<scObject>(EACCES);
    ++openHandles;
    return new scObject{true, rights, {}};
}

scHandle scriptedServices::openService(scHandle manager, const char* name, uint32_t rights) {
    calls.push_back(std::string("openService ") + (name ? name : ""));
    if (!manager || !manager->isManager || !name) return refused<scObject>(EINVAL);
    if (!services_.count(name)) return refused<scObject>(ENOENT);
    // Any right beyond SERVICE_QUERY_STATUS needs administrator.
    if ((rights & ~SERVICE_QUERY_STATUS) && !administrator) return refused<scObject>(EACCES);
    ++openHandles;
    return new scObject{false, rights, name};
}

bool scriptedServices::closeHandle(scHandle handle) {
    calls.push_back("close");
    if (!handle) return false;
    // The handle is freed and counted closed before any scripted failure, so a failed close still
    // releases it.
    delete handle;
    --openHandles;
    if (failCloses > 0) {
        --failCloses;
        return false;
    }
    return true;
}

scriptedServices::script* scriptedServices::find(scHandle service, uint32_t right) {
    if (!service || service->isManager) return (refused<script>(EINVAL));
    // A handle opened without the right this call needs fails with EACCES even though the service
    // exists.
    if (!(service->rights & right)) return (refused<script>(EACCES));
    auto it = services_.find(service->service);
    return it == services_.end() ? (refused<script>(ENOENT)) : &it->second;
}

bool scriptedServices::queryState(scHandle service, uint32_t& state) {
    calls.push_back("query");
    script* s = find(service, SERVICE_QUERY_STATUS);
    if (!s) return false;
    // With pendingQueries 2 after start, the first two queries report SERVICE_START_PENDING and
    // the third reports SERVICE_RUNNING.
    if (s->state != s->target) {
        if (s->left > 0)
            --s->left;
        else
            s->state = s->target;
    }
    state = s->state;
    return true;
}

bool scriptedServices::start(scHandle service) {
    calls.push_back("start");
    script* s = find(service, SERVICE_START);
    if (!s) return false;
    // A scripted failure reports EIO; a service not fully stopped, a pending one included, reports
    // EALREADY.
    if (s->startFails || s->state != SERVICE_STOPPED) {
        errno = s->startFails ? EIO : EALREADY;
        return false;
    }
    s->state = SERVICE_START_PENDING;
    s->target = SERVICE_RUNNING;
    s->left = s->pendingQueries;
    return true;
}

bool scriptedServices::stop(scHandle service, uint32_t& state) {
    calls.push_back("stop");
    script* s = find(service, SERVICE_STOP);
    if (!s) return false;
    if (s->state == SERVICE_STOPPED) {
        errno = EALREADY;
        return false;
    }
    // Stop reports SERVICE_STOP_PENDING at once, even with pendingQueries 0, when the next query
    // already reports SERVICE_STOPPED; a start still pending can be stopped too.
    s->state = SERVICE_STOP_PENDING;
    s->target = SERVICE_STOPPED;
    s->left = s->pendingQueries;
    state = s->state;
    return true;
}

} // namespace platform
