// Storing lines: splitting, the time prefix, decoding, the trim of a full buffer and the view position.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "allocator.h"
#include "clock.h"
#include "logStore.h"
#include "logTestSupport.h"
#include "testsupport.h"

using logtest::lines;
using logtest::texts;

namespace {

// Each test starts with logview_visible at 0. FullBufferDropsTheOldestThousand sets it to 40 to
// test the clamp to the first page.
class LogStore : public fdktest::LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        logview_visible = 0;
    }
    // Stores `n` lines "line <i>" one call each.
    void fill(logBuffer& buffer, int from, int n) {
        for (int i = from; i < from + n; ++i)
            logBuffer_append(buffer, ("line " + std::to_string(i)).c_str());
    }
    // A new buffer per test. Its bottom starts at -1, and appendLogText keeps it there.
    logBuffer buffer;
};

TEST_F(LogStore, PiecesOfOneTextShareTheirArrivalTime) {
    // 13:02:03.045 local time.
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    local.tm_hour = 13, local.tm_min = 2, local.tm_sec = 3;
    // Milliseconds since the epoch: the mktime seconds of 13:02:03 today times 1000, plus 45. The
    // prefix below shows this as "13-02-03-045".
    int64_t target = int64_t(mktime(&local)) * 1000 + 45;
    platform::VirtualClock at(1000, target);
    platform::setClock(&at);

    // Empty pieces between separators are dropped, so "a\r\n\r\nb\n\nc" gives three lines, all
    // with the one prefix taken when the call started.
    appendLogText(buffer, "a\r\n\r\nb\n\nc");
    platform::setClock(nullptr);
    ASSERT_EQ(texts(buffer), (std::vector<std::string>{"a", "b", "c"}));
    for (uint32_t i = 0; i < buffer.count; ++i)
        EXPECT_EQ(std::u16string(buffer.lines[i]->prefix, logPrefixUnits), u"[13-02-03-045] ");
    EXPECT_EQ(buffer.bottom, -1) << "appendLogText leaves the view alone";
    // An empty text and a bare CRLF store nothing, so the count stays at 3.
    appendLogText(buffer, "");
    appendLogText(buffer, "\r\n");
    EXPECT_EQ(buffer.count, 3u);
}

TEST_F(LogStore, Decoding) {
    struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"plain 7-bit \x7f", u"plain 7-bit \x7f"},
        {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe2\x82\xac", u"Привет €"},
        // One invalid sequence makes the whole line Windows-1251, the valid UTF-8 pair included.
        {"\xcf\xf0\xe8\xe2\xe5\xf2 \xd0\x9f", u"Привет Рџ"},
        {"\x98\x88", u"\xFFFF€"},
        // Four-byte sequences are no UTF-8 here.
        {"\xf0\x9f\x98\x80", u"рџ\xFFFFЂ"},
    };
    for (const auto& c : cases)
        appendLogText(buffer, c.bytes.c_str());
    std::vector<std::u16string> expected;
    for (const auto& c : cases)
        expected.push_back(c.text);
    EXPECT_EQ(lines(buffer), expected);
}

// Every byte above 0x7F as Python's cp1251 codec reads it (0x98 has no character there).
TEST_F(LogStore, WindowsCodePageMatchesPython) {
    // Python prints 128 hex code points, each 4 digits plus a space, about 640 bytes, which fit
    // the 1024-byte buffer. The test needs python3 on the path, or pclose fails.
    FILE* p = popen("python3 -c \"import sys; sys.stdout.write(' '.join('%04X' % ord(bytes([b]).decode("
                    "'cp1251', 'replace')) for b in range(128, 256)))\"",
                    "r");
    ASSERT_NE(p, nullptr);
    char out[1024] = {};
    size_t n = fread(out, 1, sizeof out - 1, p);
    ASSERT_EQ(pclose(p), 0);
    ASSERT_GT(n, 0u);
    char* cursor = out;
    for (int b = 128; b < 256; ++b) {
        unsigned expected = unsigned(strtoul(cursor, &cursor, 16));
        // Python's 'replace' gives U+FFFD for 0x98, but cp1251ToUnit gives 0xFFFF, so that one
        // value is set by hand.
        if (b == 0x98) expected = 0xFFFF;
        EXPECT_EQ(unsigned(cp1251ToUnit(uint8_t(b))), expected) << std::hex << b;
    }
}

TEST_F(LogStore, LongLines) {
    std::string utf8;
    for (int i = 0; i < 5000; ++i)
        utf8 += "\xd0\xaf"; // Я
    appendLogText(buffer, utf8.c_str());
    std::string sevenBit(70000, 'x');
    appendLogText(buffer, sevenBit.c_str());
    std::string cp1251(5000, '\xff');
    appendLogText(buffer, cp1251.c_str());
    ASSERT_EQ(buffer.count, 3u);
    // The UTF-8 line is cut after index 4095, and the unit after it is a zero.
    EXPECT_EQ(buffer.lines[0]->length, logUtf8MaxUnits);
    EXPECT_EQ(buffer.lines[0]->text[4095], u'Я');
    EXPECT_EQ(buffer.lines[0]->text[4096], 0);
    EXPECT_EQ(buffer.lines[1]->length, logLineMaxUnits) << "cut where its length field ends";
    EXPECT_EQ(buffer.lines[2]->length, 5000) << "Windows-1251 lines are not cut";
}

TEST_F(LogStore, FullBufferDropsTheOldestThousand) {
    // 10239 lines still fit. The 10240th line drops the oldest 1024, which leaves 10240 - 1024 =
    // 9216.
    fill(buffer, 0, 10239);
    ASSERT_EQ(buffer.count, 10239u);
    EXPECT_EQ(buffer.bottom, 10238) << "a view at the end follows";
    fill(buffer, 10239, 1);
    ASSERT_EQ(buffer.count, 9216u);
    EXPECT_EQ(texts(buffer).front(), "line 1024");
    EXPECT_EQ(texts(buffer).back(), "line 10239");
    EXPECT_EQ(buffer.bottom, 9215);

    // A view on older lines keeps showing the same lines...
    logview_visible = 40;
    buffer.bottom = 5000;
    // 1023 more lines bring the count back to 10239 without a trim, so the view does not move.
    fill(buffer, 10240, 1023);
    EXPECT_EQ(buffer.bottom, 5000) << "the view stays where it was";
    fill(buffer, 11263, 1);
    EXPECT_EQ(buffer.count, 9216u);
    EXPECT_EQ(buffer.bottom, 3976);
    EXPECT_EQ(texts(buffer)[size_t(buffer.bottom)], "line 6024") << "the same line as before";
    // ...unless it would fall before the first page, which it then shows.
    buffer.bottom = 1030;
    fill(buffer, 11264, 1024);
    // 1030 - 1024 = 6 would fall inside the first page of 40, so the view is set to its last line,
    // index 39.
    EXPECT_EQ(buffer.bottom, 39);
}

TEST_F(LogStore, FailedAllocationsLoseOnlyTheirLine) {
    // The next allocation fails. It is the line array, so buffer.lines stays null and "lost" is
    // dropped. "first" then allocates normally.
    fdkheap::failAllocations(0, 1); // the line array
    appendLogText(buffer, "lost");
    EXPECT_EQ(buffer.lines, nullptr);
    appendLogText(buffer, "first");
    // This time the failed allocation costs only "second", and "third" is kept. Each loss adds one
    // "basic_log:" report, two in all.
    fdkheap::failAllocations(0, 1);
    appendLogText(buffer, "second\nthird");
    fdkheap::failAllocations(0, 0);
    EXPECT_EQ(texts(buffer), (std::vector<std::string>{"first", "third"}));
    ASSERT_EQ(internalErrors().size(), 2u);
    for (const std::string& report : internalErrors())
        EXPECT_EQ(report.substr(0, 10), "basic_log:");
}

} // namespace
