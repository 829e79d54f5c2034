/*
 * Checks the program log and the terminal trace log as they appear in their files. The tests cover
 * the line layout with a local-time stamp and a right-aligned source name and line, truncation at
 * fixed buffers, and the fallback to the working directory. They also cover silent loss when the
 * folder is missing, hex dumps, and concurrent writers that must never tear or lose a line. Each
 * test runs on the LoggedTest fixture and reads results back from fdk.log or fdk_terminal.log in
 * the folder dir.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "programLog.h"
#include "testsupport.h"

using fdktest::LoggedTest;

namespace {

// The prefix of every line: day, month and four-digit year, then the time, in brackets and
// followed by a space; the next test parses the same fields.
const std::string stamp = R"(\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\] )";

class ProgramLog : public LoggedTest {};

TEST_F(ProgramLog, LineFormatsOfTheThreeWriters) {
    // errno is set so that the internal-error line can be shown to carry it; the fourth expected
    // line ends in "(12)".
    errno = 12;
    EXPECT_NE(0, reportError("ERROR", "base/fileio", 42, "value %d of %s", 7, "x"));
    // A null severity leaves out the "-- ERROR --" part, and a source name longer than its field
    // is written whole rather than cut.
    EXPECT_NE(0, reportError(nullptr, "a_source_file_name_longer_than_20", 5, "short"));
    EXPECT_NE(0, printMessage("plain %s", "trace"));
    EXPECT_NE(0, internalError("nvvector", 185));

    auto lines = programLog();
    ASSERT_EQ(4u, lines.size());
    // Source names are right-aligned in 20 columns and line numbers in 5: "base/fileio" gets 9
    // leading spaces and 42 gets 3.
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(stamp + "         base/fileio \\(   42\\): -- ERROR -- value 7 of x")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1],
                                 std::regex(stamp + "a_source_file_name_longer_than_20 \\(    5\\): short")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(stamp + "plain trace"))) << lines[2];
    EXPECT_TRUE(std::regex_match(
        lines[3],
        std::regex(stamp + "            nvvector \\(  185\\): -- ERROR -- INTERNAL ERROR \\(12\\)\\. "
                           "Please, contact Norvex tech support\\.")))
        << lines[3];
    // Every line ends in CR LF and the file has no byte-order mark.
    std::string raw = fdktest::readFile(dir.file("fdk.log"));
    EXPECT_EQ('[', raw[0]);
    EXPECT_EQ("\r\n", raw.substr(raw.size() - 2));
}

TEST_F(ProgramLog, TimeStampIsLocalTimeWithFullYear) {
    time_t before = time(nullptr);
    printMessage("x");
    auto line = programLog().at(0);
    struct tm t = {};
    ASSERT_EQ(6, sscanf(line.c_str(), "[%d.%d.%d %d:%d:%d]", &t.tm_mday, &t.tm_mon, &t.tm_year, &t.tm_hour,
                        &t.tm_min, &t.tm_sec));
    // sscanf read the month as 1 to 12 and the full year, while struct tm counts months from 0 and
    // years from 1900; tm_isdst of -1 lets mktime decide on daylight saving.
    t.tm_mon -= 1;
    t.tm_year -= 1900;
    t.tm_isdst = -1;
    // Two seconds of slack cover a second boundary crossed between time() and the write.
    EXPECT_LE(std::abs(difftime(mktime(&t), before)), 2.0);
}

TEST_F(ProgramLog, OverlongTextIsCutAtTheBuffer) {
    std::string big(20000, 'a');
    printMessage("%s", big.c_str());
    printMessage("next");
    std::string raw = fdktest::readFile(dir.file("fdk.log"));
    // 10239 characters at most, and then no room for CR LF: the next line follows on the same text line.
    size_t next = raw.find("[", 1);
    ASSERT_NE(std::string::npos, next);
    EXPECT_EQ(10239u, next);
    EXPECT_EQ(std::string::npos, raw.substr(0, next).find('\r'));
}

TEST_F(ProgramLog, BeforeTheFoldersAreKnownTheLogIsInTheCurrentFolder) {
    fdktest::TempDir cwd;
    char old[4096];
    ASSERT_NE(nullptr, getcwd(old, sizeof old));
    ASSERT_EQ(0, chdir(cwd.path().c_str()));
    // With an empty logs folder the log goes to fdk.log in the working directory, which this test
    // moves into a fresh TempDir and then restores.
    setLogsFolder("");
    printMessage("early");
    EXPECT_EQ(1u, fdktest::logLines(cwd.file("fdk.log")).size());
    ASSERT_EQ(0, chdir(old));
}

TEST_F(ProgramLog, UnwritableLogLosesTheLineSilently) {
    // The folder does not exist, so opening the log fails, and both writers return 0 instead of
    // the nonzero they return after a write.
    setLogsFolder((dir.path() + "missing/").c_str());
    EXPECT_EQ(0, printMessage("lost"));
    EXPECT_EQ(0, reportError("ERROR", "m", 1, "lost"));
}

TEST_F(ProgramLog, HexDumpRowsOfSixteen) {
    unsigned char data[17];
    for (int i = 0; i < 17; ++i)
        data[i] = static_cast<unsigned char>(i * 16 + 1);
    // 17 bytes give one full row and a row holding the 17th, whose value 16*16+1 = 257 wraps to
    // 0x01 in an unsigned char; a zero length writes no line.
    logHexDump(data, 17);
    logHexDump(data, 0);
    auto lines = programLog();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("00000000: 01 11 21 31 41 51 61 71 81 91 a1 b1 c1 d1 e1 f1", lines[0]);
    EXPECT_EQ("00000010: 01", lines[1]);
}

TEST_F(ProgramLog, TraceLogFormatAndLimit) {
    // Unlike printMessage, traceTerminal returns 0 on success and nonzero when its file cannot be
    // opened.
    EXPECT_EQ(0, traceTerminal("[%s] Created. Source: %s.", "00:11:22:33:44:55", "configurator"));
    std::string big(2000, 'b');
    traceTerminal("%s", big.c_str());
    std::string raw = fdktest::readFile(dir.file("fdk_terminal.log"));
    auto first = raw.substr(0, raw.find("\r\n"));
    EXPECT_TRUE(std::regex_match(
        first, std::regex(stamp + "\\[00:11:22:33:44:55\\] Created\\. Source: configurator\\.")));
    // The long line is cut at 1023 bytes with no room for CR LF.
    EXPECT_EQ(first.size() + 2 + 1023, raw.size());
}

TEST_F(ProgramLog, TraceLogThatCannotOpenIsReportedInTheProgramLog) {
    // A folder where the trace file should be: its open fails while fdk.log still works.
    ASSERT_EQ(0, mkdir(dir.file("fdk_terminal.log").c_str(), 0700));
    EXPECT_NE(0, traceTerminal("x"));
    auto lines = programLog();
    // The failed open leaves two internal-error lines in fdk.log, one tagged fstream and one
    // fileio.
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("fstream (  397): -- ERROR -- INTERNAL ERROR"));
    EXPECT_NE(std::string::npos, lines[1].find("fileio (  169): -- ERROR -- INTERNAL ERROR"));
}

TEST_F(ProgramLog, ConcurrentWritersKeepEveryLineWhole) {
    // Each of 8 threads alternates 100 printMessage and 100 traceTerminal calls; paddings of 300
    // to 650 copies of a letter per thread make a torn or interleaved line fail the sscanf or the
    // padding comparison.
    constexpr int threads = 8, perThread = 200;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            std::string pad(300 + t * 50, char('a' + t));
            for (int i = 0; i < perThread; ++i) {
                if (i % 2)
                    printMessage("t%d i%d %s", t, i, pad.c_str());
                else
                    traceTerminal("t%d i%d", t, i);
            }
        });
    for (auto& th : pool)
        th.join();

    std::set<std::string> seen;
    for (auto& line : programLog()) {
        int t, i;
        char rest[4096];
        // Offset 22 skips the stamp, whose brackets, date, time and spaces are 22 characters.
        ASSERT_EQ(3, sscanf(line.c_str() + 22, "t%d i%d %4095s", &t, &i, rest)) << line;
        EXPECT_EQ(std::string(300 + t * 50, char('a' + t)), rest);
        // The key is "tN iM", cut at the space after the index; the search starts at 26, past "tN
        // i", so 800 distinct keys mean every odd-index message arrived.
        seen.insert(line.substr(22, line.find(' ', 26) - 22));
    }
    EXPECT_EQ(size_t(threads * perThread / 2), seen.size());
    // The even-index calls went to the trace log, 800 lines in all.
    EXPECT_EQ(size_t(threads * perThread / 2), traceLog().size());
}

} // namespace
