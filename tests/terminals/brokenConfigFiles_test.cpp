/*
 * Tests how a config file that fails to load is set aside. recordingLoader reads a file; on
 * failure the file is renamed with a ".broken" suffix and given a UTF-16LE header line with the
 * reason and a blank line, then the original text. Log messages and internal error reports are
 * checked alongside. BrokenFile gives the two paths inside the test's temporary directory.
 */
#include <gtest/gtest.h>

#include "configTestSupport.h"
#include "testsupport.h"

using namespace cfgtest;

namespace {

class BrokenFile : public loggedConfigTest {
  protected:
    std::string config() const { return dir.file("config.fdk"); }
    std::string broken() const { return dir.file("config.fdk.broken"); }
};

TEST_F(BrokenFile, FailedLoadSetsTheFileAsideWithItsReason) {
    const std::u16string old = u"first=1\r\nключ=2\r\nthird=3\r\n";
    // The fixture's second line carries a non-ASCII key that the loader refuses, after it has
    // already taken the first line.
    fdktest::writeFile(config(), fdktest::readFile(std::string(FDK_FIXTURES) + "broken_key.fdk"));
    recordingLoader loader;
    EXPECT_FALSE(loader.load(wide(config()).c_str(), nullptr));
    // What the handler took before the failing line stays with the object.
    EXPECT_EQ(loader.lines, (std::vector<pair>{{"first", u"1"}}));

    EXPECT_FALSE(fdktest::fileExists(config()));
    // The header and the original 8-bit text are both expected in UTF-16LE, with CRLF after the
    // reason.
    EXPECT_EQ(fdktest::readFile(broken()), utf16le(u"# Failed to load line: ключ=2\r\n\r\n" + old));
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"WARNING! Set broken file " + config() + ".",
                                        "File: " + config() + ", error: Failed to load line: ключ=2."}));
    EXPECT_EQ(internalErrors(), std::vector<std::string>{"errorCFHandler_rename:65"});

    // The copy reads back as UTF-16LE without a mark, its reason as a comment.
    configTextReader reader;
    ASSERT_TRUE(reader.openConfigReader(wide(broken()).c_str()));
    ASSERT_TRUE(reader.nextLine(true));
    EXPECT_EQ(std::u16string(reader.line().text), u"first=1");
}

TEST_F(BrokenFile, SecondFailureKeepsTheFileAndStacksHeaders) {
    // The second line's key holds a two-byte UTF-8 letter, which the reason shows as a single
    // character.
    fdktest::writeFile(config(), "a=1\nb\xd0\xa4=2\n");
    recordingLoader first;
    EXPECT_FALSE(first.load(wide(config()).c_str(), nullptr));
    std::string firstCopy = fdktest::readFile(broken());
    EXPECT_EQ(firstCopy, utf16le(u"# Failed to load line: bФ=2\r\n\r\na=1\nbФ=2\n"));

    // The second line is one character longer than the loader accepts.
    fdktest::writeFile(config(), "c d e\n" + std::string(63 + 1, 'k') + "\n");
    recordingLoader second;
    EXPECT_FALSE(second.load(wide(config()).c_str(), nullptr));
    // A .broken copy already exists, so the original stays in place; the new reason and blank line
    // are stacked above the earlier copy's content.
    EXPECT_TRUE(fdktest::fileExists(config()));
    EXPECT_EQ(fdktest::readFile(broken()),
              utf16le(u"# Failed to load line: " + std::u16string(64, u'k') + u"\r\n\r\n") + firstCopy);
    EXPECT_EQ(internalErrors(), (std::vector<std::string>{"errorCFHandler_rename:65", "textConfigFile:419",
                                                          "errorCFHandler_rename:65"}));
}

TEST_F(BrokenFile, MissingFileIsReportedAndNothingIsCreated) {
    recordingLoader loader;
    EXPECT_FALSE(loader.load(wide(config()).c_str(), nullptr));
    EXPECT_EQ(messages(), std::vector<std::string>{"File: " + config() + ", error: Failed to open file.."});
    // Missing files produce two rename reports but no copy.
    EXPECT_EQ(internalErrors(),
              (std::vector<std::string>{"errorCFHandler_rename:35", "errorCFHandler_rename:65"}));
    EXPECT_FALSE(fdktest::fileExists(broken()));
}

TEST_F(BrokenFile, LongLineMessageIsCutAndLargeFileKeptWhole) {
    // A line over the limit, in a file far larger than the whole-text reader takes.
    std::string text = "k=" + std::string(5000, 'x') + "\n";
    for (int i = 0; i < 2000; ++i)
        text += "option" + std::to_string(i) + "=value\n";
    fdktest::writeFile(config(), text);
    recordingLoader loader;
    EXPECT_FALSE(loader.load(wide(config()).c_str(), nullptr));
    // Only the reason is cut to a fixed length; the file body, though far larger than the
    // whole-text reader takes, is copied in full.
    std::u16string header = u"# Failed to load line: k=" + std::u16string(1023 - 21 - 2, u'x') + u"\r\n\r\n";
    EXPECT_EQ(fdktest::readFile(broken()), utf16le(header + wide(text)));
}

TEST_F(BrokenFile, MarkFileBrokenNeverReplacesAnOlderCopy) {
    // Marking a file that does not exist logs nothing.
    iErrorLCFHandler::markFileBroken(wide(config()).c_str());
    EXPECT_TRUE(programLog().empty());

    fdktest::writeFile(config(), "new");
    fdktest::writeFile(broken(), "old");
    // An existing .broken copy is kept, and the original is not renamed, yet the warning is still
    // logged.
    iErrorLCFHandler::markFileBroken(wide(config()).c_str());
    EXPECT_EQ(fdktest::readFile(config()), "new");
    EXPECT_EQ(fdktest::readFile(broken()), "old");
    EXPECT_EQ(messages(), std::vector<std::string>{"WARNING! Set broken file " + config() + "."});

    // A non-ASCII file name is set aside like any other.
    fdktest::writeFile(dir.file("Тест.fdk"), "x");
    iErrorLCFHandler::markFileBroken(wide(dir.file("Тест.fdk")).c_str());
    EXPECT_EQ(fdktest::readFile(dir.file("Тест.fdk.broken")), "x");
}

} // namespace
