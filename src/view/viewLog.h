// Where the view writes what it refuses from a page (a message of no shape it knows): the program's log,
// which the program installs; standard error until then.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace view {

using viewLogWriter = void (*)(const char* line);
void setViewLog(viewLogWriter writer);
void viewLog(const std::string& line);

// What pages sent that was refused, for the whole server, so that pages that come and go cannot fill the
// log: the first of each kind is logged with its reason, the rest are counted and the count is written
// at most once a second, whichever page sent them. Safe from any thread.
class refusedLog {
  public:
    void refused(const std::string& why);
    // Writes what was counted once a second has passed since the last count (the server looks often).
    void look() { writeCount(false); }
    // Writes what was counted, however recent the last count (the server stops).
    void finish() { writeCount(true); }

  private:
    void writeCount(bool atOnce); // at once, or once a second has passed since the last count

    std::mutex mutex_;
    std::set<std::string> kinds_;
    uint64_t uncounted_ = 0;
    std::chrono::steady_clock::time_point lastCount_;
};

} // namespace view
