// The hidden terminals page: only real hidden terminals listed, a save that brings back exactly the
// cleared ones (their "hidden" files deleted), the restore, and a file that cannot be deleted.
#include <filesystem>

#include "toolsTest.h"

namespace {

using toolstest::toolsTest;

// Tests the hidden-terminals page, which lists only added terminals that carry a "hidden" file,
// each checked. SetUp hides two of three added terminals and also writes "hidden" files for two
// MACs never added as terminals; the page must leave those out, and a save must leave their files
// on disk. The tests read the page's check boxes through rows() and box(), toggle them, and click
// save or restore, then check both the list and the files.
constexpr const char* kFirst = "00:1A:2B:3C:4D:01";
constexpr const char* kSecond = "00:1A:2B:3C:4D:02";
constexpr const char* kShown = "00:1A:2B:3C:4D:03";

class HiddenTerminals : public toolsTest {
  protected:
    void SetUp() override {
        toolsTest::SetUp();
        if (IsSkipped()) return;
        addTerminal(kFirst, {{"hidden", "1"}});
        addTerminal(kSecond, {{"hidden", "1"}});
        addTerminal(kShown);
        writeData("everyone/default.fdk", rectest::utf16le(u"01 10.1.0.0/16 Office\r\n"));
        writeTerminalFile("FF:FF:FF:FF:FF:01", "hidden", "1");
        writeTerminalFile("BB:BB:BB:BB:BB:BB", "hidden", "1");
    }
    std::string rows() {
        std::string out;
        for (HELEMENT box : findAll("table#hidden_list button[type='checkbox']"))
            out += attr(box, "tlgID").substr(15) + ((elementState(box) & STATE_CHECKED) ? "+ " : "- ");
        return out;
    }
    HELEMENT box(const char* mac) { return find(("button[tlgID='" + std::string(mac) + "']").c_str()); }
};

TEST_F(HiddenTerminals, SaveBringsBackTheClearedOnes) {
    startOn("hiddenterminal");
    EXPECT_EQ("01+ 02+ ", rows());
    EXPECT_EQ(kFirst, text(box(kFirst)));
    // Saving without a change does nothing; restore checks a cleared box again.
    EXPECT_TRUE(click("button#saveHiddenList"));
    // Unchecking a box and then restoring checks it again without touching its file.
    ASSERT_TRUE(engine::toggle(box(kSecond)));
    EXPECT_TRUE(click("button#restoreHiddenList"));
    EXPECT_EQ("01+ 02+ ", rows());
    EXPECT_TRUE(fdktest::fileExists(folderOf(kSecond) + "hidden"));

    ASSERT_TRUE(engine::toggle(box(kFirst)));
    ASSERT_TRUE(engine::toggle(box(kSecond)));
    EXPECT_TRUE(click("button#saveHiddenList"));
    // Once saved, the cleared terminals drop off the list, so it is empty.
    EXPECT_EQ("", rows());
    EXPECT_FALSE(fdktest::fileExists(folderOf(kFirst) + "hidden"));
    EXPECT_FALSE(fdktest::fileExists(folderOf(kSecond) + "hidden"));
    // Hidden files of MACs with no added terminal survive the save.
    EXPECT_TRUE(fdktest::fileExists(folderOf("FF:FF:FF:FF:FF:01") + "hidden"));
    EXPECT_TRUE(fdktest::fileExists(folderOf("BB:BB:BB:BB:BB:BB") + "hidden"));
    // Both are in the terminals list again.
    EXPECT_TRUE(click("button#terminals"));
    EXPECT_NE(nullptr, entry(kFirst));
    EXPECT_NE(nullptr, entry(kSecond));
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(HiddenTerminals, AFileThatCannotBeDeleted) {
    // Replacing the file with a non-empty folder makes its deletion fail, while kFirst's deletion
    // still succeeds.
    std::filesystem::remove(folderOf(kSecond) + "hidden");
    std::filesystem::create_directories(folderOf(kSecond) + "hidden/x");
    startOn("hiddenterminal");
    ASSERT_EQ("01+ 02+ ", rows());
    ASSERT_TRUE(engine::toggle(box(kFirst)));
    ASSERT_TRUE(engine::toggle(box(kSecond)));
    // Answers the error box that the failed save raises.
    desk.queueAnswer(platform::IDOK);
    EXPECT_TRUE(click("button#saveHiddenList"));
    EXPECT_EQ(
        std::vector<std::string>{"Ошибка: Невозможно сохранить файл hidden. Убедитесь, что у вас достаточно "
                                 "прав для доступа к файлу."},
        boxTexts());
    EXPECT_EQ("02+ ", rows()) << "still hidden on disk, still listed";
    EXPECT_FALSE(fdktest::fileExists(folderOf(kFirst) + "hidden"));
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
