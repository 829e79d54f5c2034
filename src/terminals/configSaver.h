// Writing configuration text: UTF-16LE after the mark FF FE, one "key=value" line per option, CR LF.
// A save collects the whole file and replaces the old one in one step when it is closed, so a failed
// save leaves the old file as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "brokenConfigFiles.h"
#include "stroka.h"

// A configuration file open for saving.
class configSaveFile {
  public:
    explicit configSaveFile(std::string target) : target(std::move(target)) {}
    ~configSaveFile();
    configSaveFile(const configSaveFile&) = delete;
    configSaveFile& operator=(const configSaveFile&) = delete;

    // All bytes or none; false when the file cannot grow. A file with a failed write is never
    // written out.
    bool write(const void* data, uint32_t n);
    // The units as UTF-16LE.
    bool writeUnits(const char16_t* units, uint32_t n);

    const std::string target;

  private:
    friend class CS;
    bool reserve(uint64_t more);
    uint8_t* bytes = nullptr;
    uint32_t used = 0;
    uint32_t capacity = 0;
    bool failed = false;
};

// A unit of a value that configuration text cannot hold where it stands, and where it stands.
struct unstorableUnit {
    int32_t position; // in units; -1 when the whole value can be stored
    char16_t unit;
};
// The first unit of the value that would not read back as it is from a line of `key`, a separator
// and the value: a CR, LF, "#" or NUL anywhere, a blank or "=" at the start, a blank or tab at the
// end (the reader trims them), or the first unit beyond the longest line the reader takes. The
// editors call it while the user types, so they can say at once which character cannot be stored;
// every save checks its values with it.
unstorableUnit findUnstorableUnit(const char* key, const char16_t* value, uint32_t length);

// The saver base of the configuration files.
class CS : public iErrorSCFHandler {
  public:
    // Null after onSaveError with "Failed to open file." when the file's folder cannot take it.
    static std::unique_ptr<configSaveFile> openForSave(const char16_t* path);
    // The line's units as they are (the caller ends it with CR LF).
    static bool writeConfigLine(const strokaW& line, configSaveFile& file, const char16_t* path);
    // key + "=" + value + CR LF. A pair that would not read back as it is, is refused: nothing of the
    // file is written then, and the refused line is logged.
    static bool writeOptionLine(const char* key, const strokaW& value, configSaveFile& file,
                                const char16_t* path);
    // keyword + " " + value + CR LF (the template and connection lines), refused as above.
    static bool writeKeywordLine(const char* keyword, const strokaW& value, configSaveFile& file,
                                 const char16_t* path);
    // Replaces the file with what was written; false when a write failed or the file cannot be replaced.
    static bool closeSave(configSaveFile& file, const char16_t* path);

  private:
    static bool writePairLine(const char* key, char16_t separator, const strokaW& value, configSaveFile& file,
                              const char16_t* path);
};
