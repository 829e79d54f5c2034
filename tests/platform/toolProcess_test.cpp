// The tests' runner of outside programs (tests/support), on which the suites that read what a peer said
// rely: once the program is collected, everything it wrote has been read, and nothing it left running
// holds the wait.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "toolProcess.h"

namespace {

using fdktest::toolProcess;

TEST(ToolProcess, AllItWroteIsReadOnceItIsCollected) {
    // More than a pipe holds: the end of it is still in the pipe when the program ends.
    toolProcess counter("/usr/bin/seq", {"1", "50000"});
    EXPECT_EQ(0, counter.wait());
    std::vector<std::string> lines = counter.lines();
    ASSERT_EQ(50000u, lines.size());
    EXPECT_EQ("50000", lines.back());
}

TEST(ToolProcess, WhatItLeftRunningDoesNotHoldTheWait) {
    // The child keeps the output open long after the program ended.
    toolProcess starter("/bin/sh", {"-c", "sleep 600 & echo $!; echo started"});
    EXPECT_EQ(0, starter.wait());
    std::vector<std::string> lines = starter.lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("started", lines[1]);
    kill(std::stoi(lines[0]), SIGKILL);
}

} // namespace
