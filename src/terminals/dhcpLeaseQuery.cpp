#include "dhcpLeaseQuery.h"

#include <cerrno>
#include <cstring>

#include "boundedText.h"
#include "clock.h"
#include "programLog.h"
#include "random.h"
#include "systemHandles.h"
#include "textFormat.h"

namespace {

// Its reports keep the module name the program log has always shown for them.
constexpr const char* fdkModule = "terminalID";

const char dhcpServiceMailslot[] = "\\\\.\\mailslot\\NVDHCPLogging";
const char dhcpReplyPrefix[] = "\\\\.\\mailslot\\NVDHCPReceiver_";
constexpr int replyNameAttempts = 8;

} // namespace

bool queryDhcpLeases(uint8_t* buffer) {
    if (!buffer) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    platform::seedRandom(uint32_t(platform::systemTimeMs() / 1000));
    char replyName[64];
    platform::mailslot* reply = nullptr;
    // Two queries seeded in the same second draw the same number: the later one takes the next.
    for (int attempt = 0; attempt < replyNameAttempts && !reply; ++attempt) {
        sprintfN(replyName, sizeof replyName, "%s%d", dhcpReplyPrefix, platform::nextRandom());
        reply = platform::mailslotCreate(replyName, mailslotMaxMessage);
        if (!reply && errno != EEXIST) break;
    }
    if (!reply && !createMailslot(reply, replyName)) {
        FDK_INTERNAL_ERROR();
        return false;
    }

    char request[64] = {};
    request[0] = '7';
    strAppendN(request, replyName, sizeof request);
    if (!platform::mailslotWrite(dhcpServiceMailslot, request, uint32_t(strlen(request)))) {
        platform::mailslotClose(reply); // the service is not running
        return false;
    }
    int n = platform::mailslotRead(reply, buffer, dhcpLeaseBufferSize, dhcpReplyTimeoutMs);
    int error = errno;
    platform::mailslotClose(reply);
    if (n < 0) {
        reportError("ERROR", fdkModule, __LINE__, "Error reading from mailslot %s. Error %d", replyName,
                    error);
        return false;
    }
    memset(buffer + n - n % 4, 0, size_t(n % 4)); // only whole entries count
    return true;
}
