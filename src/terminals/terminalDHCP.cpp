/*
 * Converts a terminal's boot type to and from the text kept in its boot_type file, and reads,
 * writes and deletes that file. No file means bootTypeServer, so saving the server type writes
 * nothing and deleting the file returns the terminal to the server-wide setting. Unknown or
 * unreadable text also loads as bootTypeServer.
 */
#include "terminalDHCP.h"

#include <cerrno>
#include <unistd.h>

#include "folderFiles.h"
#include "installPaths.h"
#include "nativePath.h"
#include "programLog.h"
#include "smallFiles.h"
#include "textCompare.h"

namespace {

constexpr const char* fdkModule = "terminalDHCP";

void bootTypePath(char16_t* out260, const char16_t* folder) {
    folderFilePath(out260, folder, "boot_type");
}

} // namespace

const char* bootTypeText(uint32_t bootType) {
    switch (bootType) {
    case bootTypeTftp:
        return "TFTP";
    case bootTypeHttp:
        return "HTTP";
    default:
        // bootTypeServer lands here as well; saveBootType never writes it.
        return "boottype-error";
    }
}

uint32_t bootTypeFromText(const char* line) {
    // Matching ignores ASCII case, so "tftp" reads as bootTypeTftp.
    if (!line) return bootTypeServer;
    if (strEqualNoCase(line, "TFTP")) return bootTypeTftp;
    if (strEqualNoCase(line, "HTTP")) return bootTypeHttp;
    return bootTypeServer;
}

uint32_t loadBootType(const char16_t* folder) {
    platform::folderFiles files;
    files.open(toNativePath(folder));
    return loadBootType(files);
}

uint32_t loadBootType(const platform::folderFiles& folder) {
    // The first line is the small-file rule's text whenever it can name a boot type.
    char line[64];
    return readFirstLine(folder, "boot_type", line) ? bootTypeFromText(line) : bootTypeServer;
}

bool saveBootType(const char16_t* folder, uint32_t bootType) {
    if (bootType == bootTypeServer) return true;
    char16_t path[260];
    bootTypePath(path, folder);
    return writeTextFile(path, bootTypeText(bootType)); // a failure is reported there
}

bool deleteBootType(const char16_t* folder) {
    char16_t path[260];
    bootTypePath(path, folder);
    // A file that is already gone counts as deleted.
    if (unlink(toNativePath(path).c_str()) == 0 || errno == ENOENT) return true;
    FDK_INTERNAL_ERROR();
    return false;
}
