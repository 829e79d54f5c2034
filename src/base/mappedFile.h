// A read-only memory-mapped file, with a cursor over its lines and a cursor over a byte range, so
// the configuration readers scan a file in place.
#pragma once

#include <cstdint>

class mm_file {
  public:
    int file;            // -1 when closed; held open while mapped so that writers stay out
    const uint8_t* data; // null when nothing is mapped (closed, or an empty file)
    uint32_t size;
    const uint8_t* const& dataRef;
    const uint32_t& sizeRef;

    mm_file() : file(-1), data(nullptr), size(0), dataRef(data), sizeRef(size) {}
    ~mm_file() { close(); }
    mm_file(const mm_file&) = delete;
    mm_file& operator=(const mm_file&) = delete;

    // Opens an existing file for reading (others may read it, not write it, while it is open) and
    // maps it whole; an empty file opens without a mapping. Failures are logged and give false.
    bool open(const char16_t* path);
    void close();
};

// Walks the lines of a mapped file; empty lines are skipped.
class mmLineCursor {
  public:
    const uint8_t* const& data;
    const uint32_t& size;
    const uint8_t* line; // the current line, null before the first
    uint32_t length;

    explicit mmLineCursor(const mm_file& f) : data(f.dataRef), size(f.sizeRef), line(nullptr), length(0) {}
    // Moves to the next non-empty line (up to CR, LF or the end); false when none is left.
    bool nextLine();
};

// A run of bytes inside a mapped file.
class mmByteRange {
  public:
    const uint8_t* data;
    uint32_t length;

    mmByteRange(const uint8_t* d = nullptr, uint32_t n = 0) : data(d), length(n) {}
    explicit mmByteRange(const mmLineCursor& c) : data(c.line), length(c.length) {}

    // True when the range begins with `text`; with `skip` the range then moves past it, and a match
    // that leaves nothing after it fails.
    bool startsWith(const char* text, bool skip);
    // Index of the first or last occurrence of a byte, or -1.
    int32_t find(uint8_t byte);
    int32_t findLast(uint8_t byte);
    // Moves `n` bytes on (at most to the end); true when bytes remain.
    bool skip(uint32_t n);
    // Moves past spaces and tabs; true when bytes remain.
    bool skipBlanks();
};
