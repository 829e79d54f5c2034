// A process that ends inside a test fails that test (the suites' main, exitInsideTest.h): each case runs
// this test's own program on this one test, told through the environment how the test ends there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "toolProcess.h"

namespace {

constexpr const char* howVariable = "FDK_TEST_END_INSIDE";

// What the test does in the run a case started.
void endAsTold(const std::string& how) {
    if (how == "exit") std::exit(0);
    if (how == "quick_exit") std::quick_exit(0);
    if (how == "exit on another thread") std::thread([] { std::exit(0); }).join();
    if (how == "a forked child exits") {
        pid_t child = fork();
        if (child == 0) std::exit(0);
        int status = -1;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    if (how == "a death test's child exits") {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
    }
    if (how == "fails") ADD_FAILURE() << "as told";
}

TEST(ExitInsideATest, FailsIt) {
    if (const char* how = getenv(howVariable)) return endAsTold(how);
    const struct {
        const char* how;
        bool passes;
        bool endedInside;
    } cases[] = {
        {"exit", false, true},
        {"quick_exit", false, true},
        {"exit on another thread", false, true},
        {"a forked child exits", true, false},
        {"a death test's child exits", true, false},
        {"returns", true, false},
        {"fails", false, false},
    };
    const std::string said = "[  FAILED  ] ExitInsideATest.FailsIt: the process ended inside the test";
    for (const auto& c : cases) {
        fdktest::toolProcess run("/proc/self/exe", {"--gtest_filter=ExitInsideATest.FailsIt"},
                                 {{howVariable, c.how}});
        int code = run.wait();
        std::vector<std::string> lines = run.lines();
        bool endedInside = std::find(lines.begin(), lines.end(), said) != lines.end();
        EXPECT_EQ(c.passes, code == 0) << c.how << ": " << code << "\n" << ::testing::PrintToString(lines);
        EXPECT_EQ(c.endedInside, endedInside) << c.how << "\n" << ::testing::PrintToString(lines);
    }
}

} // namespace
