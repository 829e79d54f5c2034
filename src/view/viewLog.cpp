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

std::string refusedLog::takeCountLocked(std::chrono::steady_clock::time_point now) {
    if (!uncounted_) return {};
    std::string line = "view: " + std::to_string(uncounted_) + " more messages from pages were refused";
    uncounted_ = 0;
    lastCount_ = now;
    return line;
}

void refusedLog::refused(const std::string& why) {
    std::string line;
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto now = std::chrono::steady_clock::now();
        if (kinds_.size() < kMostKinds && kinds_.insert(why).second) {
            line = "view: a message from a page was refused: " + why;
        } else {
            ++uncounted_;
            if (now - lastCount_ >= kCountEvery) line = takeCountLocked(now);
        }
    }
    if (!line.empty()) viewLog(line);
}

void refusedLog::look() {
    std::string line;
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto now = std::chrono::steady_clock::now();
        if (now - lastCount_ >= kCountEvery) line = takeCountLocked(now);
    }
    if (!line.empty()) viewLog(line);
}

void refusedLog::finish() {
    std::string line;
    {
        std::lock_guard<std::mutex> g(mutex_);
        line = takeCountLocked(std::chrono::steady_clock::now());
    }
    if (!line.empty()) viewLog(line);
}

} // namespace view
