#include "configSaver.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "allocator.h"
#include "atomicFile.h"
#include "programLog.h"
#include "nativePath.h"
#include "textConfigFile.h"

namespace {

bool isBlank(char16_t u) {
    return u == u' ' || u == u'\t';
}

// The format has no escapes: a line end or "#" in a pair, a key unit the reader would not take, or
// a value that starts with "=" would read back as something else (or as more lines).
bool optionReadsBack(const char* key, const strokaW& value) {
    size_t keyLength = strlen(key);
    if (keyLength >= configKeyCapacity) return false;
    for (size_t i = 0; i < keyLength; ++i) {
        unsigned char c = static_cast<unsigned char>(key[i]);
        if (c > 127 || c == ' ' || c == '\t' || c == '=' || c == '#' || c == '\r' || c == '\n') return false;
    }
    uint32_t first = 0;
    while (first < value.length && isBlank(value.text[first]))
        ++first;
    if (first < value.length && value.text[first] == u'=') return false;
    for (uint32_t i = 0; i < value.length; ++i) {
        char16_t u = value.text[i];
        if (u == u'\r' || u == u'\n' || u == u'#') return false;
    }
    return true;
}

// A value whose last unit other than blanks is "\" would join the next line; a "#" after it ends the
// line instead and is dropped when the line is read.
bool needsLineStop(const strokaW& value) {
    uint32_t last = value.length;
    while (last > 0 && isBlank(value.text[last - 1]))
        --last;
    return last > 0 && value.text[last - 1] == u'\\';
}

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
    uint64_t grown = capacity ? uint64_t(capacity) * 2 : 4096;
    while (grown < wanted)
        grown *= 2;
    if (grown > UINT32_MAX) grown = wanted;
    void* block = wanted > UINT32_MAX ? nullptr
                  : bytes             ? fdkheap::reallocate(bytes, size_t(grown))
                                      : fdkheap::allocate(size_t(grown));
    if (!block) {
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
    if (!reserve(uint64_t(n) * 2)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        bytes[used++] = uint8_t(units[i] & 0xFF);
        bytes[used++] = uint8_t(units[i] >> 8);
    }
    return true;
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
    if (!key) key = "";
    bool stop = needsLineStop(value);
    if (optionReadsBack(key, value)) {
        char16_t name[configKeyCapacity];
        uint32_t n = 0;
        for (; key[n]; ++n)
            name[n] = char16_t(key[n]);
        uint32_t start = file.used;
        if (file.writeUnits(name, n) && file.writeUnits(u"=", 1) &&
            file.writeUnits(value.text, value.length) && (!stop || file.writeUnits(u"#", 1)) &&
            file.writeUnits(u"\r\n", 2))
            return true;
        file.used = start;
        internalError("configSaver", 23);
    } else {
        // Nothing of the file is written: it would not read back as saved.
        file.failed = true;
    }
    strokaW line;
    line.appendNarrowZ(key);
    line.append(u"=", 1);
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
