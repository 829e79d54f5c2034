#include "dhcpLeaseQuery.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "boundedText.h"
#include "mailslot.h"
#include "programLog.h"
#include "random.h"
#include "systemHandles.h"

namespace {

// Its reports keep the module name the program log has always shown for them.
constexpr const char* fdkModule = "terminalID";

const char dhcpServiceMailslot[] = "\\\\.\\mailslot\\NVDHCPLogging";
const char dhcpReplyPrefix[] = "\\\\.\\mailslot\\NVDHCPReceiver_";
// A name another program holds is passed over for the next; this many are tried.
constexpr int replyNameAttempts = 64;

// The reply mailslot's numbers, in the runtime's random range: a random start for the run, then one after
// another, so that queries at the same moment (the listener's merge threads) never draw the same name.
std::atomic<uint32_t>& replyNumbers() {
    static std::atomic<uint32_t> next{[] {
        uint32_t start = 0;
        platform::systemRandomBytes(&start, sizeof start);
        return start;
    }()};
    return next;
}

// The DHCP service writes its answer to this name, so it keeps the service's form: the prefix and the
// number in decimal.
std::string replyMailslotName(uint32_t number) {
    return dhcpReplyPrefix + std::to_string(number % (platform::RANDOM_MAX + 1u));
}

} // namespace

std::string longestDhcpReplyName() {
    return replyMailslotName(platform::RANDOM_MAX);
}

void setNextDhcpReplyNumber(uint32_t number) {
    replyNumbers() = number;
}

bool queryDhcpLeases(uint8_t* buffer, uint32_t replyTimeoutMs) {
    if (!buffer) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // Without the service there is nobody to ask: no reply mailslot is made.
    platform::mailslotWriter* service = platform::mailslotOpen(dhcpServiceMailslot);
    if (!service) return false;
    std::string replyName;
    platform::mailslot* reply = nullptr;
    for (int attempt = 0; attempt < replyNameAttempts && !reply; ++attempt) {
        replyName = replyMailslotName(replyNumbers().fetch_add(1));
        reply = platform::mailslotCreate(replyName.c_str(), mailslotMaxMessage);
        if (!reply && errno != EEXIST) break;
    }
    if (!reply && !createMailslot(reply, replyName.c_str())) {
        platform::mailslotCloseWriter(service);
        FDK_INTERNAL_ERROR();
        return false;
    }

    char request[64] = {};
    request[0] = '7';
    strAppendN(request, replyName.c_str(), sizeof request);
    bool sent = platform::mailslotSend(service, request, uint32_t(strlen(request)));
    int sendError = errno;
    platform::mailslotCloseWriter(service);
    if (!sent) {
        platform::mailslotClose(reply);
        // A service that stopped meanwhile is no service; one that took nothing within the wait is a
        // write that failed, and the merge must not read it as "nobody serves this terminal" unsaid. A
        // send the program's end cut short failed nowhere.
        if (!platform::mailslotReaderMissing(sendError) && sendError != ECANCELED)
            reportError("ERROR", fdkModule, __LINE__, "Error writing to mailslot %s. Error %d",
                        dhcpServiceMailslot, sendError);
        return false;
    }
    int n = platform::mailslotRead(reply, buffer, dhcpLeaseBufferSize, replyTimeoutMs);
    int error = errno;
    platform::mailslotClose(reply);
    if (n < 0) {
        if (error == ECANCELED) return false; // the program's end: no reply is wanted any more
        reportError("ERROR", fdkModule, __LINE__, "Error reading from mailslot %s. Error %d",
                    replyName.c_str(), error);
        return false;
    }
    memset(buffer + n - n % 4, 0, size_t(n % 4)); // only whole entries count
    return true;
}
