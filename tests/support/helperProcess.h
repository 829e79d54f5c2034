// A test may start its own program again as a helper process: a second server of a name, another
// program's window. A helper is a function registered by name with FDK_TEST_HELPER; the suites' main
// runs the one that the environment variable FDK_TEST_HELPER names instead of the tests, and exits with
// what it returns. Helpers are no tests: a run of the suite never meets them.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#define FDK_TEST_HELPER(name)                                                                                \
    int fdkTestHelper_##name();                                                                              \
    const fdktest::helperRegistration fdkTestHelperRegistration_##name(#name, fdkTestHelper_##name);         \
    int fdkTestHelper_##name()

namespace fdktest {

struct helperRegistration {
    helperRegistration(const char* name, int (*run)());
};

// Runs the helper that the environment names: false when it names none, else true with the helper's
// exit code in `code`.
bool runNamedHelper(int& code);

// Starts this program as helper `name`, with this process's environment and `env` over it; its process
// id, or -1.
pid_t startHelper(const std::string& name, const std::vector<std::pair<std::string, std::string>>& env = {});
// Starts helper `name` and waits for it; its exit code, or -1 when it did not end in time (then it is
// killed).
int helperExitCode(const std::string& name, const std::vector<std::pair<std::string, std::string>>& env = {});

} // namespace fdktest
