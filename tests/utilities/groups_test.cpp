// The subnet groups page: the working copy (added, removed and moved rows, the group for all others),
// what a save writes to default.fdk and how it loads back, the folders of removed groups, the refused
// masks and networks, the limit of numbers, a group's configuration opened in the terminals mode, and a
// group file that cannot be written.
#include <filesystem>

#include "groupsPage.h"
#include "loadEverything.h"
#include "terminalRegistry.h"
#include "toolsTest.h"

namespace {

using toolstest::toolsTest;
using toolstest::utf8;

class Groups : public toolsTest {
  protected:
    void SetUp() override {
        toolsTest::SetUp();
        if (IsSkipped()) return;
        writeGroups(u"01 10.1.0.0/16 Office\r\n02 192.168.5.0/24 Lab\r\n05 all Others\r\n");
    }
    void writeGroups(const std::u16string& lines) {
        writeData("everyone/default.fdk", rectest::utf16le(lines));
    }
    // default.fdk as UTF-8 text, its byte-order mark checked.
    std::string groupsFile() {
        std::string bytes = readData("everyone/default.fdk");
        if (bytes.compare(0, 2, "\xFF\xFE") != 0) return "no byte-order mark";
        std::u16string text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
        return utf8(text);
    }
    // The group rows in page order as "groupid:network/mask name".
    std::string rows() {
        std::string out;
        for (HELEMENT row : findAll("table#groups_editor tr[groupid]")) {
            std::string id = attr(row, "groupid");
            out += (out.empty() ? "" : " | ") + id + ":" + text(findElement("input[name=ipedit]", row)) +
                   "/" + text(findElement("input[name=maskedit]", row)) + " " +
                   text(findElement("input[name=nameedit]", row));
        }
        return out;
    }
    HELEMENT row(const char* id) {
        return find(("table#groups_editor tr[groupid='" + std::string(id) + "']").c_str());
    }
    void edit(const char* id, const char* field, const std::string& textValue) {
        ASSERT_TRUE(engine::replaceText(find(("input#" + std::string(field) + id).c_str()), textValue));
    }
    bool groupFolder(int number) {
        char name[32];
        snprintf(name, sizeof name, "FF.FF.FF.FF.FF.%02X", number);
        return std::filesystem::is_directory(folderOf(name));
    }
    std::string table() {
        std::string out;
        for (const terminalGroup& g : groups::table)
            out += (out.empty() ? "" : " ") + std::to_string(g.number) + ":" + std::to_string(g.prefix) +
                   ":" + utf8(g.name.text);
        return out;
    }
};

TEST_F(Groups, PageAndWorkingCopy) {
    startOn("groupslist");
    EXPECT_EQ("1:10.1.0.0/16 Office | 2:192.168.5.0/24 Lab", rows());
    EXPECT_EQ("5", attr(find("div#groupAll"), "groupid"));
    EXPECT_TRUE(checked("button#groupAll_check"));
    EXPECT_EQ("Others", textOf("input#name_editValue5"));
    EXPECT_FALSE(disabled("button#group_config5"));
    EXPECT_FALSE(groupsPending.changed);

    // A new row takes the lowest free number and comes first, marked and current.
    EXPECT_TRUE(click("button#addGroup"));
    EXPECT_EQ("3:0.0.0.0/0 Группа 03 | 1:10.1.0.0/16 Office | 2:192.168.5.0/24 Lab", rows());
    EXPECT_EQ("error_ip", attr(find("input#ip_editValue3"), "class"));
    EXPECT_TRUE(elementState(row("3")) & STATE_CURRENT);
    EXPECT_TRUE(groupsPending.changed);
    // Moving: the first row does not go up, the last not down.
    EXPECT_TRUE(click("button#group_up3"));
    EXPECT_TRUE(click("button#group_down2"));
    EXPECT_EQ("3 1 2", attr(row("3"), "groupid") + " " + attr(findAll("tr[groupid]")[1], "groupid") + " " +
                           attr(findAll("tr[groupid]")[2], "groupid"));
    EXPECT_TRUE(click("button#group_down3"));
    EXPECT_EQ("1:10.1.0.0/16 Office | 3:0.0.0.0/0 Группа 03 | 2:192.168.5.0/24 Lab", rows());
    // Removed before a save, the new row is asked about as "N/A", and its number is not given again.
    EXPECT_TRUE(click("button#group_delete3"));
    EXPECT_TRUE(click("button#addGroup"));
    EXPECT_EQ("4", attr(findAll("tr[groupid]")[0], "groupid"));
    EXPECT_TRUE(click("button#group_delete4"));
    desk.queueAnswer(platform::IDCANCEL);
    EXPECT_TRUE(click("button#saveGroupsList"));
    EXPECT_EQ(
        std::vector<std::string>{
            "Norvex: При сохранении будут удалены следующие конфигурации групп:\nN/A\nN/A\n"
            "Продолжить?"},
        boxTexts());
    EXPECT_EQ(platform::MB_OKCANCEL, desk.boxes()[0].flags);
    // Cancel keeps everything pending; the file is as it was.
    EXPECT_TRUE(groupsPending.changed);
    EXPECT_EQ("01 10.1.0.0/16 Office\r\n02 192.168.5.0/24 Lab\r\n05 all Others\r\n", groupsFile());
    // Restore builds the page from the table again.
    EXPECT_TRUE(click("button#restoreGroupsList"));
    EXPECT_FALSE(groupsPending.changed);
    EXPECT_EQ("1:10.1.0.0/16 Office | 2:192.168.5.0/24 Lab", rows());
    EXPECT_EQ(0, closeAndRun());
}

// A save writes the rows in page order and the group for all others last; the file loads back with
// every group, the folder of a removed group is deleted, and the pseudo-terminals follow.
TEST_F(Groups, SaveLoadsBackAndRemovesOnlyTheRemovedFolder) {
    startOn("groupslist");
    ASSERT_TRUE(groupFolder(1) && groupFolder(2) && groupFolder(5));
    fdktest::writeFile(folderOf("FF:FF:FF:FF:FF:02") + "config.fdk", "lab's configuration");
    EXPECT_TRUE(click("button#addGroup"));
    edit("3", "ip_editValue", "172.20.0.0");
    edit("3", "mask_editValue", "255.255.255.0");
    edit("3", "name_editValue", "Hall");
    edit("1", "mask_editValue", "255.0.255.0");
    EXPECT_TRUE(click("button#group_delete2"));
    EXPECT_TRUE(click("button#group_down3"));
    desk.queueAnswer(platform::IDOK);
    EXPECT_TRUE(click("button#saveGroupsList"));
    EXPECT_EQ(
        std::vector<std::string>{"Norvex: При сохранении будут удалены следующие конфигурации групп:\nLab\n"
                                 "Продолжить?"},
        boxTexts());
    EXPECT_EQ("01 10.1.0.0/8 Office\r\n03 172.20.0.0/24 Hall\r\n05 all Others\r\n", groupsFile());
    EXPECT_FALSE(groupFolder(2));
    EXPECT_TRUE(groupFolder(1) && groupFolder(3) && groupFolder(5));
    MAC mac;
    ASSERT_TRUE(groupMac(3, mac));
    EXPECT_NE(nullptr, findTerminalByMac(mac));
    ASSERT_TRUE(groupMac(2, mac));
    EXPECT_EQ(nullptr, findTerminalByMac(mac));
    EXPECT_FALSE(groupsPending.changed);
    // The next start reads the same table, the group for all others included (with the prefix "all"
    // loads with).
    EXPECT_EQ("1:8:Office 3:24:Hall 5:0:Others", table());
    ASSERT_TRUE(groups::load());
    EXPECT_EQ("1:8:Office 3:24:Hall 5:32:Others", table());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(Groups, RefusedMasksAndNetworks) {
    startOn("groupslist");
    const struct {
        const char* id;
        const char* field;
        const char* value;
        const char* box;
    } cases[] = {
        {"1", "mask_editValue", "33",
         "Ошибка: Ошибочно задана маска группы 33.Маска должна быть задана либо числом от 1 до 32, либо IP "
         "вида "
         "255.255.255.0"},
        {"1", "mask_editValue", "0",
         "Ошибка: Ошибочно задана маска группы 0.Маска должна быть задана либо числом от 1 до 32, либо IP "
         "вида "
         "255.255.255.0"},
        {"2", "ip_editValue", "192.168.5", "Ошибка: Ошибочно задан IP группы 192.168.5"},
    };
    std::string before = groupsFile();
    for (const auto& c : cases) {
        EXPECT_TRUE(click("button#restoreGroupsList"));
        edit(c.id, c.field, c.value);
        desk.queueAnswer(platform::IDOK);
        EXPECT_TRUE(click("button#saveGroupsList"));
        EXPECT_EQ(c.box, boxTexts().back());
        EXPECT_EQ(before, groupsFile());
        EXPECT_TRUE(groupsPending.changed);
    }
    // A new row without a network.
    EXPECT_TRUE(click("button#restoreGroupsList"));
    EXPECT_TRUE(click("button#addGroup"));
    edit("3", "mask_editValue", "24");
    desk.queueAnswer(platform::IDOK);
    EXPECT_TRUE(click("button#saveGroupsList"));
    EXPECT_EQ("Ошибка: Ошибочно задан IP группы 0.0.0.0", boxTexts().back());
    EXPECT_EQ(before, groupsFile());
    EXPECT_EQ(0, closeAndRun());
}

// The group for all others made on the page gets the lowest free number and keeps it at the next save;
// switched off, it is removed with its folder after the question.
TEST_F(Groups, TheGroupForAllOthers) {
    writeGroups(u"01 10.1.0.0/16 Office\r\n");
    startOn("groupslist");
    EXPECT_EQ("all", attr(find("div#groupAll"), "groupid"));
    EXPECT_FALSE(checked("button#groupAll_check"));
    EXPECT_TRUE(disabled("input#name_editValueall"));
    EXPECT_TRUE(disabled("button#group_configall"));
    ASSERT_TRUE(engine::toggle(find("button#groupAll_check")));
    EXPECT_FALSE(disabled("input#name_editValueall"));
    EXPECT_FALSE(disabled("button#group_configall"));
    edit("all", "name_editValue", "Everyone else");
    EXPECT_TRUE(click("button#saveGroupsList"));
    EXPECT_EQ("01 10.1.0.0/16 Office\r\n02 all Everyone else\r\n", groupsFile());
    EXPECT_TRUE(groupFolder(2));
    // Another save from the same page: the group keeps its number (and its configuration's folder).
    edit("1", "name_editValue", "Office 1");
    EXPECT_TRUE(click("button#saveGroupsList"));
    EXPECT_EQ("01 10.1.0.0/16 Office 1\r\n02 all Everyone else\r\n", groupsFile());
    // Also when a lower number has come free meanwhile.
    EXPECT_TRUE(click("button#group_delete1"));
    EXPECT_TRUE(click("button#addGroup"));
    edit("3", "ip_editValue", "10.3.0.0");
    edit("3", "mask_editValue", "16");
    desk.queueAnswer(platform::IDOK);
    EXPECT_TRUE(click("button#saveGroupsList"));
    EXPECT_EQ("03 10.3.0.0/16 Группа 03\r\n02 all Everyone else\r\n", groupsFile());
    EXPECT_TRUE(groupFolder(2));
    EXPECT_FALSE(groupFolder(1));
    // Switched off: asked about by its name, then gone with its folder.
    ASSERT_TRUE(engine::toggle(find("button#groupAll_check")));
    EXPECT_TRUE(disabled("input#name_editValueall"));
    EXPECT_FALSE(disabled("button#group_configall"));
    desk.queueAnswer(platform::IDOK);
    EXPECT_TRUE(click("button#saveGroupsList"));
    EXPECT_EQ(
        "Norvex: При сохранении будут удалены следующие конфигурации групп:\nEveryone else\nПродолжить?",
        boxTexts().back());
    EXPECT_EQ("03 10.3.0.0/16 Группа 03\r\n", groupsFile());
    EXPECT_FALSE(groupFolder(2));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(Groups, NoMoreNumbers) {
    std::u16string lines;
    for (int n = 1; n <= int(groupNumberLimit); ++n) {
        char line[64];
        snprintf(line, sizeof line, "%02x 10.%d.0.0/16 g\r\n", n, n);
        for (const char* c = line; *c; ++c)
            lines += char16_t(*c);
    }
    writeGroups(lines);
    startOn("groupslist");
    desk.queueAnswer(platform::IDOK);
    EXPECT_TRUE(click("button#addGroup"));
    EXPECT_EQ(
        std::vector<std::string>{
            "Ошибка: Вы создали максимально допустимое количество групп. Более 255 групп "
            "создать невозможно."},
        boxTexts());
    EXPECT_FALSE(groupsPending.changed);
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(Groups, ConfigurationOpensInTheTerminalsMode) {
    addTerminal("00:1A:2B:3C:4D:01");
    startOn("groupslist");
    EXPECT_TRUE(click("button#addGroup"));
    // A new row has no group yet: asked to save first, No, then not found.
    desk.queueAnswers({platform::IDNO, platform::IDOK});
    EXPECT_TRUE(click("button#group_config3"));
    EXPECT_EQ((std::vector<std::string>{"Norvex: Сохранить изменения в списке групп?",
                                        "Norvex: Группа не найдена."}),
              boxTexts());
    EXPECT_EQ(platform::MB_YESNOCANCEL, desk.boxes()[0].flags);
    EXPECT_EQ(uiModeTools, mainState.uiMode);
    // Cancel stays; a saved group opens as the current terminal of the terminals mode.
    desk.queueAnswer(platform::IDCANCEL);
    EXPECT_TRUE(click("button#group_config2"));
    EXPECT_EQ(uiModeTools, mainState.uiMode);
    desk.queueAnswer(platform::IDNO);
    EXPECT_TRUE(click("button#group_config2"));
    drain();
    EXPECT_EQ(uiModeTerminals, mainState.uiMode);
    EXPECT_EQ("FF:FF:FF:FF:FF:02", currentMac());
    EXPECT_EQ("FF:FF:FF:FF:FF:02", attr(find("div#main_tabs"), "tlgID"));
    EXPECT_EQ("01 10.1.0.0/16 Office\r\n02 192.168.5.0/24 Lab\r\n05 all Others\r\n", groupsFile());
    EXPECT_EQ(0, closeAndRun());
}

// A group file that cannot be written: the user is told, the removed group's folder stays (the file
// still lists it) and the page keeps its changes for another try.
TEST_F(Groups, AFileThatCannotBeWritten) {
    startOn("groupslist");
    std::filesystem::remove(data("everyone/default.fdk"));
    std::filesystem::create_directories(data("everyone/default.fdk/in the way"));
    EXPECT_TRUE(click("button#group_delete2"));
    desk.queueAnswers({platform::IDOK, platform::IDOK});
    EXPECT_TRUE(click("button#saveGroupsList"));
    ASSERT_EQ(2u, boxTexts().size());
    EXPECT_EQ("Ошибка: Невозможно сохранить файл default.fdk. Убедитесь, что у вас достаточно прав для "
              "доступа к файлу.",
              boxTexts()[1]);
    EXPECT_TRUE(groupFolder(2));
    EXPECT_TRUE(groupsPending.changed);
    EXPECT_TRUE(std::filesystem::is_directory(data("everyone/default.fdk")));
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
