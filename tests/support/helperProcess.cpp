/*
 * Keeps a table of helper functions by name, filled by static registrations, and starts the
 * running program again with an environment variable naming the helper to run. In the new process,
 * runNamedHelper reads that variable and calls the helper; in the parent, startHelper spawns the
 * process and helperExitCode waits for it.
 */
#include "helperProcess.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <spawn.h>
#include <sys/wait.h>

#include "waitUntil.h"

extern char** environ;

namespace fdktest {

namespace {

constexpr const char* helperVariable = "FDK_TEST_HELPER";

// A function-local static, so registrations made by other files' static initialisers find the map
// already built.
std::map<std::string, int (*)()>& helpers() {
    static std::map<std::string, int (*)()> all;
    return all;
}

} // namespace

helperRegistration::helperRegistration(const char* name, int (*run)()) {
    helpers()[name] = run;
}

bool runNamedHelper(int& code) {
    const char* name = getenv(helperVariable);
    if (!name) return false;
    auto found = helpers().find(name);
    if (found == helpers().end()) {
        fprintf(stderr, "no test helper is named %s\n", name);
        // An unknown name still returns true, with code 2, so main does not go on to run the
        // tests.
        code = 2;
    } else {
        code = found->second();
    }
    return true;
}

pid_t startHelper(const std::string& name, const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> entries{std::string(helperVariable) + "=" + name};
    for (const auto& [key, value] : env)
        entries.push_back(key + "=" + value);
    // Drops inherited entries whose key is the helper variable or a key in `env`, so only the new
    // values are passed.
    auto overridden = [&](const std::string& entry) {
        std::string key = entry.substr(0, entry.find('='));
        if (key == helperVariable) return true;
        for (const auto& e : env)
            if (e.first == key) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!overridden(*e)) entries.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

int helperExitCode(const std::string& name, const std::vector<std::pair<std::string, std::string>>& env) {
    pid_t pid = startHelper(name, env);
    if (pid < 0) return -1;
    int status = 0;
    bool ended = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    // A helper ended by a signal gives 128 plus the signal number, so SIGKILL gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace fdktest
