// A stand-in for systemd's manager on a private bus: it takes the name org.freedesktop.systemd1 and
// answers the manager's LoadUnit, GetUnit, StartUnit and StopUnit and each unit's Id, LoadState,
// ActiveState and SubState, for the units it is given. Starting a unit really starts its command as
// a child process; the unit is "activating" at the first look after its start, then "active" while the
// process runs, "deactivating" from SIGTERM until it ends, then "inactive" (or "failed" when it ended by
// itself with an error). The moment the process ends the unit takes its new state, so every look after
// that sees it, and "ended NAME" is printed.
//
// fdk_systemd_manager --address ADDRESS --unit NAME=PROGRAM [ARG...] ... [--stuck NAME] [--silent NAME]
// A stuck unit stays "activating"; a silent unit's StartUnit gets no answer at all ("unanswered NAME" is
// printed). Prints "ready" once it serves.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

constexpr const char* unitPrefix = "/org/freedesktop/systemd1/unit";

struct unit {
    std::string name;
    std::vector<std::string> command;
    pid_t pid = 0;
    sd_event_source* ending = nullptr; // watches the process
    bool looked = false;               // at its state since the start
    bool stopping = false;
    bool failed = false;
    bool stuck = false;
    bool silent = false;
};

std::map<std::string, unit> units;
sd_event* loop = nullptr;

std::string activeState(unit& u) {
    if (u.pid <= 0) return u.failed ? "failed" : "inactive";
    if (u.stopping) return "deactivating";
    bool first = !std::exchange(u.looked, true);
    return u.stuck || first ? "activating" : "active";
}

// The unit's process ended: the event loop collects it once this returns.
int processEnded(sd_event_source*, const siginfo_t* info, void* data) {
    unit& u = *static_cast<unit*>(data);
    u.failed = !u.stopping && !(info->si_code == CLD_EXITED && info->si_status == 0);
    u.pid = 0;
    u.stopping = false;
    printf("ended %s\n", u.name.c_str());
    fflush(stdout);
    return 0;
}

unit* unitOfPath(const char* path) {
    char* name = nullptr;
    if (sd_bus_path_decode(path, unitPrefix, &name) <= 0) return nullptr;
    auto it = units.find(name);
    free(name);
    return it == units.end() ? nullptr : &it->second;
}

int replyPath(sd_bus_message* m, const char* name) {
    char* path = nullptr;
    int r = sd_bus_path_encode(unitPrefix, name, &path);
    if (r < 0) return r;
    r = sd_bus_reply_method_return(m, "o", path);
    free(path);
    return r;
}

int loadUnit(sd_bus_message* m, void*, sd_bus_error*) {
    const char* name = nullptr;
    int r = sd_bus_message_read(m, "s", &name);
    return r < 0 ? r : replyPath(m, name); // an unknown unit is "not-found"
}

int getUnit(sd_bus_message* m, void*, sd_bus_error* error) {
    const char* name = nullptr;
    int r = sd_bus_message_read(m, "s", &name);
    if (r < 0) return r;
    if (!units.count(name))
        return sd_bus_error_setf(error, "org.freedesktop.systemd1.NoSuchUnit", "Unit %s not loaded.", name);
    return replyPath(m, name);
}

int startUnit(sd_bus_message* m, void*, sd_bus_error* error) {
    const char *name = nullptr, *mode = nullptr;
    int r = sd_bus_message_read(m, "ss", &name, &mode);
    if (r < 0) return r;
    auto it = units.find(name);
    if (it == units.end())
        return sd_bus_error_setf(error, "org.freedesktop.systemd1.NoSuchUnit", "Unit %s not found.", name);
    unit& u = it->second;
    if (u.silent) {
        printf("unanswered %s\n", name);
        fflush(stdout);
        return 1; // handled, and no reply is ever sent
    }
    if (u.pid <= 0) {
        std::vector<char*> argv;
        for (std::string& a : u.command)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // The signals the loop takes are blocked here; the service gets them as usual.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        int e = posix_spawn(&u.pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (e == 0) {
            u.ending = sd_event_source_unref(u.ending);
            e = -sd_event_add_child(loop, &u.ending, u.pid, WEXITED, processEnded, &u);
            if (e != 0) kill(u.pid, SIGKILL);
        }
        if (e != 0) {
            u.pid = 0;
            u.failed = true;
            return sd_bus_error_set_errnof(error, e, "Failed to start %s.", name);
        }
        u.looked = false;
        u.failed = false;
    }
    return replyPath(m, name);
}

int stopUnit(sd_bus_message* m, void*, sd_bus_error* error) {
    const char *name = nullptr, *mode = nullptr;
    int r = sd_bus_message_read(m, "ss", &name, &mode);
    if (r < 0) return r;
    auto it = units.find(name);
    if (it == units.end())
        return sd_bus_error_setf(error, "org.freedesktop.systemd1.NoSuchUnit", "Unit %s not loaded.", name);
    if (it->second.pid > 0 && !it->second.stopping) {
        kill(it->second.pid, SIGTERM);
        it->second.stopping = true;
    }
    return replyPath(m, name);
}

int property(sd_bus*, const char* path, const char*, const char* name, sd_bus_message* reply, void*,
             sd_bus_error*) {
    char* unitName = nullptr;
    sd_bus_path_decode(path, unitPrefix, &unitName);
    std::string id = unitName ? unitName : "";
    free(unitName);
    unit* u = unitOfPath(path);
    std::string value;
    if (!strcmp(name, "Id"))
        value = id;
    else if (!strcmp(name, "LoadState"))
        value = u ? "loaded" : "not-found";
    else if (!strcmp(name, "ActiveState"))
        value = u ? activeState(*u) : "inactive";
    else
        value = u && u->pid > 0 && !u->stopping ? "running" : "dead";
    return sd_bus_message_append(reply, "s", value.c_str());
}

// Every path below the unit prefix is a unit, loaded or not.
int findUnit(sd_bus*, const char* path, const char*, void*, void** found, sd_bus_error*) {
    char* name = nullptr;
    int r = sd_bus_path_decode(path, unitPrefix, &name);
    free(name);
    *found = nullptr;
    return r > 0 ? 1 : 0;
}

const sd_bus_vtable managerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("LoadUnit", "s", "o", loadUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetUnit", "s", "o", getUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("StartUnit", "ss", "o", startUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("StopUnit", "ss", "o", stopUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable unitVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Id", "s", property, 0, 0),
    SD_BUS_PROPERTY("LoadState", "s", property, 0, 0),
    SD_BUS_PROPERTY("ActiveState", "s", property, 0, 0),
    SD_BUS_PROPERTY("SubState", "s", property, 0, 0),
    SD_BUS_VTABLE_END,
};

} // namespace

int main(int argc, char** argv) {
    const char* address = nullptr;
    std::vector<std::string> stuck, silent;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--address" && i + 1 < argc) {
            address = argv[++i];
        } else if (a == "--stuck" && i + 1 < argc) {
            stuck.push_back(argv[++i]);
        } else if (a == "--silent" && i + 1 < argc) {
            silent.push_back(argv[++i]);
        } else if (a == "--unit" && i + 1 < argc) {
            std::string definition = argv[++i];
            size_t eq = definition.find('=');
            if (eq == std::string::npos) return 2;
            unit u;
            u.name = definition.substr(0, eq);
            std::string command = definition.substr(eq + 1);
            for (size_t start = 0; start < command.size();) {
                size_t end = command.find(' ', start);
                if (end == std::string::npos) end = command.size();
                if (end > start) u.command.push_back(command.substr(start, end - start));
                start = end + 1;
            }
            units[u.name] = u;
        } else {
            fprintf(stderr, "usage: fdk_systemd_manager --address ADDRESS --unit NAME=COMMAND ...\n");
            return 2;
        }
    }
    for (const std::string& name : stuck)
        if (units.count(name)) units[name].stuck = true;
    for (const std::string& name : silent)
        if (units.count(name)) units[name].silent = true;
    if (!address) return 2;

    // SIGCHLD for the units' ends, TERM and INT for the stand-in's own: all taken by the event loop.
    sigset_t taken;
    sigemptyset(&taken);
    for (int signal : {SIGCHLD, SIGTERM, SIGINT})
        sigaddset(&taken, signal);
    sigprocmask(SIG_BLOCK, &taken, nullptr);

    sd_bus* bus = nullptr;
    int r = sd_event_new(&loop);
    if (r >= 0) r = sd_event_add_signal(loop, nullptr, SIGTERM, nullptr, nullptr);
    if (r >= 0) r = sd_event_add_signal(loop, nullptr, SIGINT, nullptr, nullptr);
    if (r >= 0) r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address);
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    if (r >= 0)
        r = sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/systemd1",
                                     "org.freedesktop.systemd1.Manager", managerVtable, nullptr);
    if (r >= 0)
        r = sd_bus_add_fallback_vtable(bus, nullptr, unitPrefix, "org.freedesktop.systemd1.Unit", unitVtable,
                                       findUnit, nullptr);
    if (r >= 0) r = sd_bus_request_name(bus, "org.freedesktop.systemd1", 0);
    if (r >= 0) r = sd_bus_attach_event(bus, loop, SD_EVENT_PRIORITY_NORMAL);
    if (r < 0) {
        fprintf(stderr, "cannot serve on %s: %s\n", address, strerror(-r));
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    sd_event_loop(loop);
    for (auto& [name, u] : units)
        if (u.pid > 0) kill(u.pid, SIGTERM);
    sd_bus_flush_close_unref(bus);
    return 0;
}
