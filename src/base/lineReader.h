// Reading text files line by line: the encoding a text file is in, a whole file's bytes, and logical
// lines with comments, blanks and continuation lines. The configuration readers and the 8-bit
// one-value files (ignore list, DHCP option files, routers, address ranges) share it.
#pragma once

#include <cstdint>

#include "allocator.h"
#include "stroka.h"

namespace platform {
class folderFiles;
}

constexpr uint32_t configLineCapacity = 4096; // units gathered; a line keeps at most 4095

constexpr int textEncodingUtf8 = 1;
constexpr int textEncodingUtf16 = 2;

// The first unit of `text` that a logical line would not give back as it is, when the text ends a line
// after a separator: a CR, LF, "#" or NUL anywhere (a NUL ends the texts the parsers take), a blank
// or tab at the start (skipped after the separator) or at the end (trimmed), or the unit at position
// `room` and beyond (the line would be too long). -1 when the whole text comes back.
int32_t firstUnitLostOnLine(const char16_t* text, uint32_t length, uint32_t room);

// UTF-8 when the bytes start EF BB BF (mark length 3); UTF-16LE when they start FF FE (mark length 2)
// or their second byte is 0 (mark length 0); UTF-8 otherwise, a one-byte or empty text included.
int detectTextEncoding(const uint8_t* bytes, uint32_t n, uint32_t* bomLength);

enum class fileReadResult { ok, missing, failed, noMemory };
// The whole file into a block from fdkheap (the caller releases it; null for an empty file).
fileReadResult readFileBytes(const char16_t* path, uint8_t*& bytes, uint32_t& n);
// The same for the file that `name` names in a folder read once (letter case ignored, as
// folderFilePath finds names), opened through the folder.
fileReadResult readFileBytes(const platform::folderFiles& folder, const char* name, uint8_t*& bytes,
                             uint32_t& n);
// Up to `capacity` bytes from the start of that file into `buffer`; `n` is the count read.
fileReadResult readFileStart(const platform::folderFiles& folder, const char* name, void* buffer,
                             uint32_t capacity, uint32_t& n);

// Logical lines: "#" comments to the end of the physical line, blank lines skipped, blanks trimmed,
// and (with continuation) a "\" before the line end joins the next line.
template <typename U, typename S> class lineReaderBase {
  public:
    U* text;
    uint32_t count;
    const uint32_t& countRef;
    uint32_t position;
    S line;

    lineReaderBase() : text(nullptr), count(0), countRef(count), position(0) {}
    lineReaderBase(const lineReaderBase&) = delete;
    lineReaderBase& operator=(const lineReaderBase&) = delete;
    ~lineReaderBase() { release(); }

    bool atEnd() const { return position >= count; }
    // The last line could not be taken (too long); it differs from the end of the text even when the
    // failing line was the last one.
    bool lineFailed() const { return failed; }

  protected:
    bool gather(bool continuation);
    bool adopt(U* units, uint32_t n);
    void release();

  private:
    bool failed = false;
};

// The file's bytes handed to `use`. A missing file is false without a report; any other failure goes
// to `failed`.
template <typename Failed, typename Use> bool usingFileBytes(fileReadResult read, uint8_t* bytes, uint32_t n,
                                                             Failed failed, Use use) {
    if (read == fileReadResult::missing) return false;
    if (read != fileReadResult::ok) {
        failed(read);
        return false;
    }
    bool ok = use(bytes, n);
    fdkheap::release(bytes);
    return ok;
}
template <typename Failed, typename Use> bool withFileBytes(const char16_t* path, Failed failed, Use use) {
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    fileReadResult read = readFileBytes(path, bytes, n);
    return usingFileBytes(read, bytes, n, failed, use);
}
template <typename Failed, typename Use>
bool withFileBytes(const platform::folderFiles& folder, const char* name, Failed failed, Use use) {
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    fileReadResult read = readFileBytes(folder, name, bytes, n);
    return usingFileBytes(read, bytes, n, failed, use);
}

// At least one unit, so an opened reader always holds a text array, even for an empty file.
template <typename U> U* allocateTextUnits(uint32_t n) {
    return static_cast<U*>(fdkheap::allocate((size_t(n) + 1) * sizeof(U)));
}

// 8-bit lines of the one-value files (ignore list, DHCP option files, routers, address ranges).
class byteLineReader : public lineReaderBase<char, strokaA> {
  public:
    bool open(const char16_t* path);
    bool open(const platform::folderFiles& folder, const char* name);
    bool openBytes(const uint8_t* bytes, uint32_t n);
    bool nextLine();
    void reset();
};
