#include "exitInsideTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fdktest {

namespace {

pid_t runner = 0;                                         // the process that runs the tests
std::atomic<bool> running{false};                         // between the run's start and its end
std::atomic<const ::testing::TestInfo*> current{nullptr}; // the test under way

class watcher : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest&) override { running = true; }
    void OnTestStart(const ::testing::TestInfo& test) override { current = &test; }
    void OnTestEnd(const ::testing::TestInfo&) override { current = nullptr; }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { running = false; }
};

void endedEarly() {
    // A forked child (a fast death test's among them) is another process; a death test's own run of
    // the program gets no events of the run.
    if (!running || getpid() != runner) return;
    std::fflush(nullptr);
    if (const ::testing::TestInfo* test = current)
        std::printf("[  FAILED  ] %s.%s: the process ended inside the test\n", test->test_suite_name(),
                    test->name());
    else
        std::printf("[  FAILED  ] the process ended between the tests of its run\n");
    std::fflush(stdout);
    // _exit: no later handler may turn the end into a pass.
    _exit(EXIT_FAILURE);
}

} // namespace

void failExitsInsideTests() {
    runner = getpid();
    ::testing::UnitTest::GetInstance()->listeners().Append(new watcher);
    // Registered after the test framework's own statics, so they are still there when it runs.
    std::atexit(endedEarly);
    std::at_quick_exit(endedEarly);
}

} // namespace fdktest
