// A peer program of tools/ run by a test: started with its arguments and extra environment, its
// standard output read line by line, ended with SIGTERM (or killed) when the test is done with it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "waitUntil.h"

namespace fdktest {

class toolProcess {
  public:
    // `program` is a path or a name in the build's tools folder.
    toolProcess(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env = {});
    ~toolProcess();
    toolProcess(const toolProcess&) = delete;
    toolProcess& operator=(const toolProcess&) = delete;

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }
    // Waits up to `timeout` for a line of output equal to `line` (or beginning with it when `prefix`);
    // by default as long as a program's start may take (its first line may be that).
    bool waitForLine(const std::string& line, std::chrono::milliseconds timeout = programStart,
                     bool prefix = false);
    // What it has said so far; after wait() or stop(), all it said.
    std::vector<std::string> lines();
    // SIGTERM and the wait; the exit code, or -1.
    int stop();
    // The wait alone, for the program and for the reading of its output.
    int wait();

  private:
    void readOutput();

    int pid_ = -1;
    int out_ = -1;
    int collected_ = -1; // readable once the program was collected
    int exitCode_ = -1;
    bool reaped_ = false;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

std::string toolPath(const std::string& name);

} // namespace fdktest
