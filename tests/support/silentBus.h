// A system bus that takes connections and never answers them, not even their authentication: a frozen
// bus daemon. Its address goes into DBUS_SYSTEM_BUS_ADDRESS.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "waitUntil.h"

namespace fdktest {

class silentBus {
  public:
    // Listens at `path`; address() is empty when it could not.
    explicit silentBus(const std::string& path);
    ~silentBus();
    silentBus(const silentBus&) = delete;
    silentBus& operator=(const silentBus&) = delete;

    std::string address() const { return address_; }
    // Whether a client has connected and begun its authentication, within `limit`: from then on it
    // waits for an answer. The client is taken (the one before let go).
    bool clientWaits(std::chrono::milliseconds limit = arrival);
    // Hangs up on the client taken, so that whatever waits for its answer ends: a watchdog's cut.
    void hangUp();

  private:
    int listener_ = -1;
    std::atomic<int> client_{-1};
    std::string address_;
};

} // namespace fdktest
