#include <gtest/gtest.h>

#include "allocator.h"
#include "configSaver.h"
#include "configTestSupport.h"
#include "testsupport.h"

using namespace cfgtest;

namespace {

class ConfigSave : public loggedConfigTest {
  protected:
    void TearDown() override {
        fdkheap::failAllocations(0, 0);
        loggedConfigTest::TearDown();
    }
    std::string target() const { return dir.file("config.fdk"); }
    std::u16string path() const { return wide(target()); }

    // Saves the pairs as option lines (or keyword lines) after the mark; the result of the whole save.
    bool save(const std::vector<pair>& pairs, bool keywordLines = false) {
        auto file = CS::openForSave(path().c_str());
        if (!file) return false;
        bool ok = file->write("\xff\xfe", 2);
        for (const pair& p : pairs) {
            strokaW value;
            value.assign(p.second.data(), uint32_t(p.second.size()));
            ok = (keywordLines ? CS::writeKeywordLine(p.first.c_str(), value, *file, path().c_str())
                               : CS::writeOptionLine(p.first.c_str(), value, *file, path().c_str())) &&
                 ok;
        }
        return CS::closeSave(*file, path().c_str()) && ok;
    }
};

TEST_F(ConfigSave, WrittenFileReadsBackTheSameKeysAndValues) {
    std::u16string emoji = u"\U0001F600";
    const std::vector<pair> pairs = {
        {"screen_width", u"1920"}, {"user", u"Оператор"},     {"path", u"C:\\dir\\"},
        {"next_option", u"after"}, {"title", u"a = b  c\\d"}, {"empty", u""},
        {"", u"orphan"},           {"smile", emoji},          {"trailing", u"x\\"},
    };
    ASSERT_TRUE(save(pairs));
    std::u16string expected =
        u"screen_width=1920\r\nuser=Оператор\r\npath=C:\\dir\\#\r\nnext_option=after\r\n"
        u"title=a = b  c\\d\r\nempty=\r\n=orphan\r\nsmile=" +
        emoji + u"\r\ntrailing=x\\#\r\n";
    EXPECT_EQ(fdktest::readFile(target()), "\xff\xfe" + utf16le(expected));

    recordingLoader loader;
    EXPECT_TRUE(loader.load(path().c_str(), nullptr));
    EXPECT_EQ(loader.lines, pairs);
    EXPECT_TRUE(programLog().empty());
}

TEST_F(ConfigSave, EmptySaveIsTheMarkAlone) {
    ASSERT_TRUE(save({}));
    EXPECT_EQ(fdktest::readFile(target()), "\xff\xfe");
    recordingLoader loader;
    EXPECT_TRUE(loader.load(path().c_str(), nullptr));
    EXPECT_TRUE(loader.lines.empty());
}

TEST_F(ConfigSave, KeywordLinesAreWrittenAsGiven) {
    auto file = CS::openForSave(path().c_str());
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("\xff\xfe", 2));
    ASSERT_TRUE(CS::writeConfigLine(strokaW(u"template Офис\r\n"), *file, path().c_str()));
    ASSERT_TRUE(CS::writeConfigLine(strokaW(u"connection \r\n"), *file, path().c_str()));
    ASSERT_TRUE(CS::closeSave(*file, path().c_str()));
    EXPECT_EQ(fdktest::readFile(target()), "\xff\xfe" + utf16le(u"template Офис\r\nconnection \r\n"));
    recordingLoader loader;
    EXPECT_TRUE(loader.load(path().c_str(), nullptr));
    EXPECT_EQ(loader.lines, (std::vector<pair>{{"template", u"Офис"}, {"connection", u""}}));
}

TEST_F(ConfigSave, PairsThatWouldNotReadBackAreRefusedAndTheOldFileStays) {
    struct {
        std::string key;
        std::u16string value;
    } cases[] = {
        {"k", u"a\r\nconnection x"},
        {"k", u"a\nb"},
        {"k", u"#000000"},
        {"k", u"=x"},
        {"k", u" \t=x"},
        {"a b", u"v"},
        {"a=b", u"v"},
        {"a#", u"v"},
        {"\xd0\xa4", u"v"},
        {std::string(64, 'k'), u"v"},
    };
    fdktest::writeFile(target(), "old");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_FALSE(save({{"before", u"1"}, {c.key, c.value}}));
        EXPECT_EQ(fdktest::readFile(target()), "old");
    }
    // The log names the file and the line (which ends in its own CR LF before the message's).
    auto lines = messages();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"File: " + target() + ", error: Failed to save line: k=a",
                                        "connection x", ""}));
    EXPECT_EQ(internalErrors(), std::vector<std::string>(std::size(cases), "errorCFHandler_rename:90"));
}

// The reader trims blanks, drops comments and joins lines; every value a save writes reads back unit
// for unit, and every other value is refused at the unit the editors' check names.
TEST_F(ConfigSave, EveryValueReadsBackAsSavedOrIsRefused) {
    const std::u16string units[] = {
        u"a", u" ", u"\t", u"=", u"#", u"\\", u"\r", u"\n", std::u16string(1, u'\0'), u"\uFEFF"};
    std::vector<std::u16string> values = {u"", u"x\\ ", u"\\ x", u"a = b", u"a\\\tb"};
    for (const std::u16string& u : units)
        for (const std::u16string& v : units)
            for (const std::u16string& value : {u + v, u"a" + u + v, u + v + u"a"})
                values.push_back(value);
    // "k=" and the value make a line of at most 4095 units.
    values.push_back(std::u16string(4093, u'v'));
    values.push_back(std::u16string(4094, u'v'));
    for (bool keywordLines : {false, true}) {
        const char* key = keywordLines ? "connection" : "k";
        for (const std::u16string& value : values) {
            SCOPED_TRACE(toNativePath(value).substr(0, 20) + (keywordLines ? " (keyword line)" : ""));
            fdktest::writeFile(target(), "old");
            unstorableUnit bad = findUnstorableUnit(key, value.data(), uint32_t(value.size()));
            bool saved = save({{key, value}}, keywordLines);
            EXPECT_EQ(saved, bad.position < 0);
            if (!saved) {
                EXPECT_EQ(fdktest::readFile(target()), "old");
                continue;
            }
            recordingLoader loader;
            EXPECT_TRUE(loader.load(path().c_str(), nullptr));
            EXPECT_EQ(loader.lines, (std::vector<pair>{{key, value}}));
        }
    }

    struct {
        std::u16string value;
        int32_t position;
        char16_t unit;
    } cases[] = {
        {u"x", -1, 0},
        {u"C:\\dir\\", -1, 0},
        {u" x", 0, u' '},
        {u"=x", 0, u'='},
        {u"x=", -1, 0},
        {u"x ", 1, u' '},
        {u"x\t \t", 1, u'\t'},
        {u"x\\ ", 2, u' '},
        {u"a b#c", 3, u'#'},
        {u"a\r\nb", 1, u'\r'},
        {u"a\nb", 1, u'\n'},
        {std::u16string(u"a\0b", 3), 1, 0},
        {std::u16string(4093, u'v'), -1, 0},
        {std::u16string(4094, u'w'), 4093, u'w'},
    };
    for (const auto& c : cases) {
        unstorableUnit bad = findUnstorableUnit("k", c.value.data(), uint32_t(c.value.size()));
        EXPECT_EQ(bad.position, c.position) << toNativePath(c.value).substr(0, 20);
        EXPECT_EQ(bad.unit, c.unit) << toNativePath(c.value).substr(0, 20);
    }
    // The key counts toward the line.
    std::u16string full(4094 - 63, u'v');
    EXPECT_EQ(findUnstorableUnit(std::string(63, 'k').c_str(), full.data(), uint32_t(full.size())).position,
              -1);
    full += u'w';
    EXPECT_EQ(findUnstorableUnit(std::string(63, 'k').c_str(), full.data(), uint32_t(full.size())).position,
              4094 - 63);
}

TEST_F(ConfigSave, FailedWritesReportTheirLineAndKeepTheOldFile) {
    fdktest::writeFile(target(), "old");
    {
        auto file = CS::openForSave(path().c_str());
        ASSERT_TRUE(file);
        strokaW line(u"template Офис\r\n");
        fdkheap::failAllocations(0, 1);
        EXPECT_FALSE(CS::writeConfigLine(line, *file, path().c_str()));
        EXPECT_FALSE(CS::closeSave(*file, path().c_str()));
    }
    {
        auto file = CS::openForSave(path().c_str());
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write("\xff\xfe", 2));
        strokaW value(std::u16string(4000, u'v').c_str());
        fdkheap::failAllocations(0, 1);
        EXPECT_FALSE(CS::writeOptionLine("k", value, *file, path().c_str()));
        EXPECT_FALSE(CS::closeSave(*file, path().c_str()));
    }
    EXPECT_EQ(fdktest::readFile(target()), "old");
    EXPECT_EQ(internalErrors(), (std::vector<std::string>{"configSaver:42", "errorCFHandler_rename:90",
                                                          "configSaver:23", "errorCFHandler_rename:90"}));
    auto lines = messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "File: " + target() + ", error: Failed to save line: template Офис");
}

TEST_F(ConfigSave, FolderThatCannotTakeTheFile) {
    std::u16string inMissingFolder = wide(dir.file("gone/config.fdk"));
    EXPECT_FALSE(CS::openForSave(inMissingFolder.c_str()));
    ASSERT_EQ(mkdir(target().c_str(), 0755), 0);
    EXPECT_FALSE(CS::openForSave(path().c_str()));
    EXPECT_EQ(messages(), (std::vector<std::string>{"File: " + dir.file("gone/config.fdk") +
                                                        ", error: Failed to open file..",
                                                    "File: " + target() + ", error: Failed to open file.."}));
}

TEST_F(ConfigSave, LongSaveErrorMessageIsCut) {
    // 400 Cyrillic letters are 800 bytes; with the prefix the message passes 1014 bytes.
    std::u16string value(400, u'Ж');
    std::u16string message = u"Failed to save line: k=" + value + value;
    iErrorSCFHandler::onSaveError(path().c_str(), message.c_str());
    std::string utf8 = toNativePath(message);
    // Units are added until more than 1014 bytes are used.
    size_t used = 23;
    while (used <= 1014)
        used += 2;
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"File: " + target() + ", error: " + utf8.substr(0, used) + "...."}));
}

} // namespace
