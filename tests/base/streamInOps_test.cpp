/*
 * Tests streamIn, a bounded reader whose pos and remaining move together over a byte buffer, and
 * streamOut, a writer that starts in a caller's buffer and moves to the heap when that fills.
 * Short reads of numbers return 0 and log the caller's file and line. Fixed-size reads fail
 * without consuming and leave a report, while counted texts fail silently. A randomized test, and
 * a libFuzzer entry when built with it, drive reads in an order the input chooses and abort if the
 * cursor escapes its bounds. The streamOut tests cover growth steps, a replacement grow hook,
 * allocation failure and reset callbacks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "allocator.h"
#include "streamInOps.h"
#include "testsupport.h"

using fdktest::LoggedTest;

namespace {

// Each int is cut to one char.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += char(b);
    return s;
}

// The length's four bytes in memory order come first: 16 on a little-endian host gives 10 00 00
// 00.
std::string counted(uint32_t length, const std::string& body) {
    return std::string(reinterpret_cast<const char*>(&length), 4) + body;
}

class StreamIn : public LoggedTest {};
class StreamOut : public LoggedTest {};

TEST_F(StreamIn, NumbersAreLittleEndianAndShortReadsNameTheCaller) {
    std::string data = bytes({0x11, 0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB, 0xCC});
    streamIn in(data.data(), uint32_t(data.size()));
    EXPECT_EQ(0x11, in.readU8("parser.cpp", 10));
    // The bytes 78 56 34 12 read lowest first give 0x12345678.
    EXPECT_EQ(0x12345678u, in.readU32("parser.cpp", 11));
    EXPECT_EQ(3u, in.remaining);
    EXPECT_EQ(0u, in.readU32("parser.cpp", 12)); // 3 left: nothing consumed
    EXPECT_EQ(3u, in.remaining);
    EXPECT_EQ(0xAA, in.readU8("parser.cpp", 13));

    // A default streamIn holds no data, so any read is short and is logged with the caller's file
    // and line.
    streamIn empty;
    EXPECT_EQ(0, empty.readU8("other.cpp", 99));
    auto log = programLog();
    ASSERT_EQ(2u, log.size());
    EXPECT_NE(
        std::string::npos,
        log[0].find("streamInOps (   62): -- ERROR -- Not enough data in stream in parser.cpp line 12."));
    EXPECT_NE(
        std::string::npos,
        log[1].find("streamInOps (   60): -- ERROR -- Not enough data in stream in other.cpp line 99."));
}

TEST_F(StreamIn, FixedSizeFieldsAreAllOrNothing) {
    std::string data(63, '\x5A');
    streamIn in(data.data(), uint32_t(data.size()));
    uint8_t signature[64];
    // The signature needs 64 bytes, so with 63 it fails and nothing is consumed.
    EXPECT_FALSE(in.readSignature(signature));
    EXPECT_EQ(63u, in.remaining);
    MAC mac;
    // The MAC takes six bytes and leaves 57, so 58 bytes fail and 57 succeed, after which a MAC no
    // longer fits.
    EXPECT_TRUE(in.readMac(mac));
    EXPECT_EQ(0x5A, mac.bytes[5]);
    char buffer[100];
    EXPECT_FALSE(in.readBytes(buffer, 58));
    EXPECT_TRUE(in.readBytes(buffer, 57));
    EXPECT_FALSE(in.readMac(mac));
    // A zero-length read succeeds even at the end.
    EXPECT_TRUE(in.readBytes(buffer, 0));
    EXPECT_EQ((std::vector<std::string>{"streamInOps:302", "streamInOps:302", "streamInOps:302"}),
              internalErrors());
}

TEST_F(StreamIn, SkipNeverPassesTheEnd) {
    std::string data = "abcdef";
    streamIn in(data.data(), 6);
    // skip returns how many bytes it passed; 3 with only 2 left passes none and leaves a report.
    EXPECT_EQ(4u, in.skip(4));
    EXPECT_EQ(0u, in.skip(3));
    EXPECT_EQ(2u, in.remaining);
    EXPECT_EQ('e', in.readU8("x", 1));
    EXPECT_EQ(std::vector<std::string>{"streamInOps:302"}, internalErrors());
}

TEST_F(StreamIn, CountedTexts) {
    struct Case {
        std::string data;
        int capacity;
        bool ok;
        std::string text;
        uint32_t remainingAfter;
    } cases[] = {
        {counted(16, std::string("fifteen chars..") + '\0'), 16, true, "fifteen chars..", 0},
        {counted(17, std::string(16, 'a') + '\0'), 16, false, "", 17},
        {counted(32, std::string(31, 'b') + '\0'), 32, true, std::string(31, 'b'), 0},
        {counted(5, "abcde"), 32, false, "", 0},                   // no NUL at its end
        {counted(0, "rest"), 16, true, "", 4},                     // the empty text takes only the length
        {counted(8, std::string("abc") + '\0'), 32, false, "", 4}, // longer than what is left
        {bytes({1, 0, 0}), 16, false, "", 3},                      // no whole length: nothing consumed
        {counted(1, std::string(1, '\0')), 16, true, "", 0},
    };
    // Lengths count the closing NUL, so 16 bytes hold 15 characters. A length too large for the
    // output is refused after its four bytes are taken (21 bytes leave 17). A text without its NUL
    // is refused after it is taken whole. A length beyond what is left is refused after the length
    // alone, and an incomplete length leaves everything. Every failure leaves an empty string.
    for (const Case& c : cases) {
        streamIn in(c.data.data(), uint32_t(c.data.size()));
        char out16[16], out32[32];
        memset(out16, 'x', sizeof out16);
        memset(out32, 'x', sizeof out32);
        bool ok = c.capacity == 16 ? in.readString16(out16) : in.readString32(out32);
        const char* out = c.capacity == 16 ? out16 : out32;
        EXPECT_EQ(c.ok, ok) << c.text;
        EXPECT_EQ(c.text, std::string(out)) << c.text;
        EXPECT_EQ(c.remainingAfter, in.remaining) << c.text;
    }
    EXPECT_TRUE(programLog().empty()); // refused silently
}

// Aborts, so that a fuzzer sees the failure as a crash.
void mustHold(bool condition) {
    if (!condition) abort();
}

// Reads fields in the order the input's own bytes choose, as a parser of a hostile packet would.
// Builds that link libFuzzer define FDK_LIBFUZZER to use it as the fuzz target.
void readFieldsOf(const uint8_t* data, size_t size) {
    if (size == 0) return;
    // The first byte chooses the plan and the rest is the stream.
    uint32_t plan = data[0];
    streamIn in(data + 1, uint32_t(size - 1));
    uint8_t scratch[64];
    char text16[16], text32[32];
    MAC mac;
    // plan*7+3 walks the nine operations: plan 0 runs readU8, then 3 picks readString16, 24 the
    // signature and 171 readU8 again.
    for (int step = 0; step < 12; ++step, plan = plan * 7 + 3) {
        uint32_t before = in.remaining;
        bool ok = true;
        switch (plan % 9) {
        case 0:
            in.readU8("fuzz", step);
            // Success comes from the length before the read, since readU8 returns a value rather
            // than a status.
            ok = before >= 1;
            break;
        case 1:
            in.readU32("fuzz", step);
            ok = before >= 4;
            break;
        case 2:
            ok = in.readBytes(scratch, plan % 65);
            break;
        case 3:
            ok = in.readString16(text16);
            // Whatever the outcome, the output must hold a NUL within its 16 bytes.
            mustHold(strnlen(text16, 16) < 16);
            break;
        case 4:
            ok = in.readString32(text32);
            mustHold(strnlen(text32, 32) < 32);
            break;
        case 5:
            ok = in.readMac(mac);
            break;
        case 6:
            // The cast views the 64-byte scratch buffer as the array reference readSignature
            // takes.
            ok = in.readSignature(reinterpret_cast<uint8_t(&)[64]>(scratch));
            break;
        case 7:
            // A skip counts only when it passed the full amount.
            ok = in.skip(plan % 20) == plan % 20;
            break;
        case 8:
            ok = in.readBytes(scratch, 0);
            break;
        }
        // remaining never grows, and pos plus remaining always ends at the buffer's end.
        mustHold(in.remaining <= before);
        mustHold(in.pos + in.remaining == data + size);
        if (!ok) return;
    }
}

#ifdef FDK_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readFieldsOf(data, size);
    return 0;
}
#endif

TEST_F(StreamIn, RandomBuffersNeverReadOutside) {
    // Each buffer is its own heap block of the exact size, so AddressSanitizer sees any read past it.
    std::mt19937 random(20240611);
    // 20000 rounds with sizes from 0 to 119 bytes.
    for (int round = 0; round < 20000; ++round) {
        size_t size = random() % 120;
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
        for (size_t i = 0; i < size; ++i) {
            // Small numbers make plausible lengths for the counted texts.
            buffer[i] = uint8_t(random() % 4 == 0 ? random() % 40 : random());
        }
        readFieldsOf(buffer.get(), size);
    }
}

// ---- streamOut

int resets = 0;
// Counts calls so that the test can see reset and resetAndStart invoke onReset.
int countReset(streamOut&) {
    return ++resets;
}

TEST_F(StreamOut, MovesToTheHeapInStepsOf4096) {
    uint8_t room[100];
    // The file and line given here name the writer in its log lines.
    streamOut out(room, sizeof room, "builder.cpp", 42);
    std::string first(90, 'a');
    EXPECT_TRUE(out.write(first.data(), 90));
    EXPECT_EQ(room, out.buffer);
    std::string more(4910, 'b');
    // 5000 bytes overflow the 100-byte room, and the writer moves to a heap block rounded up to a
    // multiple of 4096, here 8192; 9000 bytes later need 12288, and each move logs a warning.
    EXPECT_TRUE(out.write(more.data(), uint32_t(more.size()))); // 5000 bytes in all
    EXPECT_TRUE(out.onHeap);
    EXPECT_EQ(8192u, out.capacity);
    EXPECT_EQ(5000u, out.usedLength());
    EXPECT_EQ(first + more, std::string(reinterpret_cast<char*>(out.buffer), 5000));

    EXPECT_TRUE(out.write(std::string(4000, 'c').data(), 4000));
    EXPECT_EQ(12288u, out.capacity);
    EXPECT_TRUE(out.writeU32(0x04030201));
    // writeU32 stores the lowest byte first.
    EXPECT_EQ(bytes({1, 2, 3, 4}), std::string(reinterpret_cast<char*>(out.pos) - 4, 4));

    auto log = programLog();
    ASSERT_EQ(2u, log.size());
    EXPECT_NE(std::string::npos,
              log[0].find("] WARNING: streamOut (file builder.cpp line 42) alloc 8192 bytes."));
    EXPECT_NE(std::string::npos,
              log[1].find("] WARNING: streamOut (file builder.cpp line 42) realloc to 12288 bytes."));

    out.onReset = countReset;
    resets = 0;
    // reset returns onReset's result, 1 after the counter was zeroed; resetAndStart calls it again
    // and returns the buffer start with nothing used.
    EXPECT_EQ(1, out.reset());
    EXPECT_EQ(out.buffer, out.resetAndStart());
    EXPECT_EQ(2, resets);
    EXPECT_EQ(0u, out.usedLength());
}

// Moves the content into a static 64-byte array and refuses any larger need; both uses of
// usedLength() come before buffer and capacity change, and pos, buffer and capacity must be set
// together.
bool growInPlace(streamOut& s, uint32_t needed) {
    static uint8_t bigger[64];
    if (needed > sizeof bigger) return false;
    memcpy(bigger, s.buffer, s.usedLength());
    s.pos = bigger + s.usedLength();
    s.buffer = bigger;
    s.capacity = sizeof bigger;
    return true;
}

TEST_F(StreamOut, AGrowFunctionReplacesTheBuiltInGrowth) {
    uint8_t room[4];
    streamOut out(room, sizeof room, "g.cpp", 1);
    out.onGrow = growInPlace;
    // 6 bytes overflow the 4-byte room and call the hook; the writer stays off the heap because
    // the hook supplied the memory.
    EXPECT_TRUE(out.write("abcdef", 6));
    EXPECT_FALSE(out.onHeap);
    EXPECT_EQ(64u, out.capacity);
    // 100 bytes exceed the hook's 64, so the write fails, the content stays, and a fatal error is
    // logged.
    EXPECT_FALSE(out.write(std::string(100, 'x').data(), 100));
    EXPECT_EQ("abcdef", std::string(reinterpret_cast<char*>(out.buffer), out.usedLength()));
    EXPECT_NE(std::string::npos,
              programLog().back().find("] FATAL ERROR: streamOut (file g.cpp line 1) failed to grow."));
}

TEST_F(StreamOut, AFailedGrowthKeepsWhatWasWritten) {
    uint8_t room[8];
    streamOut out(room, sizeof room, "h.cpp", 7);
    EXPECT_TRUE(out.write("12345", 5));
    // The injected allocation failure makes the move to the heap fail.
    fdkheap::failAllocations(0, 1);
    EXPECT_FALSE(out.write("6789", 4));
    fdkheap::failAllocations(0, 0);
    EXPECT_EQ("12345", std::string(reinterpret_cast<char*>(out.buffer), out.usedLength()));
    EXPECT_NE(std::string::npos,
              programLog().back().find("] FATAL ERROR: streamOut (file h.cpp line 7) failed to grow."));
    // After the failed growth the writer still uses the caller's 8 bytes, and 5 + 3 fills them
    // exactly.
    EXPECT_TRUE(out.write("678", 3)); // still fits the caller's buffer
}

} // namespace
