/*
 * Maps a file read-only so the configuration readers can scan it in place. mm_file holds the
 * descriptor and the mapping. mmLineCursor reads data and size through references into an mm_file,
 * so it must not outlive that object, and it steps over the non-empty lines. mmByteRange is a
 * window that its methods narrow by moving its start forward and shrinking its length.
 */
#include "mappedFile.h"

#include <cerrno>
#include <cstring>

#include "fileShare.h"
#include "fileSystem.h"
#include "programLog.h"
#include "nativePath.h"

bool mm_file::open(const char16_t* path) {
    // Closing first lets one object be reopened. Every failure below also closes, so a false
    // result leaves the object closed.
    close();
    std::string native = toNativePath(path);
    file = platform::openDenyWrite(native, false, false);
    if (file < 0) {
        reportError("ERROR", "mm_file", 21, "mm file open <%s> failed %x", native.c_str(), errno);
        return false;
    }
    uint64_t bytes = 0;
    if (!platform::fileSizeOf(file, bytes) || bytes > UINT32_MAX) {
        // The error is EFBIG when the size was read but needs more than 32 bits, and errno when
        // the size could not be read.
        reportError("ERROR", "mm_file", 40, "mm file map <%s> failed %x", native.c_str(),
                    bytes ? EFBIG : errno);
        close();
        return false;
    }
    // An empty file stays open with data null and size 0, which the cursors treat as nothing to
    // read.
    if (bytes == 0) return true;
    data = platform::mapReadOnly(file, size_t(bytes));
    if (!data) {
        reportError("ERROR", "mm_file", 49, "map file %x", errno);
        close();
        return false;
    }
    size = uint32_t(bytes);
    return true;
}

void mm_file::close() {
    platform::unmapView(data, size);
    platform::closeFile(file);
    data = nullptr;
    size = 0;
    file = -1;
}

bool mmLineCursor::nextLine() {
    if (!data) return false;
    const uint8_t* end = data + size;
    // Each scan starts right after the current line; the first one starts at the start of the
    // mapping.
    const uint8_t* p = line ? line + length : data;
    // Skipping every run of CR and LF makes CRLF pairs and empty lines disappear.
    while (p < end && (*p == '\r' || *p == '\n'))
        ++p;
    const uint8_t* q = p;
    while (q < end && *q != '\r' && *q != '\n')
        ++q;
    line = p;
    length = uint32_t(q - p);
    return length > 0;
}

bool mmByteRange::startsWith(const char* text, bool skip) {
    if (!data) {
        internalError("mm_file", 264);
        return false;
    }
    if (length == 0) {
        internalError("mm_file", 265);
        return false;
    }
    // A null text matches as an empty one. Example: the range "key=1" with "key=" and skip leaves
    // "1" with length 1. On a range of exactly "key=", skip fails and the range is left unchanged.
    size_t n = text ? strlen(text) : 0;
    if (n > length || memcmp(data, text, n) != 0) return false;
    if (!skip) return true;
    if (n == length) {
        internalError("mm_file", 277);
        return false;
    }
    data += n;
    length -= uint32_t(n);
    return true;
}

int32_t mmByteRange::find(uint8_t byte) {
    if (!data) {
        internalError("mm_file", 304);
        return -1;
    }
    const void* at = memchr(data, byte, length);
    return at ? int32_t(static_cast<const uint8_t*>(at) - data) : -1;
}

int32_t mmByteRange::findLast(uint8_t byte) {
    if (!data) {
        internalError("mm_file", 319);
        return -1;
    }
    for (uint32_t i = length; i > 0; --i)
        if (data[i - 1] == byte) return int32_t(i - 1);
    return -1;
}

bool mmByteRange::skip(uint32_t n) {
    if (!data) {
        internalError("mm_file", 337);
        return false;
    }
    // The count is clamped, so skipping past the end leaves an empty range sitting at the end.
    if (n > length) n = length;
    data += n;
    length -= n;
    return length > 0;
}

bool mmByteRange::skipBlanks() {
    if (!data) {
        internalError("mm_file", 357);
        return false;
    }
    while (length > 0 && (*data == ' ' || *data == '\t')) {
        ++data;
        --length;
    }
    return length > 0;
}
