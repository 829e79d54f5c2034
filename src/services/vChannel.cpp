#include "vChannel.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "programEnd.h"
#include "programLog.h"
#include "remoteDesktop.h"

namespace {

constexpr const char* fdkModule = "vChannel";
constexpr uint32_t dynamicFlags =
    platform::WTS_CHANNEL_OPTION_DYNAMIC | platform::WTS_CHANNEL_OPTION_DYNAMIC_NO_COMPRESS;
// A full socket makes the library write nothing; the write is tried again this long.
constexpr auto writeStallLimit = std::chrono::milliseconds(3000);
// The library's read waits on a descriptor of its own, with no way to watch the program's end beside
// it: it is asked for at most this long at a time, and the end looked at between.
constexpr int64_t librarySliceMs = 100;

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
    // Nothing came before the channel opened: the first bytes start a run.
    drainedAt_ = clock::now();
    lastArrival_ = drainedAt_ - channelPause;
}

vChannel::~vChannel() {
    release();
}

int vChannel::read(uint8_t* buffer, channelFraming framing) {
    const platform::remoteDesktopApi* api = platform::remoteDesktopLibrary();
    if (!channel || !api || !buffer || !framing) return -1;
    auto deadline = clock::now() + std::chrono::milliseconds(channelReadTimeoutMs);
    bool away = true; // the first look takes what came while the caller was busy
    for (;;) {
        // Bytes that a pause followed are a message's end however the bytes after it begin.
        size_t held = pausedAt_ ? pausedAt_ : pending_.size();
        size_t whole = held ? framing(pending_.data(), held, {watched_, pausedAt_ != 0}) : 0;
        bool timedOut = clock::now() >= deadline;
        // A message whose end never comes is what came before the time-out, as far as it fits.
        if (!whole && (held >= channelMessageMax || (timedOut && held))) whole = held;
        if (whole) return take(buffer, whole);
        if (pausedAt_) {
            // The format wants more than came before the pause: what came after it joins them.
            pausedAt_ = 0;
            watched_ = false;
            continue;
        }
        if (timedOut || platform::programEnding()) return -1;
        // The first look does not wait. With bytes waiting, the read looks only until their pause is
        // over; once it is, they wait for the rest of their message as long as the read may.
        auto now = clock::now();
        auto until = deadline;
        if (away)
            until = now;
        else if (!pending_.empty() && now < lastArrival_ + channelPause)
            until = std::min(deadline, lastArrival_ + channelPause);
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        char chunk[channelMessageMax];
        uint32_t got = 0;
        left = std::clamp<int64_t>(left, 0, librarySliceMs);
        if (!api->read(channel, uint32_t(left), chunk, sizeof chunk, &got)) return -1;
        received(chunk, got, sizeof chunk, away);
        away = false;
    }
}

void vChannel::received(const char* bytes, uint32_t n, uint32_t size, bool away) {
    auto now = clock::now();
    if (!n) {
        drainedAt_ = now;
        // A signal may end the library's wait early: the pause counts only once it has passed.
        if (!pending_.empty() && now >= lastArrival_ + channelPause) {
            pausedAt_ = pending_.size();
            laterWatched_ = false;
        }
        return;
    }
    // A waiting reader has the bytes as they come; a look after the caller was busy, any time since
    // the library was last drained, and a pause may lie among them when that is long ago.
    auto since = away ? drainedAt_ : now;
    bool onePiece = !away || now - drainedAt_ < channelPause;
    if (since - lastArrival_ >= channelPause) {
        // A pause came before them: a run of their own.
        if (pending_.empty()) {
            watched_ = onePiece;
        } else {
            pausedAt_ = pending_.size();
            laterWatched_ = onePiece;
        }
    } else if (now - lastArrival_ >= channelPause || !onePiece) {
        watched_ = false; // a pause may lie before them or among them: joined
    }
    pending_.insert(pending_.end(), bytes, bytes + n);
    lastArrival_ = now;
    if (n < size) drainedAt_ = now;
}

int vChannel::take(uint8_t* buffer, size_t whole) {
    size_t n = whole < channelMessageMax ? whole : channelMessageMax;
    memcpy(buffer, pending_.data(), n);
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(n));
    if (pausedAt_) {
        pausedAt_ -= n;
        // The bytes before the pause are read: those after it are the run now.
        if (!pausedAt_) watched_ = laterWatched_;
    }
    return int(n);
}

int vChannel::write(const void* data, uint32_t length) {
    const platform::remoteDesktopApi* api = platform::remoteDesktopLibrary();
    if (!channel || !api) return -1;
    const char* bytes = static_cast<const char*>(data);
    uint32_t done = 0;
    auto stalledSince = std::chrono::steady_clock::now();
    while (done < length) {
        // The end stops a send that the terminal keeps taking, not only one that stalls.
        if (platform::programEnding()) return -1;
        uint32_t written = 0;
        if (!api->write(channel, bytes + done, length - done, &written)) return -1;
        if (written) {
            done += written;
            stalledSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - stalledSince > writeStallLimit) {
            return -1;
        } else if (!platform::pauseUntilEnd(1)) {
            return -1;
        }
    }
    return int(done);
}

void vChannel::release() {
    const platform::remoteDesktopApi* api = platform::remoteDesktopLibrary();
    if (channel && api && api->close(channel)) channel = nullptr;
    pending_.clear();
    pausedAt_ = 0;
}
