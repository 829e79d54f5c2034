#include "vChannel.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "programLog.h"
#include "remoteDesktop.h"

namespace {

constexpr const char* fdkModule = "vChannel";
constexpr uint32_t dynamicFlags =
    platform::WTS_CHANNEL_OPTION_DYNAMIC | platform::WTS_CHANNEL_OPTION_DYNAMIC_NO_COMPRESS;
// A full socket makes the library write nothing; the write is tried again this long.
constexpr auto writeStallLimit = std::chrono::milliseconds(3000);

// The session whose channel did not open. The library keeps a descriptor for every refused open, and
// the wizard's poll and each start of the speed test would ask again: that session is not asked again,
// a new session's server is.
platform::remoteDesktopSession refusedSession;

} // namespace

vChannel::vChannel() {
    const platform::remoteDesktopApi* api = platform::remoteDesktopLibrary();
    if (!api) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // Outside a session the library would fail after leaking a descriptor, and on a descriptor of 1024
    // or above it would abort the process: no attempt then.
    platform::remoteDesktopSession session = platform::remoteDesktopSessionNow();
    if (!session.present() || session == refusedSession || !platform::remoteDesktopDescriptorRoom()) return;
    if (api->openEx) {
        isStatic = false;
        channel = api->openEx(platform::WTS_CURRENT_SESSION, "DIDED", dynamicFlags);
    } else {
        isStatic = true;
        channel = api->open(nullptr, platform::WTS_CURRENT_SESSION, "DARU");
    }
    if (!channel) refusedSession = session;
}

vChannel::~vChannel() {
    release();
}

int vChannel::read(uint8_t* buffer, channelFraming framing) {
    const platform::remoteDesktopApi* api = platform::remoteDesktopLibrary();
    if (!channel || !api || !buffer || !framing) return -1;
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::milliseconds(channelReadTimeoutMs);
    bool quiet = false; // the socket had nothing more for a whole pause after the last bytes came
    for (;;) {
        size_t whole = framing(pending_.data(), pending_.size(), false);
        if (!whole && quiet) whole = framing(pending_.data(), pending_.size(), true);
        bool timedOut = clock::now() >= deadline;
        // A message whose end never comes is what came before the time-out, as far as it fits.
        if (!whole && (pending_.size() >= channelMessageMax || (timedOut && !pending_.empty())))
            whole = pending_.size();
        if (whole) {
            size_t n = whole < channelMessageMax ? whole : channelMessageMax;
            memcpy(buffer, pending_.data(), n);
            pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(n));
            return int(n);
        }
        if (timedOut) return -1;
        // With bytes waiting, the read looks only until their pause is over.
        auto until = pending_.empty() ? deadline : std::min(deadline, lastArrival_ + channelPause);
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clock::now()).count();
        char chunk[channelMessageMax];
        uint32_t got = 0;
        if (!api->read(channel, uint32_t(left > 0 ? left : 0), chunk, sizeof chunk, &got)) return -1;
        if (got) {
            pending_.insert(pending_.end(), chunk, chunk + got);
            lastArrival_ = clock::now();
        }
        // A signal may end the library's wait early: the pause counts only once it has passed.
        quiet = !got && !pending_.empty() && clock::now() >= lastArrival_ + channelPause;
    }
}

int vChannel::write(const void* data, uint32_t length) {
    const platform::remoteDesktopApi* api = platform::remoteDesktopLibrary();
    if (!channel || !api) return -1;
    const char* bytes = static_cast<const char*>(data);
    uint32_t done = 0;
    auto stalledSince = std::chrono::steady_clock::now();
    while (done < length) {
        uint32_t written = 0;
        if (!api->write(channel, bytes + done, length - done, &written)) return -1;
        if (written) {
            done += written;
            stalledSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - stalledSince > writeStallLimit) {
            return -1;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return int(done);
}

void vChannel::release() {
    const platform::remoteDesktopApi* api = platform::remoteDesktopLibrary();
    if (channel && api && api->close(channel)) channel = nullptr;
    pending_.clear();
}
