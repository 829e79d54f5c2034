// The DHCP ignore list page: its mode and lists from the two files, moving terminals between the lists,
// what a save writes (MACs of no known terminal kept), the restore, and a save that fails.
#include <filesystem>

#include "toolsTest.h"

namespace {

using toolstest::toolsTest;

class IgnoreList : public toolsTest {
  protected:
    void SetUp() override {
        toolsTest::SetUp();
        if (IsSkipped()) return;
        for (const char* mac : {"00:1A:2B:3C:4D:03", "00:1A:2B:3C:4D:01", "00:1A:2B:3C:4D:02"})
            addTerminal(mac);
        writeData("dhcp/ignore_flag", "1");
        writeData("dhcp/ignore_macs", "00:1a:2b:3c:4d:02\n00.AA.00.00.00.09\n");
    }
    std::string listOf(const char* widget) {
        std::string out;
        for (HELEMENT o : findAll((std::string("widget#") + widget + " > option").c_str()))
            out += text(o).substr(15) + ((elementState(o) & STATE_CURRENT) ? "*" : "") + " ";
        return out;
    }
    void pick(const char* widget, const char* mac) {
        HELEMENT option = find((std::string("widget#") + widget + " > option[mac='" + mac + "']").c_str());
        ASSERT_NE(nullptr, option) << mac;
        ASSERT_TRUE(engine::chooseOption(option));
    }
};

TEST_F(IgnoreList, ModeAndListsFromTheFiles) {
    startOn("ignorelist");
    EXPECT_TRUE(checked("button#ignoreExceptFlag"));
    EXPECT_FALSE(checked("button#ignoreListFlag"));
    EXPECT_EQ("NVDHCP отвечает терминалам:", textOf("div#listText"));
    // Sorted by MAC; the pseudo-terminals of boot media and groups in neither list.
    EXPECT_EQ("01 03 ", listOf("notIgnoredList"));
    EXPECT_EQ("02 ", listOf("ignoredList"));
    ASSERT_TRUE(engine::toggle(find("button#ignoreListFlag")));
    EXPECT_EQ("Список игнорируемых терминалов:", textOf("div#listText"));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(IgnoreList, MoveSaveAndRestore) {
    startOn("ignorelist");
    desk.queueAnswer(platform::IDOK);
    EXPECT_TRUE(click("button#addFromList"));
    EXPECT_EQ(std::vector<std::string>{"Внимание: Не выбран MAC в списке"}, boxTexts());
    pick("notIgnoredList", "00:1A:2B:3C:4D:03");
    EXPECT_TRUE(click("button#addFromList"));
    EXPECT_EQ("01 ", listOf("notIgnoredList"));
    EXPECT_EQ("02 03* ", listOf("ignoredList"));
    pick("ignoredList", "00:1A:2B:3C:4D:02");
    EXPECT_TRUE(click("button#removeFromList"));
    EXPECT_EQ("01 02* ", listOf("notIgnoredList"));
    EXPECT_EQ("03 ", listOf("ignoredList"));
    // Nothing is written before the save; the MAC of no known terminal stays in the list.
    EXPECT_EQ("00:1a:2b:3c:4d:02\n00.AA.00.00.00.09\n", readData("dhcp/ignore_macs"));
    ASSERT_TRUE(engine::toggle(find("button#ignoreListFlag")));
    EXPECT_TRUE(click("button#saveIgnoreList"));
    EXPECT_EQ("00:AA:00:00:00:09\n00:1A:2B:3C:4D:03\n", readData("dhcp/ignore_macs"));
    EXPECT_EQ("0", readData("dhcp/ignore_flag"));

    // Restore reads both files again, the radios included.
    pick("ignoredList", "00:1A:2B:3C:4D:03");
    EXPECT_TRUE(click("button#removeFromList"));
    ASSERT_TRUE(engine::toggle(find("button#ignoreExceptFlag")));
    EXPECT_TRUE(click("button#restoreIgnoreList"));
    EXPECT_EQ("03 ", listOf("ignoredList"));
    EXPECT_TRUE(checked("button#ignoreListFlag"));
    EXPECT_FALSE(checked("button#ignoreExceptFlag"));
    EXPECT_EQ("Список игнорируемых терминалов:", textOf("div#listText"));
    // Leaving the page drops what was not saved.
    pick("ignoredList", "00:1A:2B:3C:4D:03");
    EXPECT_TRUE(click("button#removeFromList"));
    open("hiddenterminal");
    open("ignorelist");
    EXPECT_EQ("03 ", listOf("ignoredList"));
    EXPECT_EQ(1u, boxTexts().size());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(IgnoreList, ASaveThatFails) {
    startOn("ignorelist");
    std::filesystem::remove(data("dhcp/ignore_flag"));
    std::filesystem::create_directory(data("dhcp/ignore_flag"));
    desk.queueAnswer(platform::IDOK);
    EXPECT_TRUE(click("button#saveIgnoreList"));
    EXPECT_EQ(std::vector<std::string>{"Ошибка: Невозможно сохранить файл ignore_macs. Убедитесь, что у вас "
                                       "достаточно прав для доступа к файлу."},
              boxTexts());
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
