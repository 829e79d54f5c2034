/*
 * Builds the messages for a socket name that does not fit: which folder to shorten, by how many
 * bytes, and the limit on a socket path.
 */
#include "nameTooLong.h"

#include "localName.h"
#include "platformRoot.h"
#include "utf.h"

namespace {

// The folder a shorter one must replace, and whether it is the installation's.
std::string tooLongFolder(bool& installation) {
    std::string root = platform::platformRoot();
    std::string runtime = platform::runtimeFolder();
    // With root R, the installation is meant when the run-time folder is exactly R + "run/". Then
    // R itself is named; otherwise the run-time folder is.
    installation = !root.empty() && runtime == root + "run/";
    return installation ? root : runtime;
}

} // namespace

std::string nameTooLongReason(const char* name, size_t excess) {
    bool installation = false;
    std::string folder = tooLongFolder(installation);
    // Example: an excess of 1 reads "1 byte" and 2 reads "2 bytes"; a null name shows as empty
    // quotes.
    return (installation ? "the installation folder \"" + folder + "\" (FDK_PLATFORM_ROOT)"
                         : "the run-time folder \"" + folder + "\"") +
           " is " + std::to_string(excess) + (excess == 1 ? " byte" : " bytes") + " too long for \"" +
           (name ? name : "") + "\": the path of a local socket may have at most " +
           std::to_string(platform::maxLocalSocketPath) + " bytes";
}

std::u16string cannotStartText(size_t excess) {
    std::string text = "Невозможно запустить конфигуратор.";
    // With an excess of 0 only the first sentence is shown.
    if (excess > 0) {
        bool installation = false;
        std::string folder = tooLongFolder(installation);
        text += std::string("\nПуть к папке ") + (installation ? "установки" : "времени выполнения") + " «" +
                folder + "» слишком длинный: путь локального сокета не может быть длиннее " +
                std::to_string(platform::maxLocalSocketPath) + " байт. Лишних байтов: " + std::to_string(excess) +
                ".";
    }
    // The UTF-8 text is converted to UTF-16 for the wide display.
    return platform::utf8ToUtf16(text);
}
