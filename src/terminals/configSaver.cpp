/*
 * Builds a configuration file in memory and replaces the target only when everything was written.
 * openForSave checks the folder and hands out an empty buffer. The write calls append UTF-16LE
 * units to it, growing it by doubling. A refused pair or a failed growth sets failed, and
 * closeSave then writes nothing and leaves the old file. Pairs go through writePairLine, which
 * writes only a key and value that read back unchanged, and otherwise logs the line it refused.
 */
#include "configSaver.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "allocator.h"
#include "atomicFile.h"
#include "nativePath.h"
#include "programLog.h"
#include "textConfigFile.h"

namespace {

// The format has no escapes: a key unit the reader would not take as part of the key is refused.
bool keyReadsBack(const char* key) {
    // The key is later widened into a buffer of configKeyCapacity units, so its length must stay
    // below that.
    size_t keyLength = strlen(key);
    if (keyLength >= configKeyCapacity) return false;
    for (size_t i = 0; i < keyLength; ++i) {
        unsigned char c = static_cast<unsigned char>(key[i]);
        if (c > 127 || c == ' ' || c == '\t' || c == '=' || c == '#' || c == '\r' || c == '\n') return false;
    }
    return true;
}

// A value whose last unit is "\" would join the next line; a "#" after it ends the line instead and
// is dropped when the line is read.
bool needsLineStop(const strokaW& value) {
    return value.length > 0 && value.text[value.length - 1] == u'\\';
}

// The folder is the part up to the last slash, or "." for a bare name: "/etc/a.fdk" checks
// "/etc/". It must be a writable, searchable folder, and the target must not be an existing
// folder.
bool folderTakesFile(const std::string& target) {
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (access(folder.c_str(), W_OK | X_OK) != 0) return false;
    return stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

} // namespace

configSaveFile::~configSaveFile() {
    if (bytes) fdkheap::release(bytes);
}

bool configSaveFile::reserve(uint64_t more) {
    uint64_t wanted = uint64_t(used) + more;
    if (wanted <= capacity) return true;
    // Growth doubles from 4096: a capacity of 4096 with 4000 used and 200 more gives a wanted size
    // of 4200 and a block of 8192. A doubled size past the 32-bit range falls back to exactly the
    // wanted size; a wanted size past that range fails.
    uint64_t grown = capacity ? uint64_t(capacity) * 2 : 4096;
    while (grown < wanted)
        grown *= 2;
    if (grown > UINT32_MAX) grown = wanted;
    void* block = wanted > UINT32_MAX ? nullptr
                  : bytes             ? fdkheap::reallocate(bytes, size_t(grown))
                                      : fdkheap::allocate(size_t(grown));
    if (!block) {
        // The flag keeps closeSave from writing out a file that lacks these bytes.
        failed = true;
        return false;
    }
    bytes = static_cast<uint8_t*>(block);
    capacity = uint32_t(grown);
    return true;
}

bool configSaveFile::write(const void* data, uint32_t n) {
    if (!reserve(n)) return false;
    if (n) memcpy(bytes + used, data, n);
    used += n;
    return true;
}

bool configSaveFile::writeUnits(const char16_t* units, uint32_t n) {
    // The byte count is taken in 64 bits so that a large n cannot wrap; the low byte of each unit
    // goes first.
    if (!reserve(uint64_t(n) * 2)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        bytes[used++] = uint8_t(units[i] & 0xFF);
        bytes[used++] = uint8_t(units[i] >> 8);
    }
    return true;
}

unstorableUnit findUnstorableUnit(const char* key, const char16_t* value, uint32_t length) {
    // Key, separator and value make one logical line, which holds at most configLineCapacity - 1 units;
    // the splitter also skips "=" signs before the value.
    size_t keyLength = key ? strlen(key) : 0;
    // Key, separator and value fit on one line only when the value has at most configLineCapacity
    // - 2 - keyLength units; a key too long for that leaves a room of 0.
    uint32_t room = keyLength + 2 < configLineCapacity ? uint32_t(configLineCapacity - 2 - keyLength) : 0;
    // A leading "=" would be skipped by the splitter, so it is reported at position 0; the
    // reported unit is 0 when nothing is lost.
    int32_t position = length && value[0] == u'=' ? 0 : firstUnitLostOnLine(value, length, room);
    return {position, position < 0 ? char16_t(0) : value[position]};
}

std::unique_ptr<configSaveFile> CS::openForSave(const char16_t* path) {
    std::string target = toNativePath(path);
    if (!folderTakesFile(target)) {
        onSaveError(path, u"Failed to open file.");
        return nullptr;
    }
    return std::make_unique<configSaveFile>(std::move(target));
}

bool CS::writeConfigLine(const strokaW& line, configSaveFile& file, const char16_t* path) {
    if (file.writeUnits(line.text, line.length)) return true;
    internalError("configSaver", 42);
    return saveLineError(path, line.text);
}

bool CS::writeOptionLine(const char* key, const strokaW& value, configSaveFile& file, const char16_t* path) {
    return writePairLine(key, u'=', value, file, path);
}

bool CS::writeKeywordLine(const char* keyword, const strokaW& value, configSaveFile& file,
                          const char16_t* path) {
    return writePairLine(keyword, u' ', value, file, path);
}

bool CS::writePairLine(const char* key, char16_t separator, const strokaW& value, configSaveFile& file,
                       const char16_t* path) {
    if (!key) key = "";
    bool stop = needsLineStop(value);
    if (keyReadsBack(key) && findUnstorableUnit(key, value.text, value.length).position < 0) {
        char16_t name[configKeyCapacity];
        // keyReadsBack has already bounded the key below configKeyCapacity, so the widened copy
        // fits in name.
        uint32_t n = 0;
        for (; key[n]; ++n)
            name[n] = char16_t(key[n]);
        // If a later piece cannot grow the buffer, used falls back to here so no partial line
        // stays; reserve has already set failed.
        uint32_t start = file.used;
        if (file.writeUnits(name, n) && file.writeUnits(&separator, 1) &&
            file.writeUnits(value.text, value.length) && (!stop || file.writeUnits(u"#", 1)) &&
            file.writeUnits(u"\r\n", 2))
            return true;
        file.used = start;
        internalError("configSaver", 23);
    } else {
        // Nothing of the file is written: it would not read back as saved.
        file.failed = true;
    }
    // Either way, the line as it would have been written is rebuilt for the error report.
    strokaW line;
    line.appendNarrowZ(key);
    line.append(&separator, 1);
    line.append(value.text, value.length);
    if (stop) line.append(u"#", 1);
    line.append(u"\r\n", 2);
    return saveLineError(path, line.text);
}

bool CS::closeSave(configSaveFile& file, const char16_t* path) {
    if (file.failed) return false; // reported by the write that failed; the old file stays
    if (platform::writeFileAtomic(file.target, file.bytes, file.used)) return true;
    return onSaveError(path, u"Failed to write file.");
}
