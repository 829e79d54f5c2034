// What happens when a configuration text file fails to load or to save.
// Load: the file is set aside as <name>.broken with the reason on its first line, and never deleted.
// Save: the failure is logged; the caller's file is left as it was.
#pragma once

#include <string>

class configTextReader;

class iErrorLCFHandler {
  public:
    // Sets the file aside, writes the reason at its top and logs it. Always false, so a loader can
    // return its result.
    static bool onLoadError(const char16_t* path, const char16_t* message);
    // Moves an existing file to path + ".broken"; an existing broken copy (of that name in any letter
    // case) is never replaced.
    static void markFileBroken(const char16_t* path);
    // The same for a path as its bytes are on disk: a name that is not UTF-8 is set aside too.
    static void markFileBroken(const std::string& path);
    // Rewrites path + ".broken" as "# " + message + CR LF CR LF + its old text, UTF-16LE without a
    // byte-order mark (its zero second byte still marks it as UTF-16LE).
    static bool writeBrokenFileHeader(const char16_t* path, const char16_t* message);
    // onLoadError with "Failed to load line: " and the reader's last line.
    static bool failBadLine(const char16_t* path, const configTextReader& reader);
};

class iErrorSCFHandler {
  public:
    // onSaveError with "Failed to save line: " + line + CR LF.
    static bool saveLineError(const char16_t* path, const char16_t* line);
    // Logs the failure; always false.
    static bool onSaveError(const char16_t* path, const char16_t* message);
};
