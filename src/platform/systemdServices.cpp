#include "systemdServices.h"

#include <cerrno>
#include <cstdlib>
#include <systemd/sd-bus.h>

#include "errnoResult.h"
#include "processServices.h"

namespace platform {

namespace {

constexpr const char* destination = "org.freedesktop.systemd1";
constexpr const char* managerPath = "/org/freedesktop/systemd1";
constexpr const char* managerInterface = "org.freedesktop.systemd1.Manager";
constexpr const char* unitInterface = "org.freedesktop.systemd1.Unit";

// A connection to the system bus, shared by a manager handle and the services opened from it; made
// when a service is first opened, so that a manager opened only to learn the caller's rights needs
// no bus.
struct busConnection {
    sd_bus* bus = nullptr;
    ~busConnection() { sd_bus_flush_close_unref(bus); }
    int open() { return bus ? 0 : sd_bus_open_system(&bus); }
};

// A service handle's unit: its name and object path.
struct unitState {
    std::shared_ptr<busConnection> connection;
    std::string unit;
    std::string path;
};

// The errno of a failed call; the bus's own error name when it maps to none.
int callError(int result, const sd_bus_error& error) {
    int e = sd_bus_error_is_set(&error) ? sd_bus_error_get_errno(&error) : -result;
    return e > 0 ? e : EIO;
}

unitState* unitOf(scHandle service) {
    return service && !service->isManager ? static_cast<unitState*>(service->state.get()) : nullptr;
}

bool stringProperty(unitState& u, const char* name, std::string& out) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* value = nullptr;
    int r = sd_bus_get_property_string(u.connection->bus, destination, u.path.c_str(), unitInterface, name,
                                       &error, &value);
    if (r < 0) {
        int e = callError(r, error);
        sd_bus_error_free(&error);
        return failWith(e);
    }
    out = value;
    free(value);
    return true;
}

// StartUnit or StopUnit of the handle's unit, replacing any job queued for it.
bool unitJob(scHandle service, uint32_t right, const char* method) {
    unitState* u = unitOf(service);
    if (!u) return failWith(EINVAL);
    if (!(service->rights & right)) return failWith(EACCES);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(u->connection->bus, destination, managerPath, managerInterface, method, &error,
                               &reply, "ss", u->unit.c_str(), "replace");
    int e = r < 0 ? callError(r, error) : 0;
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return e ? failWith(e) : true;
}

} // namespace

std::string serviceUnitName(const char* serviceName) {
    std::string unit = serviceSetting(serviceName, "Unit");
    if (!unit.empty() || !serviceName) return unit;
    for (const char* p = serviceName; *p; ++p)
        unit += *p == ' ' ? '-' : (*p >= 'A' && *p <= 'Z') ? char(*p + 32) : *p;
    return unit + ".service";
}

uint32_t unitStateOf(const std::string& activeState) {
    if (activeState == "active" || activeState == "reloading") return SERVICE_RUNNING;
    if (activeState == "inactive" || activeState == "failed") return SERVICE_STOPPED;
    if (activeState == "activating") return SERVICE_START_PENDING;
    if (activeState == "deactivating") return SERVICE_STOP_PENDING;
    return 0;
}

scHandle systemdServices::openManager(uint32_t rights) {
    return new scObject{true, rights, {}, this, std::make_shared<busConnection>()};
}

scHandle systemdServices::openService(scHandle manager, const char* name, uint32_t rights) {
    if (!manager || !manager->isManager || !manager->state || !name) return refused<scObject>(EINVAL);
    auto u = std::make_shared<unitState>();
    u->connection = std::static_pointer_cast<busConnection>(manager->state);
    u->unit = serviceUnitName(name);
    if (int r = u->connection->open(); r < 0) return refused<scObject>(-r);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(u->connection->bus, destination, managerPath, managerInterface, "LoadUnit",
                               &error, &reply, "s", u->unit.c_str());
    const char* path = nullptr;
    if (r >= 0) r = sd_bus_message_read(reply, "o", &path);
    int e = r < 0 ? callError(r, error) : 0;
    if (path) u->path = path;
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    if (e) return refused<scObject>(e);
    std::string loadState;
    if (!stringProperty(*u, "LoadState", loadState)) return nullptr;
    if (loadState == "not-found") return refused<scObject>(ENOENT);
    return new scObject{false, rights, name, this, u};
}

bool systemdServices::closeHandle(scHandle handle) {
    delete handle;
    return handle != nullptr;
}

bool systemdServices::queryState(scHandle service, uint32_t& state) {
    unitState* u = unitOf(service);
    if (!u) return failWith(EINVAL);
    if (!(service->rights & SERVICE_QUERY_STATUS)) return failWith(EACCES);
    std::string active;
    if (!stringProperty(*u, "ActiveState", active)) return false;
    uint32_t s = unitStateOf(active);
    if (!s) return failWith(EPROTO);
    state = s;
    return true;
}

bool systemdServices::start(scHandle service) {
    return unitJob(service, SERVICE_START, "StartUnit");
}

bool systemdServices::stop(scHandle service, uint32_t& state) {
    if (!unitJob(service, SERVICE_STOP, "StopUnit")) return false;
    if (!queryState(service, state)) state = SERVICE_STOP_PENDING;
    return true;
}

} // namespace platform
