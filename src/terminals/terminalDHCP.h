// What the DHCP service needs to know about one terminal besides its option files: its own boot type,
// kept in the file boot_type of its folder when it should not follow the server-wide setting.
#pragma once

#include <cstdint>

namespace platform {
class folderFiles;
}

// The values of a terminal's `bootType`.
constexpr uint32_t bootTypeServer = 0; // no file: the server-wide boot type applies
constexpr uint32_t bootTypeTftp = 1;
constexpr uint32_t bootTypeHttp = 2;

// "TFTP", "HTTP", or "boottype-error" for any other value (which never reads back).
const char* bootTypeText(uint32_t bootType);
// The file's first line compared with "TFTP" and "HTTP" ignoring ASCII case; anything else gives 0.
uint32_t bootTypeFromText(const char* line);

// The folder is the terminal's folder ending in '/'.
// The boot type stored there; 0 when there is no file or it names no boot type.
uint32_t loadBootType(const char16_t* folder);
// The same from the folder as read once.
uint32_t loadBootType(const platform::folderFiles& folder);
// Writes the boot type's text as the whole file; 0 leaves the file as it is. A failed write is an
// internal error and false.
bool saveBootType(const char16_t* folder, uint32_t bootType);
// Deletes the file so the server-wide boot type applies again; a missing file is no error.
bool deleteBootType(const char16_t* folder);
