#include "takeOverWords.h"

#include <cerrno>
#include <string_view>

#include "mailslot.h"
#include "programLog.h"
#include "random.h"

namespace {

// A reply id is replyIdLength characters of this alphabet. An asking copy of an older build sends one to
// four digits; one of the build before sends 18 digits.
constexpr char replyIdAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int olderReplyIdDigits = 4;
constexpr int previousReplyIdDigits = 18;

bool allDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

requestKind kindOf(const char* text, int n) {
    std::string_view request(text, n > 0 ? size_t(n) : 0);
    if (n <= olderReplyIdDigits && allDigits(request)) return requestKind::olderBuild;
    if ((n == previousReplyIdDigits && allDigits(request)) ||
        (n == replyIdLength && request.find_first_not_of(replyIdAlphabet) == std::string_view::npos))
        return requestKind::replyId;
    return requestKind::none;
}

bool writeMailslot(const char* name, const void* bytes, uint32_t count, const int* descriptors,
                   int descriptorCount) {
    // One write that does not wait: a full queue is a failed write, as a reader that takes nothing is.
    if (platform::mailslotWriteWith(name, bytes, count, descriptors, descriptorCount)) return true;
    int error = errno;
    if (error == ENOENT || error == ECONNREFUSED || error == EINVAL)
        printMessage("Failed to open file %s. Error %d", name, error);
    else
        printMessage("Error writing to mailslot %d", error);
    return false;
}

bool answerRequest(const std::string& id, const char* word, const int* descriptors, int descriptorCount) {
    return writeMailslot((replyMailslotPrefix + id).c_str(), word, uint32_t(std::char_traits<char>::length(word)),
                         descriptors, descriptorCount);
}

std::string instance_makeReplyId() {
    // A byte names a character by its remainder; the bytes past the last whole round of the alphabet are
    // passed over, so that every character is as likely.
    constexpr unsigned alphabetSize = sizeof replyIdAlphabet - 1;
    constexpr unsigned evenBelow = 256 / alphabetSize * alphabetSize;
    std::string id;
    while (id.size() < size_t(replyIdLength)) {
        uint8_t drawn[2 * replyIdLength];
        if (!platform::systemRandomBytes(drawn, sizeof drawn)) {
            printMessage("No reply id: the system's random source failed. Error %d", errno);
            return {};
        }
        for (uint8_t byte : drawn)
            if (byte < evenBelow && id.size() < size_t(replyIdLength)) id += replyIdAlphabet[byte % alphabetSize];
    }
    return id;
}

platform::workerThreads& takeOverThreads() {
    static platform::workerThreads& threads = *new platform::workerThreads(platform::workerThreads::withProgram);
    return threads;
}
