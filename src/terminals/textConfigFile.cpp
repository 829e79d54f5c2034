/*
 * Turns configuration files into wide text and into key and value lines. A file's bytes come from
 * withFileBytes, and detectTextEncoding picks UTF-8 or UTF-16LE. The matching reader decodes the
 * bytes into a buffer it adopts. configTextReader then forwards line reads to whichever reader
 * opened, so it must be opened once before nextLine, line or splitKeyValue give anything. CL::load
 * opens a reader, offers every split line to the derived class's onLine, and reports a file that
 * fails to open or holds a bad line through its error handler.
 */
#include "textConfigFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "allocator.h"
#include "programLog.h"
#include "nativePath.h"
#include "boundedText.h"
#include "textCompare.h"
#include "textConversions.h"
#include "textTokens.h"

namespace {

constexpr const char* fdkModule = "textConfigFile";

template <typename U> bool isBlank(U u) {
    return u == U(' ') || u == U('\t');
}

// One unit is kept back for the NUL that readWholeTextFile writes after the last unit, so the
// 16384-unit buffer holds at most 16383 characters.
constexpr uint32_t wholeTextLimit = wholeTextCapacity - 1;

// One unit per UTF-8 sequence; what utf8DecodeChar refuses is "?" for one byte. out holds n units.
uint32_t decodeUtf8(const uint8_t* bytes, uint32_t n, char16_t* out) {
    // Every step consumes at least one byte and writes exactly one unit, so produced never exceeds
    // n; that is why callers size out by the byte count.
    uint32_t produced = 0;
    for (uint32_t i = 0; i < n;) {
        char16_t unit = 0;
        int used = utf8DecodeChar(bytes + i, n - i, &unit);
        if (used <= 0) {
            unit = u'?';
            used = 1;
        }
        out[produced++] = unit;
        i += uint32_t(used);
    }
    return produced;
}

// Little-endian: the low byte comes first, so bytes 41 00 give the unit 0x0041; 2 * units bytes
// are read.
void copyUtf16(const uint8_t* bytes, uint32_t units, char16_t* out) {
    for (uint32_t i = 0; i < units; ++i)
        out[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

// The path for a log line, as UTF-8 in a 1024-byte buffer.
struct logPath {
    char text[utf8BufferSize];
    explicit logPath(const char16_t* path) { wideToUtf8(text, path); }
};

// Decodes a whole file's bytes as readWholeTextFile does, keeping at most `limit` units
// (0: no limit). out holds at least min(n, limit) units.
uint32_t decodeWholeText(const char16_t* path, const uint8_t* bytes, uint32_t n, uint32_t limit,
                         char16_t* out) {
    // Bytes before `mark`, as detectTextEncoding reports it, are skipped before either decoding.
    uint32_t mark = 0;
    int encoding = detectTextEncoding(bytes, n, &mark);
    bytes += mark;
    n -= mark;
    if (encoding == textEncodingUtf8) {
        // For UTF-8 the limit cuts bytes, not units; since each unit takes at least one byte, the
        // result still fits in `limit` units, though a sequence cut at the boundary decodes as
        // '?'.
        if (limit && n > limit) {
            printMessage("File %s is too large.", logPath(path).text);
            n = limit;
        }
        return decodeUtf8(bytes, n, out);
    }
    if (n % 2) internalError("misc3", 663);
    // An odd final byte is dropped by this division.
    uint32_t units = n / 2;
    // Here the limit counts units: 40000 bytes are 20000 units, cut to 16383 for
    // readWholeTextFile.
    if (limit && units > limit) {
        printMessage("File %s is too large.", logPath(path).text);
        units = limit;
    }
    copyUtf16(bytes, units, out);
    return units;
}

void reportUnopenedConfig(fileReadResult) {
    internalError("textConfigFile", 511);
}

void reportUnreadUtf16(fileReadResult) {
    FDK_INTERNAL_ERROR();
}

template <typename Use> bool readText(const char16_t* path, Use use) {
    return withFileBytes(
        path, [](fileReadResult) { internalError("misc3", 598); }, use);
}

} // namespace

bool configLineReader::nextLine(bool continuation) {
    // nextLine before any text was adopted is reported and treated as the end.
    if (!text) {
        internalError("textConfigFile", 213);
        return false;
    }
    return gather(continuation);
}

bool utf8ConfigReader::openBytes(const uint8_t* bytes, uint32_t n) {
    // A UTF-8 byte-order mark is dropped, so it never becomes part of the first key.
    if (n > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes += 3;
        n -= 3;
    }
    // n units suffice because decodeUtf8 writes at most one unit per byte.
    char16_t* units = allocateTextUnits<char16_t>(n);
    if (!units) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    return adopt(units, decodeUtf8(bytes, n, units));
}

bool utf16ConfigReader::openBytes(const uint8_t* bytes, uint32_t n) {
    // An odd final byte is dropped: n = 7 gives 3 units, and a leading FF FE leaves 2.
    uint32_t units = n < 2 ? 0 : n / 2;
    if (units > 0 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        bytes += 2;
        --units;
    }
    char16_t* copy = allocateTextUnits<char16_t>(units);
    if (!copy) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    copyUtf16(bytes, units, copy);
    return adopt(copy, units);
}

bool utf16ConfigReader::open(const char16_t* path) {
    return withFileBytes(path, reportUnreadUtf16,
                         [this](const uint8_t* bytes, uint32_t n) { return openBytes(bytes, n); });
}

bool utf16ConfigReader::open(const platform::folderFiles& folder, const char* name) {
    return withFileBytes(folder, name, reportUnreadUtf16,
                         [this](const uint8_t* bytes, uint32_t n) { return openBytes(bytes, n); });
}

// ---- configTextReader

bool configTextReader::alreadyOpen() const {
    // Each configTextReader opens at most once; a second open is refused and reported, the code
    // telling which reader was active.
    if (!active) return false;
    internalError("textConfigFile", active == &utf8 ? 499 : 500);
    return true;
}

bool configTextReader::openConfigReader(const char16_t* path) {
    if (alreadyOpen()) return false;
    return withFileBytes(path, reportUnopenedConfig,
                         [this](const uint8_t* bytes, uint32_t n) { return openConfigBytes(bytes, n); });
}

bool configTextReader::openConfigReader(const platform::folderFiles& folder, const char* name) {
    if (alreadyOpen()) return false;
    return withFileBytes(folder, name, reportUnopenedConfig,
                         [this](const uint8_t* bytes, uint32_t n) { return openConfigBytes(bytes, n); });
}

bool configTextReader::openConfigBytes(const uint8_t* bytes, uint32_t n) {
    if (alreadyOpen()) return false;
    // Anything detectTextEncoding does not call UTF-16 goes to the UTF-8 reader, which turns
    // undecodable bytes into '?'.
    bool utf16 = detectTextEncoding(bytes, n, nullptr) == textEncodingUtf16;
    bool ok = utf16 ? this->utf16.openBytes(bytes, n) : utf8.openBytes(bytes, n);
    // active is set only on success, so after a failed open atEnd is true and line is empty.
    if (ok) active = utf16 ? static_cast<configLineReader*>(&this->utf16) : &utf8;
    return ok;
}

bool configTextReader::nextLine(bool continuation) {
    if (!active) {
        internalError("textConfigFile", 213);
        return false;
    }
    return active->nextLine(continuation);
}

bool configTextReader::atEnd() const {
    return !active || active->atEnd();
}

bool configTextReader::lineFailed() const {
    return active && active->lineFailed();
}

const strokaW& configTextReader::line() const {
    // An unopened reader yields this shared empty line, so callers need not check for one first.
    static const strokaW none;
    return active ? active->line : none;
}

bool configTextReader::splitKeyValue(strokaA& key, strokaW& value) const {
    const strokaW& source = line();
    char name[configKeyCapacity];
    uint32_t i = 0;
    // The key is copied while scanning and must be ASCII without NUL; any other unit before the
    // first blank or '=' refuses the whole line.
    for (; i < source.length; ++i) {
        char16_t u = source.text[i];
        if (isBlank(u) || u == u'=') break;
        if (u == 0 || u > 127) return false;
        // name holds 63 characters; reaching a 64th is reported instead of written.
        if (i == configKeyCapacity - 1) {
            internalError("textConfigFile", 419);
            return false;
        }
        name[i] = char(u);
    }
    uint32_t rest = i;
    // Blanks and '=' are skipped in any mix: "port = =80" gives key "port" and value "80", and a
    // line starting with '=' gives an empty key.
    while (rest < source.length && (isBlank(source.text[rest]) || source.text[rest] == u'='))
        ++rest;
    key.clear();
    key.assign(name, i);
    value.clear();
    value.assign(source.text + rest, source.length - rest);
    return true;
}

// ---- Whole files

bool readWholeTextFile(const char16_t* path, char16_t* out) {
    // Emptied first, so a file that cannot be read leaves an empty string.
    out[0] = 0;
    return readText(path, [&](const uint8_t* bytes, uint32_t n) {
        // decodeWholeText returns at most 16383 units here, so the NUL lands inside out[16384].
        out[decodeWholeText(path, bytes, n, wholeTextLimit, out)] = 0;
        return true;
    });
}

bool readWholeText(const char16_t* path, strokaW& out) {
    out.clear();
    return readText(path, [&](const uint8_t* bytes, uint32_t n) {
        // n units cover either decoding: UTF-8 yields at most one unit per byte, UTF-16 one per
        // two bytes.
        char16_t* units = allocateTextUnits<char16_t>(n);
        if (!units) {
            FDK_INTERNAL_ERROR();
            return false;
        }
        uint32_t produced = decodeWholeText(path, bytes, n, 0, units);
        // A short assign counts as failure; the temporary buffer is released either way.
        bool ok = out.assign(units, produced) == produced;
        fdkheap::release(units);
        return ok;
    });
}

// ---- CL

bool CL::onLine(const strokaA&, const strokaW&, const versionSpec*) {
    // The base takes no line, so a loader that does not override onLine fails at the first line.
    return false;
}

bool CL::readLines(configTextReader& reader, const versionSpec* spec) {
    strokaA key;
    strokaW value;
    while (reader.nextLine(true)) {
        if (!reader.splitKeyValue(key, value)) return false;
        // When both offers refuse, the read stops with that line still current in the reader,
        // where failBadLine finds it.
        if (!onLine(key, value, spec) && !onLine(key, value, nullptr)) return false;
    }
    // nextLine also returns false for a line that could not be read, so success needs both the end
    // of the text and no failed line.
    return reader.atEnd() && !reader.lineFailed();
}

bool CL::load(const char16_t* path, const versionSpec* spec) {
    configTextReader reader;
    return loadOpened(reader, reader.openConfigReader(path), path, spec);
}

bool CL::load(const platform::folderFiles& folder, const char* name, const char16_t* path,
              const versionSpec* spec) {
    configTextReader reader;
    return loadOpened(reader, reader.openConfigReader(folder, name), path, spec);
}

bool CL::loadOpened(configTextReader& reader, bool opened, const char16_t* path, const versionSpec* spec) {
    // An unopened file goes to onLoadError; a refused line goes to failBadLine with the reader
    // that still holds it.
    if (!opened) return onLoadError(path, u"Failed to open file.");
    if (!readLines(reader, spec)) return failBadLine(path, reader);
    return true;
}

// ---- Small text functions

bool strCopyToWide(char16_t* buffer, uint32_t capacity, const char* text) {
    // Nothing is written without a buffer or capacity; otherwise the buffer is emptied first, so a
    // null text still leaves a terminated string.
    if (!buffer || capacity == 0) return false;
    buffer[0] = 0;
    if (!text) return false;
    return narrowToWideN(buffer, text, capacity);
}

bool strStartsWithNoCase(const char* text, const char* word) {
    if (!text || !word) return false;
    // The loop runs over word only; a shorter text stops at its NUL, which matches no word
    // character, so "ab" against "abc" gives false.
    for (; *word; ++text, ++word)
        if (asciiToUpper(*text) != asciiToUpper(*word)) return false;
    return true;
}
