#include "processServices.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "atomicFile.h"
#include "childProcess.h"
#include "clock.h"
#include "desktop.h"
#include "errnoResult.h"
#include "platformRoot.h"
#include "programEnd.h"
#include "registry.h"
#include "testSettings.h"
#include "utf.h"

extern char** environ;

namespace platform {

namespace {

// What the pid file of a service holds.
struct processRecord {
    pid_t pid = 0;
    unsigned long long startTime = 0; // the kernel's, from /proc/<pid>/stat
    int64_t startedMs = 0;            // the platform clock's system time at the start
    bool stopping = false;
};

std::string pidFilePath(const std::string& service) {
    std::string name;
    for (char c : service)
        name += (isalnum(uint8_t(c)) || c == '-' || c == '_') ? c : '_';
    std::string folder = runtimeFolder() + "services/";
    return makePrivateFolder(folder) ? folder + name + ".pid" : std::string();
}

bool readRecord(const std::string& path, processRecord& r) {
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return false;
    int pid = 0, stopping = 0;
    long long started = 0;
    bool ok = fscanf(f, "%d %llu %lld %d", &pid, &r.startTime, &started, &stopping) == 4 && pid > 0;
    fclose(f);
    r.pid = pid;
    r.startedMs = started;
    r.stopping = stopping != 0;
    return ok;
}

bool writeRecord(const std::string& path, const processRecord& r) {
    char text[96];
    int n = snprintf(text, sizeof text, "%d %llu %lld %d\n", int(r.pid), r.startTime, (long long)r.startedMs,
                     r.stopping ? 1 : 0);
    return writeFileAtomic(path, text, size_t(n));
}

// The process's state letter and start time; false when there is no such process.
bool processStat(pid_t pid, char& state, unsigned long long& startTime) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* f = fopen(path, "re");
    if (!f) return false;
    char text[1024];
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    const char* p = strrchr(text, ')'); // the command name may hold anything
    if (!p) return false;
    // Field 3 is the state, field 22 the start time.
    int field = 2;
    for (const char* q = p + 1; *q; ++q) {
        if (*q != ' ') continue;
        ++field;
        if (field == 3) state = q[1];
        if (field == 22) {
            startTime = strtoull(q + 1, nullptr, 10);
            return true;
        }
    }
    return false;
}

// Whether the recorded process still runs: the one started then (a process id taken again since has
// another start time), and not yet ended (no zombie). A service this console started is collected
// by the thread that waits for it, never here, so that no other child's end is taken under its number.
bool alive(const processRecord& r) {
    char state = 0;
    unsigned long long startTime = 0;
    if (!processStat(r.pid, state, startTime)) return false;
    return startTime == r.startTime && state != 'Z' && state != 'X';
}

// Signals the recorded process if it still runs. A process descriptor taken before the look keeps to
// the process looked at, even when it ends, is collected and its number is handed out again meanwhile.
// Where there are no process descriptors (an older kernel), the number itself is signalled.
bool signalRecorded(const processRecord& r, int sig) {
    int pidfd = int(syscall(SYS_pidfd_open, r.pid, 0));
    if (pidfd < 0 && errno == ESRCH) return failWith(ESRCH);
    bool ok = alive(r);
    if (ok)
        ok = pidfd >= 0 ? syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0 : kill(r.pid, sig) == 0;
    else
        errno = ESRCH;
    int e = errno;
    if (pidfd >= 0) close(pidfd);
    errno = e;
    return ok;
}

std::string serviceOf(scHandle service) {
    return service && !service->isManager ? service->service : std::string();
}

} // namespace

std::string serviceSetting(const char* serviceName, const char* value) {
    if (!serviceName || !*serviceName) return {};
    regKey* key = regOpenKey(regRoot::localMachine, (std::string(servicesKey) + "\\" + serviceName).c_str());
    if (!key) return {};
    char text[4096];
    uint32_t size = sizeof text, type = 0;
    regResult r = regQueryValueA(key, value, &type, text, &size);
    regCloseKey(key);
    if (r != regResult::ok || type != REG_SZ || size == 0) return {};
    text[sizeof text - 1] = 0;
    return text;
}

bool serviceProcess(const char* serviceName, pid_t& pid, unsigned long long& startTime) {
    std::string path = serviceName ? pidFilePath(serviceName) : std::string();
    processRecord r;
    if (path.empty() || !readRecord(path, r) || !alive(r)) return false;
    pid = r.pid;
    startTime = r.startTime;
    return true;
}

scHandle processServices::openManager(uint32_t rights) {
    return new scObject{true, rights, {}, this};
}

scHandle processServices::openService(scHandle manager, const char* name, uint32_t rights) {
    if (!manager || !manager->isManager || !name) {
        errno = EINVAL;
        return nullptr;
    }
    if (serviceSetting(name, "CommandLine").empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return new scObject{false, rights, name, this};
}

bool processServices::closeHandle(scHandle handle) {
    delete handle;
    return handle != nullptr;
}

bool processServices::queryState(scHandle service, uint32_t& state) {
    std::string name = serviceOf(service);
    if (name.empty()) return failWith(EINVAL);
    if (!(service->rights & SERVICE_QUERY_STATUS)) return failWith(EACCES);
    std::string path = pidFilePath(name);
    if (path.empty()) return false;
    processRecord r;
    if (!readRecord(path, r) || !alive(r)) {
        unlink(path.c_str());
        state = SERVICE_STOPPED;
    } else if (r.stopping) {
        state = SERVICE_STOP_PENDING;
    } else {
        // A test build may make the start last until the program's end (an hour, say).
        uint32_t startingMs = waitSettingMs("FDK_TEST_SERVICE_STARTING_MS", processStartingMs);
        state = systemTimeMs() - r.startedMs < startingMs ? SERVICE_START_PENDING : SERVICE_RUNNING;
    }
    return true;
}

bool processServices::start(scHandle service) {
    std::string name = serviceOf(service);
    if (name.empty()) return failWith(EINVAL);
    if (!(service->rights & SERVICE_START)) return failWith(EACCES);
    std::string path = pidFilePath(name);
    if (path.empty()) return false;
    processRecord r;
    if (readRecord(path, r) && alive(r)) return failWith(EALREADY);

    std::vector<std::string> args;
    for (const std::u16string& a :
         commandLineArguments(utf8ToUtf16(serviceSetting(name.c_str(), "CommandLine"))))
        args.push_back(utf16ToUtf8(a));
    if (args.empty() || args[0].empty() || args[0][0] != '/') return failWith(ENOEXEC);
    childSpec spec;
    spec.program = args[0];
    spec.args.assign(args.begin() + 1, args.end());
    // The service sees the console's environment (its platform root among it) and outlives it.
    spec.environment = inheritedEnvironment();
    spec.ownSession = true;
    pid_t pid = startChild(spec);
    if (pid < 0) return false;
    // A test build may hold the start here, its process running and not yet recorded, until the
    // program's end: the moment an end must still find that process.
    if (uint32_t holdMs = waitSettingMs("FDK_TEST_SERVICE_RECORD_WAIT_MS", 0)) pauseUntilEnd(holdMs);

    r = processRecord{};
    r.pid = pid;
    r.startedMs = systemTimeMs();
    // Its start time while it cannot yet have been collected, so that its number cannot have been taken.
    char state = 0;
    processStat(pid, state, r.startTime);
    // Collected when it ends, without a zombie left; the program's end neither waits for it nor ends it.
    releaseChild(pid);
    return writeRecord(path, r);
}

bool processServices::stop(scHandle service, uint32_t& state) {
    std::string name = serviceOf(service);
    if (name.empty()) return failWith(EINVAL);
    if (!(service->rights & SERVICE_STOP)) return failWith(EACCES);
    std::string path = pidFilePath(name);
    processRecord r;
    if (path.empty() || !readRecord(path, r)) return failWith(ESRCH);
    if (!signalRecorded(r, SIGTERM)) return false;
    r.stopping = true;
    if (!writeRecord(path, r)) return false;
    state = SERVICE_STOP_PENDING;
    return true;
}

} // namespace platform
