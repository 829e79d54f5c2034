/*
 * Loads text files and splits them into logical lines. The whole-file loaders fill one block from
 * fdkheap: by path, with the size taken from stat, or through a folder, with a block that grows;
 * readFileStart reads a file's head into the caller's buffer. The folder loaders keep errno across
 * close. lineReaderBase owns one adopted array of units, and gather walks it with a position that
 * persists between calls, so each call yields the next logical line. byteLineReader loads a file
 * through withFileBytes, copies its bytes past a UTF-8 mark, and gathers without continuation.
 */
#include "lineReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "folderFiles.h"
#include "nativePath.h"
#include "programLog.h"

namespace {

template <typename U> bool isBlank(U u) {
    return u == U(' ') || u == U('\t');
}
template <typename U> bool isLineEnd(U u) {
    return u == U('\r') || u == U('\n');
}

} // namespace

// Example with room 10: u"ab  " gives 2 (the first trailing blank), u" x" gives 0 and u"abc" gives
// -1; u"abc" with room 2 gives 2. An empty text gives -1.
int32_t firstUnitLostOnLine(const char16_t* text, uint32_t length, uint32_t room) {
    uint32_t end = length; // the text ends before its trailing blanks
    while (end > 0 && isBlank(text[end - 1]))
        --end;
    for (uint32_t i = 0; i < length; ++i) {
        char16_t u = text[i];
        if (u == u'\r' || u == u'\n' || u == u'#' || u == 0 || (i == 0 && isBlank(u)) || i >= end ||
            i >= room)
            return int32_t(i);
    }
    return -1;
}

// The checks run in order, so EF BB BF wins. A second byte of 0 without FF FE, as in "A\0", counts
// as UTF-16 with no mark.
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
    // A missing file or a missing folder in the path (ENOENT, ENOTDIR) is reported as missing; any
    // other stat error is failed.
    if (stat(native.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? fileReadResult::missing : fileReadResult::failed;
    // Anything but a regular file is refused before opening, and the size must stay below
    // UINT32_MAX to fit the u32 count.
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
    // Reads until the size from stat is met, so a file that grew since then is read only up to
    // that size. EINTR retries the read; on an error, errno is restored after close and release so
    // the caller sees the read's error.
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
    // An empty result hands back null, as the header promises, so the caller never holds a
    // zero-length block.
    if (got == 0 && block) {
        fdkheap::release(block);
        block = nullptr;
    }
    bytes = block;
    n = got;
    return fileReadResult::ok;
}

fileReadResult readFileBytes(const platform::folderFiles& folder, const char* name, uint8_t*& bytes,
                             uint32_t& n) {
    bytes = nullptr;
    n = 0;
    const platform::folderEntry* entry = folder.find(name);
    if (!entry) return fileReadResult::missing;
    int fd = folder.openFile(*entry);
    if (fd < 0) return errno == ENOENT ? fileReadResult::missing : fileReadResult::failed;

    // The size is learnt by reading: the block grows while the file fills it.
    uint32_t capacity = 4096, got = 0;
    // Capacity starts at 4096 and doubles each time a read fills the block exactly (4096, 8192,
    // ...); the loop stops at the first read that leaves room.
    uint8_t* block = static_cast<uint8_t*>(fdkheap::allocate(capacity));
    fileReadResult result = block ? fileReadResult::ok : fileReadResult::noMemory;
    while (block) {
        long r = platform::readUpTo(fd, block + got, capacity - got);
        if (r < 0) {
            result = fileReadResult::failed;
            break;
        }
        got += uint32_t(r);
        if (got < capacity) break;
        // Capacity is always a power of two. At 2^30 it exceeds UINT32_MAX / 4, so a file that
        // fills 2^30 bytes fails instead of doubling again.
        if (capacity > UINT32_MAX / 4) {
            result = fileReadResult::failed; // too large to be held
            break;
        }
        auto* larger = static_cast<uint8_t*>(fdkheap::reallocate(block, size_t(capacity) * 2));
        if (!larger) {
            result = fileReadResult::noMemory;
            break;
        }
        block = larger;
        capacity *= 2;
    }
    // errno is saved before close so a failed read's error survives. On any failure, or for an
    // empty file, the block is released and the caller gets null and 0.
    int error = errno;
    close(fd);
    if (result != fileReadResult::ok || got == 0) {
        fdkheap::release(block);
        block = nullptr;
        got = 0;
    }
    bytes = block;
    n = got;
    errno = error;
    return result;
}

fileReadResult readFileStart(const platform::folderFiles& folder, const char* name, void* buffer,
                             uint32_t capacity, uint32_t& n) {
    n = 0;
    const platform::folderEntry* entry = folder.find(name);
    if (!entry) return fileReadResult::missing;
    int fd = folder.openFile(*entry);
    if (fd < 0) return errno == ENOENT ? fileReadResult::missing : fileReadResult::failed;
    // A single readUpTo call; n is whatever count it returns, and errno is kept across the close
    // that follows.
    long r = platform::readUpTo(fd, buffer, capacity);
    int error = errno;
    close(fd);
    errno = error;
    if (r < 0) return fileReadResult::failed;
    n = uint32_t(r);
    return fileReadResult::ok;
}

// ---- Logical lines

template <typename U, typename S> void lineReaderBase<U, S>::release() {
    // Frees the adopted array and returns every field to the empty state, so a reader can be
    // reopened; the destructor calls this too.
    if (text) fdkheap::release(text);
    text = nullptr;
    count = 0;
    position = 0;
    failed = false;
    line.clear();
}

template <typename U, typename S> bool lineReaderBase<U, S>::adopt(U* units, uint32_t n) {
    // Takes ownership of units, which must come from fdkheap because release frees them there; the
    // position restarts at 0.
    release();
    text = units;
    count = n;
    return true;
}

template <typename U, typename S> bool lineReaderBase<U, S>::gather(bool continuation) {
    // Cleared first, so lineFailed reports only on this call.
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
    // The failing line's gathered units still go into line and failed is set, so the caller can
    // report the line; the false result alone looks the same as the end of the text.
    auto fail = [&] {
        line.clear();
        line.assign(gathered, c);
        failed = true;
        return false;
    };

    while (position < count) {
        U u = text[position];
        // A backslash is a join only when nothing but blanks lies between it and a line end or the
        // end of the text; otherwise it is an ordinary unit. Example with continuation: "a", a
        // blank, a backslash, LF, two blanks, then "b # c" and LF. This gathers "a", trims the
        // blank before the join, skips the LF and the leading blanks, gathers "b", ignores the
        // comment and gives "ab".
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
        // A line end closes any comment. One met before any unit is gathered ends a blank or
        // comment-only line, which is passed over.
        if (isLineEnd(u)) {
            comment = false;
            if (c > 0) break; // the line end stays for the next call, which skips it
        } else if (comment) {
        } else if (u == U('#')) {
            comment = true;
        } else if (isBlank(u) && c == d) {
        } else {
            // With 4096 units gathered, the next one cannot be stored: the line fails and the
            // position stays on that unit.
            if (c == configLineCapacity) return fail();
            gathered[c++] = u;
        }
        ++position;
    }
    // Only blanks and comments remained, so the result is false and atEnd is now true.
    if (c == 0) return false;
    trimBlanks();
    // After trimming, a line of exactly 4096 units still fails, which is why a line that is taken
    // keeps at most 4095.
    if (c >= configLineCapacity) return fail();
    line.clear();
    line.assign(gathered, c);
    return true;
}

// The member functions are defined in this file, so both unit types are instantiated here.
template class lineReaderBase<char16_t, strokaW>;
template class lineReaderBase<char, strokaA>;

// ---- byteLineReader

bool byteLineReader::openBytes(const uint8_t* bytes, uint32_t n) {
    // Resetting first means a failed open leaves an empty reader.
    reset();
    // Only the UTF-8 mark is stripped. A file holding just the mark opens as an empty text.
    if (n > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes += 3;
        n -= 3;
    }
    if (n == 0) return true;
    // The bytes are copied because withFileBytes releases them once this call returns;
    // allocateTextUnits adds one spare unit.
    char* copy = allocateTextUnits<char>(n);
    if (!copy) {
        internalError("textConfigFile", 183);
        return false;
    }
    memcpy(copy, bytes, n);
    return adopt(copy, n);
}

namespace {

void reportUnreadLines(fileReadResult read) {
    // A memory shortage and any other read failure get different internal error reports; a missing
    // file never reaches this function.
    internalError("textConfigFile", read == fileReadResult::noMemory ? 183 : 162);
}

} // namespace

bool byteLineReader::open(const char16_t* path) {
    reset();
    // A missing file gives false with no report; otherwise the result is whatever openBytes
    // returns.
    return withFileBytes(path, reportUnreadLines,
                         [this](const uint8_t* bytes, uint32_t n) { return openBytes(bytes, n); });
}

bool byteLineReader::open(const platform::folderFiles& folder, const char* name) {
    reset();
    return withFileBytes(folder, name, reportUnreadLines,
                         [this](const uint8_t* bytes, uint32_t n) { return openBytes(bytes, n); });
}

bool byteLineReader::nextLine() {
    // No continuation here: in these files a backslash is an ordinary unit.
    return gather(false);
}

void byteLineReader::reset() {
    release();
}
