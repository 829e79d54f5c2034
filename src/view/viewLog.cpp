/*
 * Passes log lines to a writer the program installs through an atomic pointer, or to standard
 * error until one is set. Refused messages are throttled: each new reason is logged once, and the
 * rest are counted under a mutex and written as one line.
 */
#include "viewLog.h"

#include <atomic>
#include <cstdio>

namespace view {

namespace {
std::atomic<viewLogWriter> writer{nullptr};

constexpr size_t kMostKinds = 64; // kinds of refused messages logged one by one, for the whole run
constexpr auto kCountEvery = std::chrono::seconds(1);
} // namespace

void setViewLog(viewLogWriter w) {
    writer.store(w);
}

void viewLog(const std::string& line) {
    if (viewLogWriter w = writer.load()) {
        w(line.c_str());
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

void refusedLog::refused(const std::string& why) {
    bool first;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Once 64 reasons are held, even a new reason is only counted.
        first = kinds_.size() < kMostKinds && kinds_.insert(why).second;
        if (!first) ++uncounted_;
    }
    if (first)
        viewLog("view: a message from a page was refused: " + why);
    else
        writeCount(false);
}

void refusedLog::writeCount(bool atOnce) {
    std::string line;
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto at = std::chrono::steady_clock::now();
        if (!uncounted_ || (!atOnce && at - lastCount_ < kCountEvery)) return;
        line = "view: " + std::to_string(uncounted_) + " more messages from pages were refused";
        uncounted_ = 0;
        lastCount_ = at;
    }
    viewLog(line);
}

} // namespace view
