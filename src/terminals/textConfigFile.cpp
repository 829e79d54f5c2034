#include "textConfigFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "allocator.h"
#include "fileio.h"
#include "nativePath.h"
#include "textHelpers.h"

namespace {

template <typename U> bool isBlank(U u) {
    return u == U(' ') || u == U('\t');
}
template <typename U> bool isLineEnd(U u) {
    return u == U('\r') || u == U('\n');
}

constexpr uint32_t wholeTextLimit = wholeTextCapacity - 1;

// At least one unit, so an opened reader always holds a text array, even for an empty file.
template <typename U> U* allocateUnits(uint32_t n) {
    return static_cast<U*>(fdkheap::allocate((size_t(n) + 1) * sizeof(U)));
}

// One unit per UTF-8 sequence; what utf8DecodeChar refuses is "?" for one byte. out holds n units.
uint32_t decodeUtf8(const uint8_t* bytes, uint32_t n, char16_t* out) {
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
    uint32_t mark = 0;
    int encoding = detectTextEncoding(bytes, n, &mark);
    bytes += mark;
    n -= mark;
    if (encoding == textEncodingUtf8) {
        if (limit && n > limit) {
            printMessage("File %s is too large.", logPath(path).text);
            n = limit;
        }
        return decodeUtf8(bytes, n, out);
    }
    if (n % 2) internalError("misc3", 663);
    uint32_t units = n / 2;
    if (limit && units > limit) {
        printMessage("File %s is too large.", logPath(path).text);
        units = limit;
    }
    copyUtf16(bytes, units, out);
    return units;
}

// Reads the file and hands its bytes to `use`. A missing file is false without a report; any other
// failure is reported by `failed`.
template <typename Failed, typename Use> bool withFileBytes(const char16_t* path, Failed failed, Use use) {
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    fileReadResult read = readFileBytes(path, bytes, n);
    if (read == fileReadResult::missing) return false;
    if (read != fileReadResult::ok) {
        failed(read);
        return false;
    }
    bool ok = use(bytes, n);
    fdkheap::release(bytes);
    return ok;
}

template <typename Use> bool readText(const char16_t* path, Use use) {
    return withFileBytes(
        path, [](fileReadResult) { internalError("misc3", 598); }, use);
}

} // namespace

int detectTextEncoding(const uint8_t* bytes, uint32_t n, uint32_t* bomLength) {
    uint32_t mark = 0;
    int encoding = textEncodingUtf8;
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        mark = 3;
    } else if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        encoding = textEncodingUtf16;
        mark = 2;
    } else if (n >= 2 && bytes[1] == 0) {
        encoding = textEncodingUtf16;
    }
    if (bomLength) *bomLength = mark;
    return encoding;
}

fileReadResult readFileBytes(const char16_t* path, uint8_t*& bytes, uint32_t& n) {
    bytes = nullptr;
    n = 0;
    std::string native = toNativePath(path);
    struct stat st;
    if (stat(native.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? fileReadResult::missing : fileReadResult::failed;
    if (!S_ISREG(st.st_mode) || uint64_t(st.st_size) >= UINT32_MAX) return fileReadResult::failed;
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? fileReadResult::missing : fileReadResult::failed;

    uint32_t size = uint32_t(st.st_size);
    uint8_t* block = size ? static_cast<uint8_t*>(fdkheap::allocate(size)) : nullptr;
    if (size && !block) {
        close(fd);
        return fileReadResult::noMemory;
    }
    uint32_t got = 0;
    while (got < size) {
        ssize_t r = read(fd, block + got, size - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            int error = errno;
            close(fd);
            fdkheap::release(block);
            errno = error;
            return fileReadResult::failed;
        }
        if (r == 0) break; // the file shrank while being read
        got += uint32_t(r);
    }
    close(fd);
    if (got == 0 && block) {
        fdkheap::release(block);
        block = nullptr;
    }
    bytes = block;
    n = got;
    return fileReadResult::ok;
}

// ---- Logical lines

template <typename U, typename S> void lineReaderBase<U, S>::release() {
    if (text) fdkheap::release(text);
    text = nullptr;
    count = 0;
    position = 0;
    failed = false;
    line.clear();
}

template <typename U, typename S> bool lineReaderBase<U, S>::adopt(U* units, uint32_t n) {
    release();
    text = units;
    count = n;
    return true;
}

template <typename U, typename S> bool lineReaderBase<U, S>::gather(bool continuation) {
    failed = false;
    if (!text || position >= count) return false;

    U gathered[configLineCapacity];
    uint32_t c = 0; // units gathered
    uint32_t d = 0; // blanks at this count start a (joined) line and are skipped
    bool comment = false;
    auto trimBlanks = [&] {
        while (c > 0 && isBlank(gathered[c - 1]))
            --c;
    };
    auto fail = [&] {
        line.clear();
        line.assign(gathered, c);
        failed = true;
        return false;
    };

    while (position < count) {
        U u = text[position];
        if (continuation && u == U('\\')) {
            uint32_t after = position + 1;
            while (after < count && isBlank(text[after]))
                ++after;
            if (after >= count || isLineEnd(text[after])) {
                // A join, inside a comment too: it neither ends the comment nor the logical line.
                trimBlanks();
                position = after;
                while (position < count && (isLineEnd(text[position]) || isBlank(text[position])))
                    ++position;
                d = c;
                continue;
            }
        }
        if (isLineEnd(u)) {
            comment = false;
            if (c > 0) break; // the line end stays for the next call, which skips it
        } else if (comment) {
        } else if (u == U('#')) {
            comment = true;
        } else if (isBlank(u) && c == d) {
        } else {
            if (c == configLineCapacity) return fail();
            gathered[c++] = u;
        }
        ++position;
    }
    if (c == 0) return false;
    trimBlanks();
    if (c >= configLineCapacity) return fail();
    line.clear();
    line.assign(gathered, c);
    return true;
}

template class lineReaderBase<char16_t, strokaW>;
template class lineReaderBase<char, strokaA>;

bool configLineReader::nextLine(bool continuation) {
    if (!text) {
        internalError("textConfigFile", 213);
        return false;
    }
    return gather(continuation);
}

bool utf8ConfigReader::openBytes(const uint8_t* bytes, uint32_t n) {
    if (n > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes += 3;
        n -= 3;
    }
    char16_t* units = allocateUnits<char16_t>(n);
    if (!units) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    return adopt(units, decodeUtf8(bytes, n, units));
}

bool utf16ConfigReader::openBytes(const uint8_t* bytes, uint32_t n) {
    uint32_t units = n < 2 ? 0 : n / 2;
    if (units > 0 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        bytes += 2;
        --units;
    }
    char16_t* copy = allocateUnits<char16_t>(units);
    if (!copy) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    copyUtf16(bytes, units, copy);
    return adopt(copy, units);
}

bool utf16ConfigReader::open(const char16_t* path) {
    return withFileBytes(
        path, [](fileReadResult) { FDK_INTERNAL_ERROR(); },
        [this](const uint8_t* bytes, uint32_t n) { return openBytes(bytes, n); });
}

// ---- configTextReader

bool configTextReader::alreadyOpen() const {
    if (!active) return false;
    internalError("textConfigFile", active == &utf8 ? 499 : 500);
    return true;
}

bool configTextReader::openConfigReader(const char16_t* path) {
    if (alreadyOpen()) return false;
    return withFileBytes(
        path, [](fileReadResult) { internalError("textConfigFile", 511); },
        [this](const uint8_t* bytes, uint32_t n) { return openConfigBytes(bytes, n); });
}

bool configTextReader::openConfigBytes(const uint8_t* bytes, uint32_t n) {
    if (alreadyOpen()) return false;
    bool utf16 = detectTextEncoding(bytes, n, nullptr) == textEncodingUtf16;
    bool ok = utf16 ? this->utf16.openBytes(bytes, n) : utf8.openBytes(bytes, n);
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
    static const strokaW none;
    return active ? active->line : none;
}

bool configTextReader::splitKeyValue(strokaA& key, strokaW& value) const {
    const strokaW& source = line();
    char name[configKeyCapacity];
    uint32_t i = 0;
    for (; i < source.length; ++i) {
        char16_t u = source.text[i];
        if (isBlank(u) || u == u'=') break;
        if (u == 0 || u > 127) return false;
        if (i == configKeyCapacity - 1) {
            internalError("textConfigFile", 419);
            return false;
        }
        name[i] = char(u);
    }
    uint32_t rest = i;
    while (rest < source.length && (isBlank(source.text[rest]) || source.text[rest] == u'='))
        ++rest;
    key.clear();
    key.assign(name, i);
    value.clear();
    value.assign(source.text + rest, source.length - rest);
    return true;
}

// ---- byteLineReader

bool byteLineReader::openBytes(const uint8_t* bytes, uint32_t n) {
    reset();
    if (n > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes += 3;
        n -= 3;
    }
    if (n == 0) return true;
    char* copy = allocateUnits<char>(n);
    if (!copy) {
        internalError("textConfigFile", 183);
        return false;
    }
    memcpy(copy, bytes, n);
    return adopt(copy, n);
}

bool byteLineReader::open(const char16_t* path) {
    reset();
    return withFileBytes(
        path,
        [](fileReadResult read) {
            internalError("textConfigFile", read == fileReadResult::noMemory ? 183 : 162);
        },
        [this](const uint8_t* bytes, uint32_t n) { return openBytes(bytes, n); });
}

bool byteLineReader::nextLine() {
    return gather(false);
}

void byteLineReader::reset() {
    release();
}

// ---- Whole files

bool readWholeTextFile(const char16_t* path, char16_t* out) {
    out[0] = 0;
    return readText(path, [&](const uint8_t* bytes, uint32_t n) {
        out[decodeWholeText(path, bytes, n, wholeTextLimit, out)] = 0;
        return true;
    });
}

bool readWholeText(const char16_t* path, strokaW& out) {
    out.clear();
    return readText(path, [&](const uint8_t* bytes, uint32_t n) {
        char16_t* units = allocateUnits<char16_t>(n);
        if (!units) {
            FDK_INTERNAL_ERROR();
            return false;
        }
        uint32_t produced = decodeWholeText(path, bytes, n, 0, units);
        bool ok = out.assign(units, produced) == produced;
        fdkheap::release(units);
        return ok;
    });
}

// ---- CL

bool CL::onLine(const strokaA&, const strokaW&, const versionSpec*) {
    return false;
}

bool CL::readLines(configTextReader& reader, const versionSpec* spec) {
    strokaA key;
    strokaW value;
    while (reader.nextLine(true)) {
        if (!reader.splitKeyValue(key, value)) return false;
        if (!onLine(key, value, spec) && !onLine(key, value, nullptr)) return false;
    }
    return reader.atEnd() && !reader.lineFailed();
}

bool CL::load(const char16_t* path, const versionSpec* spec) {
    configTextReader reader;
    if (!reader.openConfigReader(path)) return onLoadError(path, u"Failed to open file.");
    if (!readLines(reader, spec)) return failBadLine(path, reader);
    return true;
}

// ---- Small text functions

bool strCopyToWide(char16_t* buffer, uint32_t capacity, const char* text) {
    if (!buffer || capacity == 0) return false;
    buffer[0] = 0;
    if (!text) return false;
    return narrowToWideN(buffer, text, capacity);
}

bool strStartsWithNoCase(const char* text, const char* word) {
    if (!text || !word) return false;
    for (; *word; ++text, ++word)
        if (asciiToUpper(*text) != asciiToUpper(*word)) return false;
    return true;
}
