// Tests inside a Remote Desktop session: xrdp's channel library connects to a socket folder fixed when
// it was built (/run/xrdp/sockdir), so such a test runs again in a process of its own inside a private
// mount namespace with a fresh /run, as display :42.
#pragma once

#include <gtest/gtest.h>

#include "clock.h"

namespace fdktest {

// Where the session's channel server listens in that namespace.
constexpr const char* sessionSocket = "/run/xrdp/sockdir/xrdpapi_42";

enum class sessionPlace { inside, outside, unavailable };

// Inside the namespace the test goes on; outside it runs the current test there and checks it.
sessionPlace sessionNamespace();

// A clock that moves 5 ms each time it is read, so that the speed test's 20 s of sending pass quickly.
class steppingClock : public platform::RealClock {
  public:
    uint32_t tickCount() override { return now_ += 5; }

  private:
    uint32_t now_ = 1000;
};

} // namespace fdktest

#define IN_SESSION_NAMESPACE()                                                                               \
    do {                                                                                                     \
        fdktest::sessionPlace where_ = fdktest::sessionNamespace();                                          \
        if (where_ == fdktest::sessionPlace::unavailable)                                                    \
            GTEST_SKIP() << "no mount namespace can be made here";                                           \
        if (where_ == fdktest::sessionPlace::outside) return;                                                \
    } while (0)
