#include "systemdServices.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <systemd/sd-bus.h>

#include "clock.h"
#include "errnoResult.h"
#include "processServices.h"
#include "programEnd.h"
#include "testSettings.h"

namespace platform {

namespace {

constexpr const char* destination = "org.freedesktop.systemd1";
constexpr const char* managerPath = "/org/freedesktop/systemd1";
constexpr const char* managerInterface = "org.freedesktop.systemd1.Manager";
constexpr const char* unitInterface = "org.freedesktop.systemd1.Unit";

// A connection to the system bus, shared by a manager handle and the services opened from it; made
// when a service is first opened, so that a manager opened only to learn the caller's rights needs
// no bus. Closed without a flush: every call has had its answer or given up, and a flush would wait
// for a peer that may never answer (not even the connection's authentication).
struct busConnection {
    sd_bus* bus = nullptr;
    ~busConnection() { sd_bus_close_unref(bus); }
    int open() { return bus ? 0 : sd_bus_open_system(&bus); }
};

// A service handle's unit: its name and object path.
struct unitState {
    std::shared_ptr<busConnection> connection;
    std::string unit;
    std::string path;
};

// A method call's reply, filled in by the bus when it comes (or when the bus's time-out makes one).
struct pendingReply {
    bool done = false;
    sd_bus_message* reply = nullptr;
};

int replied(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* p = static_cast<pendingReply*>(userdata);
    p->done = true;
    p->reply = sd_bus_message_ref(m);
    return 0;
}

// Milliseconds until the bus's next time-out (sd_bus_get_timeout's absolute CLOCK_MONOTONIC time).
uint32_t busWaitMs(sd_bus* bus) {
    uint64_t until = UINT64_MAX;
    if (sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX) return INFINITE_WAIT;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t nowUs = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
    return until <= nowUs ? 0 : uint32_t(std::min<uint64_t>((until - nowUs + 999) / 1000, INFINITE_WAIT - 1));
}

// Sends the method call `m` and waits for its reply, the connection's authentication included, at most
// systemdCallWaitMs() (-ETIMEDOUT), beside the program's end, which cuts the wait short with
// -ECANCELED. Either way the call is dropped. A reply that is an error fills `error`. 0 or more with
// `*reply` set, or a negative errno.
int callUntilEnd(sd_bus* bus, sd_bus_message* m, sd_bus_error* error, sd_bus_message** reply) {
    pendingReply pending;
    sd_bus_slot* slot = nullptr;
    const uint32_t limitMs = systemdCallWaitMs();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    int r = sd_bus_call_async(bus, &slot, m, replied, &pending, uint64_t(limitMs) * 1000u);
    while (r >= 0 && !pending.done) {
        r = sd_bus_process(bus, nullptr);
        if (r != 0) continue;
        // The bus's own time-outs do not run while it authenticates: the call's bound is kept here.
        int64_t left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        int fd = sd_bus_get_fd(bus), events = sd_bus_get_events(bus);
        pollfd p{fd, short(events), 0};
        if (left <= 0)
            r = -ETIMEDOUT;
        else if (fd < 0 || events < 0)
            r = fd < 0 ? fd : events;
        else if (pollUntilEnd(&p, 1, std::min(busWaitMs(bus), uint32_t(std::min<int64_t>(left, 1 << 30)))) < 0)
            r = -errno;
    }
    sd_bus_slot_unref(slot);
    if (r < 0) {
        sd_bus_message_unref(pending.reply);
        return r;
    }
    if (const sd_bus_error* e = sd_bus_message_get_error(pending.reply)) {
        sd_bus_error_copy(error, e);
        r = -sd_bus_error_get_errno(e);
        sd_bus_message_unref(pending.reply);
        return r < 0 ? r : -EIO;
    }
    *reply = pending.reply;
    return 0;
}

// A method of systemd's manager with string arguments: `types` as sd_bus_message_append's.
template <typename... Args>
int callManager(sd_bus* bus, const char* method, sd_bus_error* error, sd_bus_message** reply,
                const char* types, Args... args) {
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(bus, &m, destination, managerPath, managerInterface, method);
    if (r >= 0) r = sd_bus_message_append(m, types, args...);
    if (r >= 0) r = callUntilEnd(bus, m, error, reply);
    sd_bus_message_unref(m);
    return r;
}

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
    sd_bus_message* m = nullptr;
    sd_bus_message* reply = nullptr;
    const char* value = nullptr;
    int r = sd_bus_message_new_method_call(u.connection->bus, &m, destination, u.path.c_str(),
                                           "org.freedesktop.DBus.Properties", "Get");
    if (r >= 0) r = sd_bus_message_append(m, "ss", unitInterface, name);
    if (r >= 0) r = callUntilEnd(u.connection->bus, m, &error, &reply);
    if (r >= 0) r = sd_bus_message_read(reply, "v", "s", &value);
    if (r >= 0) out = value;
    int e = r < 0 ? callError(r, error) : 0;
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(m);
    return e ? failWith(e) : true;
}

// StartUnit or StopUnit of the handle's unit, replacing any job queued for it.
bool unitJob(scHandle service, uint32_t right, const char* method) {
    unitState* u = unitOf(service);
    if (!u) return failWith(EINVAL);
    if (!(service->rights & right)) return failWith(EACCES);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = callManager(u->connection->bus, method, &error, &reply, "ss", u->unit.c_str(), "replace");
    int e = r < 0 ? callError(r, error) : 0;
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return e ? failWith(e) : true;
}

} // namespace

uint32_t systemdCallWaitMs() {
    return waitSettingMs("FDK_TEST_SYSTEMD_CALL_WAIT_MS", systemdCallLimitMs);
}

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
    int r = callManager(u->connection->bus, "LoadUnit", &error, &reply, "s", u->unit.c_str());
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
