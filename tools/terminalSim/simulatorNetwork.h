// A network of the console's own for programs that run the terminal simulator (tests, benchmarks, the
// demonstration): from a process already in a network namespace of its own, a second namespace joined
// to it by a veth pair, where the simulator and other peers run. The namespaces have no names: they
// vanish with their processes, on every path.
#pragma once

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace termsim {

// A second namespace joined to the calling process's by a veth pair: the console side gets
// `consoleCidr` and a default route, the peer side `peerCidr`. Made in the console's child.
class peerNamespace {
  public:
    peerNamespace(const std::string& consoleCidr, const std::string& peerCidr) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return;
        holder = fork();
        if (holder == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            char byte = unshare(CLONE_NEWNET) == 0 ? 1 : 0;
            if (write(ready[1], &byte, 1) != 1) _exit(1);
            for (;;)
                pause();
        }
        close(ready[1]);
        char byte = 0;
        bool made = read(ready[0], &byte, 1) == 1 && byte == 1;
        close(ready[0]);
        if (!made) return;
        static int count = 0;
        std::string suffix = std::to_string(getpid()) + "n" + std::to_string(++count);
        consoleLink = "fc" + suffix;
        peerLink = "fp" + suffix;
        std::string netns = std::to_string(holder);
        ok_ = shell("ip link add " + consoleLink + " type veth peer name " + peerLink + " netns " + netns) &&
              shell("ip addr add " + consoleCidr + " dev " + consoleLink) &&
              shell("ip link set " + consoleLink + " up") &&
              shell("ip route replace default dev " + consoleLink) &&
              run("ip link set lo up && ip addr add " + peerCidr + " dev " + peerLink + " && ip link set " +
                  peerLink + " up && ip route add default dev " + peerLink) == 0;
    }
    ~peerNamespace() {
        for (pid_t p : started)
            stop(p);
        if (holder > 0) stop(holder);
    }
    peerNamespace(const peerNamespace&) = delete;
    peerNamespace& operator=(const peerNamespace&) = delete;

    bool ok() const { return ok_; }

    // A shell command inside the peer namespace; its exit code.
    int run(const std::string& command) {
        pid_t pid = startIn({"/bin/sh", "-c", command});
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A program inside the peer namespace, stopped with the namespace.
    pid_t start(const std::vector<std::string>& argv) {
        pid_t pid = startIn(argv);
        if (pid > 0) started.push_back(pid);
        return pid;
    }
    static void stop(pid_t pid) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // Stops one of the started programs.
    void stopStarted(pid_t pid) {
        for (size_t i = 0; i < started.size(); ++i)
            if (started[i] == pid) {
                stop(pid);
                started.erase(started.begin() + long(i));
                return;
            }
    }

    std::string consoleLink, peerLink;

  private:
    static bool shell(const std::string& command) { return system(command.c_str()) == 0; }

    pid_t startIn(const std::vector<std::string>& argv) {
        // Everything the child needs is ready before the fork: it only joins the namespace and runs.
        std::string nsPath = "/proc/" + std::to_string(holder) + "/ns/net";
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int fd = open(nsPath.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) _exit(126);
            char link[128] = {};
            if (readlink("/proc/thread-self/ns/net", link, sizeof link - 1) > 0)
                setenv("FDK_TEST_NETNS", link, 1);
            execv(args[0], args.data());
            _exit(127);
        }
        return pid;
    }

    pid_t holder = -1;
    bool ok_ = false;
    std::vector<pid_t> started;
};

// Waits until the file at `path` exists while `maker`, a child of this process, runs: as long as a
// loaded machine takes to start it (a sanitized build may need many seconds). False once the child has
// ended without making it, or after ten minutes (a hang).
inline bool waitForFile(const std::string& path, pid_t maker) {
    for (int waited = 0; waited < 600000; waited += 10) {
        if (access(path.c_str(), F_OK) == 0) return true;
        siginfo_t ended = {};
        if (waitid(P_PID, id_t(maker), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0)
            return access(path.c_str(), F_OK) == 0;
        usleep(10000);
    }
    return false;
}

// The simulator (the program at `path`), started in the peer namespace with its ready file in `folder`;
// its pid once its sockets are bound, else -1.
inline pid_t startSimulator(peerNamespace& peers, const std::string& path, const std::string& folder,
                            std::vector<std::string> args) {
    static int started = 0;
    std::string ready = folder + "sim-ready-" + std::to_string(getpid()) + "-" + std::to_string(++started);
    args.insert(args.begin(), path);
    args.push_back("--ready");
    args.push_back(ready);
    pid_t pid = peers.start(args);
    return pid > 0 && waitForFile(ready, pid) ? pid : -1;
}

} // namespace termsim
