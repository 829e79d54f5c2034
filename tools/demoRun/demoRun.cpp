// The demonstration's run, from its start to its end: scripts/demo-console.sh checks what it is given and
// becomes this program. It starts the console in a network namespace of its own, so that nothing it
// broadcasts (discovery, the DHCP probe, wake-on-LAN) leaves the machine, while its browser view listens
// on this namespace's 127.0.0.1 and ::1 (the console starts its view first and then moves into the
// namespace, --netns). Before it, the installation's boot services are started (fdk_demo_services,
// through the service control the installation names, in the console's namespace) and, where there is a
// peer namespace, the simulated terminals (fdk_terminal_sim) on the network there: they answer the
// console's probe, announce themselves signed with the installation's key, stream their logs and answer
// commands.
// The boot services belong to whichever console holds the installation (its instance mailslot): where
// another console holds it as the run starts, none is started here, and the console asks its person
// whether to take over. Once it has taken over, those that are stopped are started as at any run's
// start, and the run's end knows them as it knows those.
// Ctrl+C, TERM or a hang-up (the terminal closed) ends the run (supervision.h: the first signal begins
// the end, a later one hurries it): the console and the simulated terminals get TERM and half a minute
// to end (then KILL); the boot services are stopped, unless another console holds the installation (one
// look): then the run says so and leaves them running for it. A console that gave way to another copy
// ends with status 5: when another console then holds the installation (looked for up to ten seconds),
// the services are left to it and the run ends with 0; otherwise they are stopped as on any end, and the
// run ends with 5. The namespaces made here are removed last, whatever signal comes meanwhile.
// As root: a namespace made by scripts/demo-netns.sh holding one end of a veth pair, 10.77.0.1/24, and a
// peer namespace holding the other end with the simulated terminals' addresses (their names said on the
// error output); the end removes these two and no other. As another user: a user namespace where the
// console is root, and a fresh network namespace with its loopback only (no simulated terminals then);
// its run-time folder is checked before the user namespace is entered.
// The run ends with the console's status, or 128 plus the signal that ended it.
//
// Usage: fdk_demo_run <fdk> <view port> <scripts folder>   (FDK_PLATFORM_ROOT names the installation;
// FDK_DEMO_NETNS names a namespace made beforehand and FDK_DEMO_PEER_NETNS its peer namespace, made with
// scripts/demo-netns.sh; both are used as they are and kept)
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "supervision.h"

// The C library's header leaves out the C linkage of its two functions.
extern "C" {
#include <sys/pidfd.h>
}

namespace {

using namespace demorun;

// The console's status when another copy took it over.
constexpr int kTakenOver = 5;
// How long the end waits for what it asked to end.
constexpr int64_t kHalfMinuteMs = 30000;
// What the run's start returns while the console runs.
constexpr int kRunning = -1;

std::string environmentOf(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Removes a namespace made here as `ip netns delete` does (its bind mount detached, its name unlinked),
// in the run itself: no process that a signal could end before it ran. Then looks that the name is gone,
// tries once more if not, and says so should it stay.
void removeNamespace(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        say("\"" + name + "\" names no namespace: not removed");
        return;
    }
    std::string path = "/run/netns/" + name;
    int error = 0;
    for (int tries = 0; tries < 2; ++tries) {
        umount2(path.c_str(), MNT_DETACH);
        if (unlink(path.c_str()) != 0) error = errno;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return;
    }
    say("the network namespace " + name + " could not be removed: " + strerror(error ? error : EEXIST));
}

// The kernel's start time of the process (the twenty-second field of its stat), empty when it is gone. Read
// with plain reads: a process that ends meanwhile fails the read (ESRCH), which a stream would throw.
std::string startTimeOf(pid_t pid) {
    std::string stat = plainFileText("/proc/" + std::to_string(pid) + "/stat");
    size_t name = stat.rfind(") ");
    if (name == std::string::npos) return {};
    std::vector<std::string> fields = words(stat.substr(name + 2));
    return fields.size() > 19 ? fields[19] : std::string();
}

// "<pid> <start time>": a positive decimal process id with a decimal start time.
bool namesProcess(const std::string& line, pid_t& pid, std::string& start) {
    size_t space = line.find(' ');
    if (space == std::string::npos || space == 0 || space > 10 || line[0] == '0') return false;
    std::string id = line.substr(0, space);
    start = line.substr(space + 1);
    auto digits = [](const std::string& s) { return s.find_first_not_of("0123456789") == std::string::npos; };
    if (!digits(id) || !digits(start) || start.empty() || start.size() > 20) return false;
    long long n = std::stoll(id);
    pid = n <= INT_MAX ? pid_t(n) : 0; // a larger one is no process of this machine's
    return true;
}

class demoRun {
  public:
    demoRun(std::string fdk, std::string port, std::string scripts)
        : fdk(std::move(fdk)), port(std::move(port)), scripts(std::move(scripts)),
          tools(this->fdk.substr(0, this->fdk.rfind('/') + 1) + "tools"),
          root(environmentOf("FDK_PLATFORM_ROOT")) {}

    bool takeSignals() { return watch.takeSignals(); }

    // Starts the run: the status it ends with when it ends in its start, else kRunning.
    int start() {
        std::string given = environmentOf("FDK_DEMO_NETNS");
        if (!given.empty()) {
            if (int s = startServices({"ip", "netns", "exec", given}); s != kRunning) return s;
            std::string peer = environmentOf("FDK_DEMO_PEER_NETNS");
            if (!peer.empty())
                if (int s = startTerminals(peer); s != kRunning) return s;
            return startConsole({fdk, "--view-port", port, "--netns", "/run/netns/" + given});
        }
        if (geteuid() == 0) {
            child made;
            int s = watch.run(made, childKind::whole,
                              {scripts + "/demo-netns.sh", "fdk-demo", "10.77.0.1/24", "fdk-terminals"},
                              output::captured);
            // Noted whatever comes after: the end removes these.
            namespaces = words(made.output);
            if (namespaces.size() == 2)
                say("network namespaces " + namespaces[0] + " (the console's) and " + namespaces[1] +
                    " (the simulated terminals')");
            if (watch.ending()) return endStatus();
            if (s != 0) return s;
            if (namespaces.size() != 2) {
                say("scripts/demo-netns.sh said no two namespaces: \"" + made.output + "\"");
                return 1;
            }
            if (int s = startServices({"ip", "netns", "exec", namespaces[0]}); s != kRunning) return s;
            if (int s = startTerminals(namespaces[1]); s != kRunning) return s;
            return startConsole({fdk, "--view-port", port, "--netns", "/run/netns/" + namespaces[0]});
        }
        child probe;
        int userNamespaces =
            watch.run(probe, childKind::step, {"unshare", "--user", "--map-root-user", "true"},
                      output::inherited, output::discarded);
        if (watch.ending()) return endStatus();
        if (userNamespaces != 0) {
            tell(
                "The console must run in a network namespace of its own, and this system lets this user make "
                "none.\nEither run the command as root (sudo scripts/run.sh), or allow unprivileged user "
                "namespaces:\n  sudo sysctl -w kernel.unprivileged_userns_clone=1\n  (on systems with "
                "AppArmor's restriction: sudo sysctl -w kernel.apparmor_restrict_unprivileged_userns=0)\n");
            return 1;
        }
        // In the user namespace every user it does not map, root among them, shows as one overflow
        // user: the run-time folder is checked here, where they can be told apart, and the console keeps
        // to that folder.
        child check;
        int s = watch.run(check, childKind::step, {fdk, "--check-runtime-folder"}, output::captured);
        if (watch.ending()) return endStatus();
        if (s != 0) return 1;
        std::string checked = check.output;
        while (!checked.empty() && checked.back() == '\n')
            checked.pop_back();
        setenv("FDK_RUNTIME_FOLDER", checked.c_str(), 1);
        if (int s = startServices({}); s != kRunning) return s;
        return startConsole(
            {"unshare", "--user", "--map-root-user", fdk, "--view-port", port, "--netns", "new"});
    }

    // Waits for the console's end, or the end's signal: the status the run ends with.
    int waitForConsole() {
        if (leftToAnother) awaitTakeOver();
        if (!watch.ending()) watch.waitEnded({console.pidfd}, INT64_MAX);
        if (watch.ending()) return endStatus();
        watch.collect(console);
        return console.status;
    }

    // The end, once: the run's status after it.
    int end(int status) {
        watch.beginEnd();
        // The console and the simulated terminals. The console is asked by TERM (the same end to it,
        // should the signal have reached it too) and ends its own way: its viewers asked to close, its
        // sockets removed.
        std::vector<int> pidfds;
        for (child* c : background) {
            watch.signal(*c, SIGTERM);
            pidfds.push_back(c->pidfd);
        }
        watch.waitEnded(pidfds, nowMs() + kHalfMinuteMs);
        for (child* c : background) {
            if (!watch.running(*c)) continue;
            std::string name = commandOf(c->pid);
            watch.signal(*c, SIGKILL);
            say(name + " (" + std::to_string(c->pid) + ") did not end " +
                (watch.hurried() ? "before a later signal" : "within half a minute") + ": killed");
        }
        for (child* c : background)
            watch.collect(*c);
        int consoleStatus = console.collected ? console.status : -1;

        bool kept = false;
        if (services && heldByAnother(consoleStatus)) {
            kept = true;
            say(consoleStatus == kTakenOver
                    ? "another console took this one over and holds the installation: the boot services "
                      "are left running for it"
                    : "another console holds the installation, and this run ends: the boot services are "
                      "left running for it");
        } else if (services) {
            if (consoleStatus == kTakenOver)
                say("the console gave way, but no other console holds the installation: the boot services "
                    "are stopped");
            int stopped = helper({"stop"}, output::discarded);
            if (stopped != 0)
                say("fdk_demo_services stop " +
                    (stopped > 128 ? "was ended by signal " + std::to_string(stopped - 128)
                                   : "failed (status " + std::to_string(stopped) + ")") +
                    ": the boot services this run started are stopped here");
            stopStartedServices();
        }
        // A namespace goes whatever signal comes meanwhile: one left would stay, empty, for good.
        for (const std::string& name : namespaces)
            removeNamespace(name);
        // The console's own end by the take-over, with the installation in the other console's hands.
        return kept && status == kTakenOver ? 0 : status;
    }

  private:
    int endStatus() const { return watch.endSignal() ? 128 + watch.endSignal() : 1; }

    // The boot services, through the command given (into the console's namespace). Where another console
    // holds the installation, the services are that console's: none is started (one look).
    int startServices(std::vector<std::string> through) {
        services = true;
        serviceExec = std::move(through);
        child look;
        int held = watch.run(look, childKind::step, {tools + "/fdk_demo_services", "held"});
        if (watch.ending()) return endStatus();
        if (held == 0) {
            leftToAnother = true;
            say("another console holds the installation: its boot services are left to it, none is started "
                "here");
            return kRunning;
        }
        startStoppedServices();
        return watch.ending() ? endStatus() : kRunning;
    }

    // Each boot service that is stopped. What fdk_demo_services says, each process it started with its
    // start time, is kept whatever ends it: the end stops every process started, the one under way when
    // a signal came included, whatever becomes of the run-time folder meanwhile.
    void startStoppedServices() {
        std::vector<std::string> argv = serviceExec;
        argv.insert(argv.end(), {tools + "/fdk_demo_services", "start"});
        child starting;
        int s = watch.run(starting, childKind::step, argv, output::captured);
        startedServices += starting.output;
        if (s != 0 && !watch.ending()) say("not every boot service started (see the installation's logs)");
    }

    // The simulated terminals in the peer namespace: their addresses on its end of the pair, and one
    // simulator playing them all, announcing to the console's address now and every half minute (the
    // console counts a terminal online for a few minutes after its announcement).
    int startTerminals(const std::string& netns) {
        std::string list = root + "/simulated-terminals";
        std::vector<std::string> addresses;
        std::istringstream in(plainFileText(list));
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields = words(line);
            if (!fields.empty()) addresses.push_back(fields.size() > 1 ? fields[1] : "");
        }
        if (addresses.empty()) return kRunning;
        std::vector<std::vector<std::string>> steps;
        for (const std::string& address : addresses)
            steps.push_back({"ip", "-n", netns, "addr", "replace", address + "/24", "dev", "net1"});
        steps.push_back({"ip", "-n", netns, "route", "replace", "default", "dev", "net1"});
        for (const auto& argv : steps) {
            child c;
            int s = watch.run(c, childKind::step, argv);
            if (watch.ending()) return endStatus();
            if (s != 0) return s;
        }
        // The test build's network guard lets the simulator send in the namespace made for it.
        struct stat st {};
        if (stat(("/run/netns/" + netns).c_str(), &st) != 0) {
            say("the namespace " + netns + " is gone");
            return 1;
        }
        background.push_back(&terminals);
        bool started = watch.start(terminals, childKind::background,
                                   {"ip",
                                    "netns",
                                    "exec",
                                    netns,
                                    tools + "/fdk_terminal_sim",
                                    "--terminals",
                                    list,
                                    "--key-file",
                                    root + "/terminal-signing.key",
                                    "--announce-to",
                                    "10.77.0.1",
                                    "--announce-every-ms",
                                    "30000",
                                    "--log-line",
                                    "Norvex 6.2.80: загрузка завершена",
                                    "--log-line",
                                    "RDP: подключение к 10.77.0.2",
                                    "--log-every-ms",
                                    "5000",
                                    "--log-tick",
                                    "RDP: сеанс активен, проверка {n}"},
                                   output::discarded, output::inherited,
                                   {"FDK_TEST_NETNS=net:[" + std::to_string(st.st_ino) + "]"});
        if (!started) background.pop_back();
        return kRunning;
    }

    // The console, whose own output (its URL) goes straight to the run's.
    int startConsole(const std::vector<std::string>& argv) {
        if (!watch.start(console, childKind::background, argv)) return 127;
        background.push_back(&console);
        return kRunning;
    }

    // Where another console held the installation as the run started, until this run's console takes it
    // over (its person answers Да and the holder gives way) or ends: once the console holds the
    // installation's name, its services are this run's, and those that are stopped are started. Looked at
    // twice a second, and taken on two looks in a row: a copy refused for another may hold a freed name
    // for an instant before it lets it go.
    void awaitTakeOver() {
        int seen = 0;
        while (seen < 2 && watch.running(console)) {
            watch.waitEnded({console.pidfd}, nowMs() + 500);
            if (watch.ending() || !watch.running(console)) return;
            child look;
            int holds = watch.run(look, childKind::step,
                                  {tools + "/fdk_demo_services", "holds", std::to_string(console.pid)});
            if (watch.ending()) return;
            seen = holds == 0 ? seen + 1 : 0;
        }
        if (seen < 2) return;
        say("this run's console took over the installation: the boot services that are stopped are started");
        startStoppedServices();
    }

    // Whether another console holds the installation, once the console started here has ended: after a
    // console that gave way, looked at for up to ten seconds (the copy it gave way to holds the instance
    // mailslot's name from the word on, however long it takes to make its reader, but a copy of the
    // build before takes the freed mailslot within about a second) and not past a later signal; else
    // one look.
    bool heldByAnother(int consoleStatus) {
        int64_t deadline = nowMs() + 10000;
        for (;;) {
            if (helper({"held"}) == 0) return true;
            if (consoleStatus != kTakenOver || watch.hurried() || nowMs() >= deadline) return false;
            watch.pause(200);
        }
    }

    // fdk_demo_services as a helper of the end: its status. What it says on its error output is passed on
    // as the run's own lines are, so that an error output nobody reads holds neither.
    int helper(const std::vector<std::string>& words, output out = output::inherited) {
        std::vector<std::string> argv = {tools + "/fdk_demo_services"};
        argv.insert(argv.end(), words.begin(), words.end());
        child c;
        int status = watch.run(c, childKind::helper, argv, out, output::captured);
        tell(c.output);
        return status;
    }

    // The processes fdk_demo_services said it started, each one still that process (its start time):
    // a service whose pid file went with a removed run-time folder is still stopped, with half a minute
    // shared by all. No file is read for these, since whoever can write a file could name any process in
    // it.
    void stopStartedServices() {
        std::vector<std::pair<pid_t, std::string>> said;
        std::istringstream lines(startedServices);
        for (std::string line; std::getline(lines, line);) {
            pid_t pid = 0;
            std::string start;
            if (namesProcess(line, pid, start)) {
                if (pid > 0) said.emplace_back(pid, start);
            } else if (!line.empty()) {
                say("fdk_demo_services said \"" + line + "\", which names no process: skipped");
            }
        }
        int64_t deadline = nowMs() + kHalfMinuteMs;
        for (const auto& [pid, start] : said) {
            // Opened before the look at its start time: the descriptor then names that process alone.
            int pidfd = pidfd_open(pid, 0);
            if (pidfd < 0) continue;
            if (startTimeOf(pid) == start) {
                pidfd_send_signal(pidfd, SIGTERM, nullptr, 0);
                if (!watch.waitEnded({pidfd}, deadline)) pidfd_send_signal(pidfd, SIGKILL, nullptr, 0);
            }
            close(pidfd);
        }
    }

    supervision watch;
    const std::string fdk, port, scripts, tools, root;
    std::vector<std::string> serviceExec; // what the boot services are started through
    bool services = false;                // the services are this run's to start and stop
    bool leftToAnother = false;           // another console held the installation: none was started
    std::string startedServices;          // what fdk_demo_services said it started: "<pid> <start time>"
    std::vector<std::string> namespaces;  // the namespaces made here: the end removes these alone
    child terminals, console;
    std::vector<child*> background; // what the end asks to end, in the order started
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || environmentOf("FDK_PLATFORM_ROOT").empty()) {
        tell("usage: fdk_demo_run <fdk> <view port> <scripts folder>   (FDK_PLATFORM_ROOT names the "
             "installation)\n");
        return 2;
    }
    demoRun run(argv[1], argv[2], argv[3]);
    if (!run.takeSignals()) {
        say("the end's signals cannot be taken: " + std::string(strerror(errno)));
        return 1;
    }
    int status = run.start();
    if (status == kRunning) status = run.waitForConsole();
    return run.end(status);
}
