/*
 * Tests the configuration text reader. It covers encoding detection by byte-order mark or zero
 * byte, and splitting bytes into logical lines with comments, blank trimming and backslash joins.
 * It also covers UTF-8 decoding, the line and key limits, and whole-file loading through a
 * recording loader. The linesOf helper drives configTextReader the way a loader would:
 * openConfigBytes once, then nextLine until it returns false and splitKeyValue on each line, with
 * atEnd and lineFailed telling a clean end from a failed line. Further tests cover the UTF-16 and
 * byte line readers, whole-file reading with its size cap, and two string helpers.
 */
#include <gtest/gtest.h>

#include "configTestSupport.h"
#include "testsupport.h"
#include "textConfigFile.h"

using namespace cfgtest;

namespace {

// Logged fixture whose put writes the given bytes into the test folder and returns the path as
// UTF-16, the form the loaders and readers take.
class ConfigText : public loggedConfigTest {
  protected:
    std::u16string put(const std::string& name, const std::string& bytes) {
        fdktest::writeFile(dir.file(name), bytes);
        return wide(dir.file(name));
    }
};

// Every logical line of the bytes as (key, value), or the failing line's text after "FAIL ".
std::vector<pair> linesOf(const std::string& bytes, bool continuation = true) {
    configTextReader reader;
    std::vector<pair> out;
    EXPECT_TRUE(
        reader.openConfigBytes(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())));
    while (reader.nextLine(continuation)) {
        strokaA key;
        strokaW value;
        // A refused split stops the collection at once, with the whole raw line under the REFUSED
        // key, so no later line appears in the result.
        if (!reader.splitKeyValue(key, value)) {
            out.emplace_back("REFUSED", std::u16string(reader.line().text, reader.line().length));
            return out;
        }
        out.emplace_back(std::string(key.text, key.length), std::u16string(value.text, value.length));
    }
    // nextLine returns false both at the end of the text and on a line it cannot finish; a reader
    // that is not at its end, or one whose last line failed, adds a FAIL entry holding what was
    // gathered of that line.
    if (!reader.atEnd() || reader.lineFailed())
        out.emplace_back("FAIL", std::u16string(reader.line().text, reader.line().length));
    return out;
}

// What every fixture file must yield, in order: an empty value, an empty key, non-ASCII text,
// inner double blanks and a trailing backslash kept in a value, so one comparison checks trimming
// and decoding for all four encodings.
const std::vector<pair> settingsLines = {
    {"screen_width", u"1920"},
    {"user", u"Оператор"},
    {"title", u"two  words"},
    {"path", u"C:\\dir\\"},
    {"command", u"run--fast--quiet"},
    {"empty_value", u""},
    {"", u"orphan"},
    {"tab", u"value"},
    {"last", u"end"},
};

TEST_F(ConfigText, SameSettingsInEveryEncodingAndLineEnd) {
    for (const char* name :
         {"settings_utf8.fdk", "settings_utf8_bom.fdk", "settings_utf16.fdk", "settings_utf16_bom.fdk"}) {
        SCOPED_TRACE(name);
        std::string copy = dir.file(name);
        // Each fixture is loaded from a copy in the test folder; the copy must still exist
        // afterwards, unlike the failed loads below, which leave a file with .broken appended.
        fdktest::writeFile(copy, fdktest::readFile(std::string(FDK_FIXTURES) + name));
        recordingLoader loader;
        EXPECT_TRUE(loader.load(wide(copy).c_str(), nullptr));
        EXPECT_EQ(loader.lines, settingsLines);
        EXPECT_TRUE(fdktest::fileExists(copy));
    }
    // None of the four files may write any program log line.
    EXPECT_TRUE(programLog().empty());
}

// Plain bytes, a lone or cut lead byte and the EF BB BF mark all give encoding 1; an FF FE mark or
// a zero second byte gives 2. mark is the count of mark bytes to skip. EF BB BF followed by zeros
// still gives 1 with mark 3, and the reversed order FE FF is no mark, giving 1 with mark 0.
TEST(ConfigTextEncoding, DetectTextEncoding) {
    struct {
        std::string bytes;
        int encoding;
        uint32_t mark;
    } cases[] = {
        {"", 1, 0},
        {"a", 1, 0},
        {std::string("\xff", 1), 1, 0},
        {"ab", 1, 0},
        {std::string("a\0", 2), 2, 0},
        {std::string("\xff\xfe", 2), 2, 2},
        {std::string("\xff\xfe"
                     "a\0",
                     4),
         2, 2},
        {std::string("\xef\xbb\xbf", 3), 1, 3},
        {std::string("\xef\xbb\xbf\0\0", 5), 1, 3},
        {std::string("\xef\xbb", 2), 1, 0},
        {std::string("\xfe\xff"
                     "a",
                     3),
         1, 0},
    };
    for (const auto& c : cases) {
        // mark starts at 99, so each case shows that detectTextEncoding writes it on every path,
        // the empty input included.
        uint32_t mark = 99;
        EXPECT_EQ(detectTextEncoding(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                     uint32_t(c.bytes.size()), &mark),
                  c.encoding)
            << c.bytes.size();
        EXPECT_EQ(mark, c.mark) << c.bytes.size();
    }
}

// A comment starts at any #, even inside a value. A backslash joins lines only when it is the last
// non-blank on its line, and the blanks on both sides of the join are dropped. A comment ending in
// a backslash still joins, so it takes the next line with it.
TEST(ConfigTextLines, CommentsJoinsBlanksAndSplits) {
    struct {
        const char* name;
        std::string text;
        std::vector<pair> lines;
    } cases[] = {
        {"empty", "", {}},
        {"mark only", "\xef\xbb\xbf", {}},
        {"comments and blank lines", "# one\n\n   # two\r\n\t\r\n", {}},
        {"comment after value", "key = value   # note\n", {{"key", u"value"}}},
        {"hash inside value", "key=a#b\n", {{"key", u"a"}}},
        {"value line, then blanks and a comment",
         "key=v \\\n    # note\nnext=2\n",
         {{"key", u"v"}, {"next", u"2"}}},
        {"comment ending in backslash swallows a line", "# note \\\nlost=1\nkept=2\n", {{"kept", u"2"}}},
        {"backslash at end of text", "key=v\\", {{"key", u"v"}}},
        {"join drops blanks on both sides", "key=ab  \\  \r\n   cd\n", {{"key", u"abcd"}}},
        {"backslash before other text is ordinary", "key=a\\b \\x\n", {{"key", u"a\\b \\x"}}},
        {"blanks, equal signs and both",
         "a b\nc=d\ne = f\ng==h\ni\t=\t= j\n",
         {{"a", u"b"}, {"c", u"d"}, {"e", u"f"}, {"g", u"h"}, {"i", u"j"}}},
        {"value keeps inner equal signs and blanks", "k=a = b\n", {{"k", u"a = b"}}},
        {"key alone and empty key", "lonely\n=value\n", {{"lonely", u""}, {"", u"value"}}},
        {"line of blanks and backslashes only", "\\\n\\\nk=v\n", {{"k", u"v"}}},
        {"non-ascii key is refused", "ключ=1\n", {{"REFUSED", u"ключ=1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linesOf(c.text), c.lines);
    }
}

// With continuation off, a trailing backslash stays in the value and every physical line stands
// alone.
TEST(ConfigTextLines, WithoutContinuationABackslashIsOrdinary) {
    EXPECT_EQ(linesOf("k=a\\\nn=b\n", false), (std::vector<pair>{{"k", u"a\\"}, {"n", u"b"}}));
}

TEST(ConfigTextLines, Utf8Decoding) {
    // Two- and three-byte forms decode; overlong forms and surrogates pass; everything else is one
    // "?" per byte, a four-byte sequence four of them; a NUL byte is a unit.
    std::string text = "k=\xd0\xa4\xe2\x82\xac|\xc0\x80|\xed\xa0\x80|\xf0\x9f\x98\x80|\x80|\xd0|\xe2\x82";
    text += std::string("|\0|", 3);
    // Expected units in order: Ф and € decoded, C0 80 as a NUL unit, ED A0 80 as D800, the
    // four-byte form as four ?, lone 80 and D0 one ? each, cut E2 82 two ?, then the literal NUL.
    std::u16string expected = u"\u0424\u20ac|";
    expected += char16_t(0);
    expected += u"|";
    expected += char16_t(0xD800);
    expected += u"|????|?|?|??|";
    expected += char16_t(0);
    expected += u"|";
    EXPECT_EQ(linesOf(text), (std::vector<pair>{{"k", expected}}));
    // A lead byte cut by the end of the text.
    EXPECT_EQ(linesOf("k=a\xe2\x82"), (std::vector<pair>{{"k", u"a??"}}));
}

// The trailing odd byte z is dropped whether the UTF-16 is found by its FF FE mark or only by the
// zero byte after k.
TEST(ConfigTextLines, Utf16OddByteAndMark) {
    std::string text = utf16le(u"k=v\r\nx=y") + "z";
    EXPECT_EQ(linesOf("\xff\xfe" + text), (std::vector<pair>{{"k", u"v"}, {"x", u"y"}}));
    EXPECT_EQ(linesOf(text), (std::vector<pair>{{"k", u"v"}, {"x", u"y"}}));
    // EF BB BF wins whatever follows: the zero bytes become NUL units, which no key may hold.
    EXPECT_EQ(linesOf("\xef\xbb\xbf" + utf16le(u"k=v")),
              (std::vector<pair>{{"REFUSED", std::u16string(u"k\0=\0v\0", 6)}}));
}

TEST(ConfigTextLines, LineLimit) {
    // 4096 units may be gathered, trailing blanks included; 4095 may remain.
    std::string k4095 = "k=" + std::string(4093, 'x');
    // k= plus 4093 x is 4095 units; the trailing blank makes 4096 gathered, which is allowed, and
    // trimming brings the line back to 4095.
    auto lines = linesOf(k4095 + " \n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "k");
    EXPECT_EQ(lines[0].second, std::u16string(4093, u'x'));
    // One unit more fails, also on the last line of the text, and the line holds the first 4096.
    std::string k4096 = k4095 + "y";
    // Four ways past the limit: 4096 units with and without a line end, 4095 plus two trailing
    // blanks (4097 gathered), and an overlong line followed by another line, which is never read.
    for (const std::string& text : {k4096 + "\n", k4096, k4095 + "  \n", k4096 + "z\nnext=1\n"}) {
        lines = linesOf(text);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, "FAIL");
        EXPECT_EQ(lines[0].second.size(), 4096u);
    }
}

// 63 ASCII units is the longest key accepted; one more unit refuses the line and raises exactly
// one internal error.
TEST_F(ConfigText, KeyLimit) {
    std::string key63(63, 'k');
    EXPECT_EQ(linesOf(key63 + "=v\n"), (std::vector<pair>{{key63, u"v"}}));
    EXPECT_TRUE(internalErrors().empty());
    auto lines = linesOf(key63 + "k=v\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "REFUSED");
    EXPECT_EQ(internalErrors(), std::vector<std::string>{"textConfigFile:419"});
}

TEST_F(ConfigText, RefusedLineIsOfferedAgainWithoutSpec) {
    std::u16string path = put("c.fdk", "known=1\nunknown=2\n");
    recordingLoader loader;
    loader.refuseWithSpec = {"unknown"};
    EXPECT_TRUE(loader.load(path.c_str(), someSpec()));
    EXPECT_EQ(loader.lines, (std::vector<pair>{{"known", u"1"}, {"unknown", u"2"}}));
    // Three offers: known once with the spec, then unknown with the spec and, after its refusal,
    // once more without it.
    EXPECT_EQ(loader.withSpec, (std::vector<bool>{true, true, false}));
    // Without a spec the line is still offered twice.
    recordingLoader twice;
    twice.refuseAlways = {"unknown"};
    EXPECT_FALSE(twice.load(path.c_str(), nullptr));
    EXPECT_EQ(twice.withSpec, (std::vector<bool>{false, false, false}));
    // A line refused on every offer fails the load, and afterwards the file exists under its name
    // with .broken appended.
    EXPECT_TRUE(fdktest::fileExists(dir.file("c.fdk.broken")));
}

TEST_F(ConfigText, TooLongLastLineFailsTheLoad) {
    // The last line, k= plus 4094 x with no line end, is 4096 units: the line before it is still
    // delivered, but the load fails.
    std::u16string path = put("c.fdk", "a=1\nk=" + std::string(4094, 'x'));
    recordingLoader loader;
    EXPECT_FALSE(loader.load(path.c_str(), nullptr));
    EXPECT_EQ(loader.lines, (std::vector<pair>{{"a", u"1"}}));
    EXPECT_TRUE(fdktest::fileExists(dir.file("c.fdk.broken")));
}

TEST_F(ConfigText, UnreadableFileCountsAsNotOpened) {
    // A folder in place of the file exists but cannot be read.
    ASSERT_EQ(mkdir(dir.file("config.fdk").c_str(), 0755), 0);
    recordingLoader loader;
    EXPECT_FALSE(loader.load(wide(dir.file("config.fdk")).c_str(), nullptr));
    // The expected list fixes every internal error the failed open raises, and their order.
    EXPECT_EQ(internalErrors(),
              (std::vector<std::string>{"textConfigFile:511", "misc3:598", "errorCFHandler_rename:38",
                                        "errorCFHandler_rename:65"}));
}

// nextLine before any open fails with one internal error. A second openConfigBytes on an open
// reader fails. A reader already holding UTF-16 bytes refuses openConfigReader, raising two more
// errors.
TEST_F(ConfigText, ReaderMisuse) {
    configTextReader reader;
    EXPECT_FALSE(reader.nextLine(true));
    EXPECT_EQ(internalErrors(), std::vector<std::string>{"textConfigFile:213"});
    ASSERT_TRUE(reader.openConfigBytes(reinterpret_cast<const uint8_t*>("a"), 1));
    EXPECT_FALSE(reader.openConfigBytes(reinterpret_cast<const uint8_t*>("a"), 1));
    configTextReader wideReader;
    ASSERT_TRUE(wideReader.openConfigBytes(reinterpret_cast<const uint8_t*>("a\0"), 2));
    EXPECT_FALSE(wideReader.openConfigReader(put("x.fdk", "k=v").c_str()));
    EXPECT_EQ(internalErrors(),
              (std::vector<std::string>{"textConfigFile:213", "textConfigFile:499", "textConfigFile:500"}));
}

TEST_F(ConfigText, Utf16ReaderForAKnownFile) {
    utf16ConfigReader reader;
    EXPECT_FALSE(reader.open(wide(dir.file("WOLport")).c_str()));
    // The missing file fails to open. The UTF-16 file's first line comes back without its leading
    // blanks and, since continuation is off, with its backslash kept.
    ASSERT_TRUE(reader.open(put("WOLport", "\xff\xfe" + utf16le(u"  9\\\r\n7\r\n")).c_str()));
    ASSERT_TRUE(reader.nextLine(false));
    EXPECT_EQ(std::u16string(reader.line.text, reader.line.length), u"9\\");
    EXPECT_TRUE(programLog().empty());
}

TEST_F(ConfigText, ByteLineReader) {
    byteLineReader reader;
    EXPECT_FALSE(reader.open(wide(dir.file("missing")).c_str()));
    ASSERT_TRUE(reader.open(
        put("ignore_macs", "\xef\xbb\xbf  AA:BB # note\n\n#x\r\n\tcc.dd \\\nee\xd0\xa4").c_str()));
    std::vector<std::string> lines;
    while (reader.nextLine())
        lines.emplace_back(reader.line.text, reader.line.length);
    EXPECT_EQ(lines, (std::vector<std::string>{"AA:BB", "cc.dd \\", "ee\xd0\xa4"}));
    EXPECT_TRUE(reader.atEnd());

    // A too-long line ends the reading as if the file ended there.
    ASSERT_TRUE(reader.open(put("ip_range", "a\n" + std::string(4096, 'x') + "\nb\n").c_str()));
    ASSERT_TRUE(reader.nextLine());
    EXPECT_FALSE(reader.nextLine());
    // The line holds the first 4096 bytes of the overlong line, and lineFailed tells this stop
    // apart from a real end.
    EXPECT_EQ(reader.line.length, 4096u);
    EXPECT_TRUE(reader.lineFailed());

    ASSERT_TRUE(reader.open(put("empty", "").c_str()));
    EXPECT_FALSE(reader.nextLine());
    // reset drops the text so the reader can be reused; its text pointer is null afterwards.
    reader.reset();
    EXPECT_EQ(reader.text, nullptr);
    EXPECT_TRUE(programLog().empty());
}

TEST_F(ConfigText, ReadWholeTextFile) {
    // The buffer is prefilled with # so that a missing terminating zero would show; a failed read
    // still leaves an empty string.
    std::vector<char16_t> out(wholeTextCapacity, u'#');
    EXPECT_FALSE(readWholeTextFile(wide(dir.file("none")).c_str(), out.data()));
    EXPECT_EQ(out[0], 0);

    struct {
        const char* name;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"empty", "", u""},
        {"one byte", "a", u"a"},
        {"utf8 with mark", "\xef\xbb\xbf\xd0\xa4\xff!", u"\u0424?!"},
        {"utf16 with mark", "\xff\xfe" + utf16le(u"Ф\r\n"), u"Ф\r\n"},
        {"utf16 by its zero byte", utf16le(u"#x"), u"#x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(readWholeTextFile(put("f", c.bytes).c_str(), out.data()));
        EXPECT_EQ(std::u16string(out.data()), c.text);
    }
    EXPECT_TRUE(programLog().empty());

    // Too large: the first 16383 units, and one log line.
    std::u16string big = put("big", std::string(20000, 'z'));
    ASSERT_TRUE(readWholeTextFile(big.c_str(), out.data()));
    EXPECT_EQ(std::u16string(out.data()), std::u16string(16383, u'z'));
    EXPECT_EQ(messages(), std::vector<std::string>{"File " + dir.file("big") + " is too large."});

    // An odd byte count of UTF-16 text: reported, the last byte ignored.
    ASSERT_TRUE(readWholeTextFile(put("odd", "\xff\xfe" + utf16le(u"ab") + "c").c_str(), out.data()));
    EXPECT_EQ(std::u16string(out.data()), u"ab");
    EXPECT_EQ(internalErrors(), std::vector<std::string>{"misc3:663"});

    // Without the limit the whole text is read.
    strokaW whole;
    ASSERT_TRUE(readWholeText(big.c_str(), whole));
    EXPECT_EQ(whole.length, 20000u);
}

TEST(ConfigTextHelpers, StartsWithNoCaseAndCopyToWide) {
    // strStartsWithNoCase folds case for ASCII letters only, so non-ASCII bytes differing by the
    // case bit do not match, and a null on either side gives false. strCopyToWide widens each
    // byte, D0 becoming FFD0; on overflow it keeps what fits with a terminating zero and returns
    // false, and on null it leaves an empty string.
    EXPECT_TRUE(strStartsWithNoCase("Screen hidden", "sCREEN"));
    EXPECT_TRUE(strStartsWithNoCase("x", ""));
    EXPECT_FALSE(strStartsWithNoCase("scr", "screen"));
    EXPECT_FALSE(strStartsWithNoCase("\xd0\xa4", "\xd0\x84"));
    EXPECT_FALSE(strStartsWithNoCase(nullptr, ""));
    EXPECT_FALSE(strStartsWithNoCase("", nullptr));

    char16_t buffer[4];
    EXPECT_TRUE(strCopyToWide(buffer, 4, "a\xd0"));
    EXPECT_EQ(std::u16string(buffer), u"a\xffd0");
    EXPECT_FALSE(strCopyToWide(buffer, 4, "abcd"));
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_FALSE(strCopyToWide(buffer, 4, nullptr));
    EXPECT_EQ(buffer[0], 0);
}

} // namespace

namespace {

// Random buffers of the bytes that matter to the readers: every line that comes out keeps the limits
// and holds no line end or comment, and every reading ends.
TEST(ConfigTextLines, RandomBuffersKeepTheLineRules) {
    // The sixteen bytes the readers treat specially: text, separators, join, comment, line ends,
    // NUL, UTF-8 lead and trail bytes and both mark forms.
    const char alphabet[] = {'a',  '=',    ' ',    '\t',   '\\',   '#',    '\r',   '\n',
                             '\0', '\xd0', '\xa4', '\xef', '\xbb', '\xbf', '\xff', '\xfe'};
    uint32_t state = 12345;
    // A fixed-seed linear congruential generator, so every run builds the same buffers; only the
    // high bits are returned.
    auto next = [&] { return (state = state * 214013 + 2531011) >> 16; };
    for (int round = 0; round < 3000; ++round) {
        std::string bytes(next() % 64, ' ');
        // Most buffers are under 64 bytes; every 500th round a 5000 to 5199 byte buffer reaches
        // the line limit.
        if (round % 500 == 0) bytes.assign(5000 + next() % 200, 'x');
        for (char& b : bytes)
            b = next() % 4 ? alphabet[next() % sizeof alphabet] : b;
        configTextReader reader;
        ASSERT_TRUE(
            reader.openConfigBytes(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())));
        int lines = 0;
        // Even rounds read with continuation, odd rounds without.
        while (reader.nextLine(round % 2 == 0)) {
            const strokaW& line = reader.line();
            ASSERT_GT(line.length, 0u);
            ASSERT_LT(line.length, configLineCapacity);
            for (uint32_t i = 0; i < line.length; ++i)
                ASSERT_TRUE(line.text[i] != u'\r' && line.text[i] != u'\n' && line.text[i] != u'#');
            strokaA key;
            strokaW value;
            if (reader.splitKeyValue(key, value)) {
                ASSERT_LT(key.length, configKeyCapacity);
            }
            // More lines than bytes would mean nextLine returned true without consuming input.
            ASSERT_LE(++lines, int(bytes.size()));
        }
        byteLineReader bytesReader;
        ASSERT_TRUE(
            bytesReader.openBytes(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())));
        while (bytesReader.nextLine())
            ASSERT_LT(bytesReader.line.length, configLineCapacity);
    }
}

} // namespace
