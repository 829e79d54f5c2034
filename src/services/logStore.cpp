/*
 * Stores log text as lines of 16-bit units, each line carrying the time prefix of the call that
 * added it. appendLogText splits text at CR and LF. It decodes each piece as plain ASCII, as
 * UTF-8, or byte by byte as Windows-1251 when UTF-8 fails. A buffer is a fixed array of
 * logBufferLines slots. When it fills, the oldest logTrimLines lines are freed and the rest
 * shifted down. The bottom field is then corrected by logBuffer_afterTrim and logBuffer_append,
 * using logview_visible as the page height.
 */
#include "logStore.h"

#include <cstddef>
#include <ctime>

#include "allocator.h"
#include "clock.h"
#include "programLog.h"
#include "textConversions.h"

// Read by logBuffer_afterTrim to keep the bottom line at least one page down.
int32_t logview_visible = 0;

namespace {

constexpr const char* fdkModule = "basic_log";

// Windows-1251 from 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F.
const char16_t cp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFF, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

logLine* newLine(const char16_t* prefix15, size_t units) {
    auto* line =
        static_cast<logLine*>(fdkheap::allocate(offsetof(logLine, text) + (units + 1) * sizeof(char16_t)));
    if (!line) return nullptr;
    line->length = uint16_t(units);
    for (uint32_t i = 0; i < logPrefixUnits; ++i)
        line->prefix[i] = prefix15[i];
    line->text[units] = 0;
    return line;
}

// UTF-8 into the line's units; false at the first invalid sequence.
bool decodeUtf8(const char* bytes, size_t n, char16_t* out, size_t* units) {
    size_t used = 0, produced = 0;
    // Decoding also stops after logUtf8MaxUnits units, so the output never passes the room the
    // caller allocated; any later bytes are dropped. Each successful step yields exactly one unit.
    while (used < n && produced < logUtf8MaxUnits) {
        int step = utf8DecodeChar(bytes + used, n - used, out + produced);
        if (step == 0) return false;
        used += size_t(step);
        ++produced;
    }
    *units = produced;
    return true;
}

} // namespace

char16_t cp1251ToUnit(uint8_t byte) {
    if (byte < 0x80) return byte;
    // The range from 0xC0 up is computed: 0xC1 gives 0x0411. Bytes 0x80 to 0xBF index the table,
    // so 0x85 reads entry 5.
    if (byte >= 0xC0) return char16_t(0x0410 + (byte - 0xC0));
    return cp1251High[byte - 0x80];
}

void logTimePrefix(char16_t* prefix15) {
    int64_t ms = platform::systemTimeMs();
    time_t seconds = time_t(ms / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    char text[24];
    // The text is 15 characters, such as "[12-03-07-042] " for 42 ms past the second. Only
    // logPrefixUnits units are copied, so the NUL is not.
    snprintf(text, sizeof text, "[%02d-%02d-%02d-%03d] ", local.tm_hour, local.tm_min, local.tm_sec,
             int(ms % 1000));
    for (uint32_t i = 0; i < logPrefixUnits; ++i)
        prefix15[i] = char16_t(uint8_t(text[i]));
}

void logBuffer_storeLine(logBuffer& buffer, const char16_t* prefix15, const char* bytes, size_t n,
                         bool sevenBit) {
    if (!bytes) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // The length field holds 65535 units; a longer line is cut there rather than stored with a wrong
    // length.
    if (n > logLineMaxUnits) n = logLineMaxUnits;
    logLine* line = nullptr;
    // A piece with no byte at or above 0x80 is widened byte by byte with no decoding.
    if (sevenBit) {
        line = newLine(prefix15, n);
        if (line)
            for (size_t i = 0; i < n; ++i)
                line->text[i] = char16_t(uint8_t(bytes[i]));
    } else {
        // A UTF-8 text never has more units than bytes.
        size_t room = n < logUtf8MaxUnits ? n : logUtf8MaxUnits;
        line = newLine(prefix15, room);
        size_t units = 0;
        if (line && decodeUtf8(bytes, n, line->text, &units)) {
            line->length = uint16_t(units);
            line->text[units] = 0;
        } else if (line) {
            fdkheap::release(line);
            // Invalid UTF-8 is stored again with one unit per byte, through the Windows-1251
            // mapping.
            line = newLine(prefix15, n);
            if (line)
                for (size_t i = 0; i < n; ++i)
                    line->text[i] = cp1251ToUnit(uint8_t(bytes[i]));
        }
    }
    if (!line) {
        FDK_INTERNAL_ERROR();
        return;
    }
    buffer.lines[buffer.count++] = line;
    // A full array drops its oldest logTrimLines lines and shifts the rest down. count is
    // therefore always below logBufferLines after a store, which leaves room for the next one.
    if (buffer.count < logBufferLines) return;
    for (uint32_t i = 0; i < logTrimLines; ++i)
        fdkheap::release(buffer.lines[i]);
    for (uint32_t i = logTrimLines; i < logBufferLines; ++i)
        buffer.lines[i - logTrimLines] = buffer.lines[i];
    for (uint32_t i = logBufferLines - logTrimLines; i < logBufferLines; ++i)
        buffer.lines[i] = nullptr;
    buffer.count = logBufferLines - logTrimLines;
    logBuffer_afterTrim(buffer);
}

void appendLogText(logBuffer& buffer, const char* text) {
    if (!text) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // The slot array is allocated on first use, so a default buffer needs no setup.
    if (!buffer.lines) {
        buffer.lines = static_cast<logLine**>(fdkheap::allocate(logBufferLines * sizeof(logLine*)));
        if (!buffer.lines) {
            FDK_INTERNAL_ERROR();
            return;
        }
        for (uint32_t i = 0; i < logBufferLines; ++i)
            buffer.lines[i] = nullptr;
        buffer.count = 0;
    }
    char16_t prefix[logPrefixUnits];
    // Every line cut from one call shares one timestamp.
    logTimePrefix(prefix);
    const char* piece = text;
    bool sevenBit = true;
    for (const char* p = text;; ++p) {
        char c = *p;
        if (c == '\n' || c == '\r' || c == 0) {
            // Empty pieces are skipped, so "a\r\nb" gives two lines. sevenBit is reset for each
            // piece.
            if (p > piece) logBuffer_storeLine(buffer, prefix, piece, size_t(p - piece), sevenBit);
            if (c == 0) break;
            piece = p + 1;
            sevenBit = true;
        } else if (uint8_t(c) >= 0x80) {
            sevenBit = false;
        }
    }
}

void logBuffer_afterTrim(logBuffer& buffer) {
    // The shift keeps bottom on the same line after the trim. When that puts it less than a page
    // down, it becomes the smaller of visible - 1 and count - 1: with 30 visible rows, a bottom of
    // -5 becomes 29.
    buffer.bottom -= int32_t(logTrimLines);
    if (buffer.bottom < logview_visible - 1) {
        int32_t firstPage = logview_visible - 1;
        int32_t last = int32_t(buffer.count) - 1;
        buffer.bottom = firstPage < last ? firstPage : last;
    }
}

void logBuffer_append(logBuffer& buffer, const char* text) {
    int32_t b0 = buffer.bottom;
    int32_t c0 = int32_t(buffer.count);
    appendLogText(buffer, text);
    int32_t c = int32_t(buffer.count);
    // A view that showed the last line (b0 + 1 >= c0) keeps following: with c0 10 and b0 9, two
    // new lines move bottom to 11. A view scrolled up (b0 5) stays where it is unless bottom now
    // lies past the end.
    if (buffer.bottom >= c || b0 + 1 >= c0) buffer.bottom = c - 1;
}
