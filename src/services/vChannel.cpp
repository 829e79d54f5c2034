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

} // namespace

vChannel::vChannel() {
    const platform::remoteDesktopApi* api = platform::remoteDesktopLibrary();
    if (!api) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // Outside a session the library would fail after leaking a descriptor: no attempt then.
    if (!platform::remoteDesktopSessionPresent()) return;
    if (api->openEx) {
        isStatic = false;
        channel = api->openEx(platform::WTS_CURRENT_SESSION, "DIDED", dynamicFlags);
    } else {
        isStatic = true;
        channel = api->open(nullptr, platform::WTS_CURRENT_SESSION, "DARU");
    }
}

vChannel::~vChannel() {
    release();
}

int vChannel::read(uint8_t* buffer, channelFraming framing) {
    const platform::remoteDesktopApi* api = platform::remoteDesktopLibrary();
    if (!channel || !api || !buffer || !framing) return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(channelReadTimeoutMs);
    for (;;) {
        size_t whole = framing(pending_.data(), pending_.size());
        bool timedOut = std::chrono::steady_clock::now() >= deadline;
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
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        char chunk[channelMessageMax];
        uint32_t got = 0;
        if (!api->read(channel, uint32_t(left.count() > 0 ? left.count() : 0), chunk, sizeof chunk, &got))
            return -1;
        pending_.insert(pending_.end(), chunk, chunk + got);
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
