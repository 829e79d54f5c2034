// The templates of a terminal's page: the terminal's list and the bar of template files with their
// marks, attaching and detaching templates by menu and by drag and drop, deleting a template file
// everywhere, the version select and the tabs a configuration's state shows.
#include <gtest/gtest.h>

#include "pageTest.h"

namespace {

using pagetest::configText;

const char kMac[] = "00:1A:2B:3C:4D:01";
const char kOther[] = "00:1A:2B:3C:4D:02";
const char kPlain[] = "00:1A:2B:3C:4D:03";

class TemplatesPanel : public pagetest::pageTest {
  protected:
    void SetUp() override {
        pageTest::SetUp();
        writeTemplate("office", {u"banner=office"});
        writeTemplate("lab", {u"refresh=500"});   // no 6.2.80 takes it
        writeTemplate("a&b", {u"banner=\"><b>"}); // a name and a value that are not markup
        addConfigured(kMac, configText({u"template office", u"template lab", u"connection "}));
        addConfigured(kOther, configText({u"banner=x", u"template OFFICE", u"connection "}));
        addConfigured(kPlain, configText({u"template office", u"connection "}));
    }
    // "label" of each item of a list.
    std::vector<std::string> labels(const char* list) {
        std::vector<std::string> out;
        std::string css = std::string(list) + " > li label";
        for (HELEMENT he : findAll(css.c_str()))
            out.push_back(text(he));
        return out;
    }
    HELEMENT item(const char* list, const char* file) {
        std::string css = std::string(list) + " > li[file='" + file + "']";
        return find(css.c_str());
    }
};

TEST_F(TemplatesPanel, ListsAndMarks) {
    start();
    EXPECT_EQ((std::vector<std::string>{"office", "lab"}), labels("ul#templates_list"));
    EXPECT_EQ("template", attr(item("ul#templates_list", "office"), "class"));
    EXPECT_EQ("template error_ver", attr(item("ul#templates_list", "lab"), "class"));
    // The general policy first, then the template files by name.
    EXPECT_EQ((std::vector<std::string>{"all", "a&b", "lab", "office"}), labels("ul#templates"));
    EXPECT_EQ("all_template all_fdk", attr(item("ul#templates", "all"), "class"));
    EXPECT_EQ("template error_curr", attr(item("ul#templates", "lab"), "class"));
    EXPECT_EQ("banner=\"><b>", text(findElement("p", item("ul#templates", "a&b"))));
    EXPECT_EQ(nullptr, find("ul#templates b"));
    // Every "add a template" submenu offers the files, not the policy.
    std::vector<HELEMENT> menus = findAll("menu#add_template2terminal");
    ASSERT_EQ(2u, menus.size());
    for (HELEMENT m : menus) {
        EXPECT_EQ("a&blaboffice", text(m));
        EXPECT_EQ("a&b", attr(findElement("li#menuTmplt", m), "file"));
    }
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TemplatesPanel, AttachAndDetachAreSavedAsShown) {
    start();
    // By the list's menu: the same template twice is listed twice.
    ASSERT_TRUE(engine::rightClick(find("ul#templates_list")));
    ASSERT_TRUE(click("menu#templates_target_context li#menuTmplt[file='office']"));
    EXPECT_EQ((std::vector<std::string>{"office", "lab", "office"}), labels("ul#templates_list"));
    EXPECT_EQ(1, mainState.configModified);
    // By drag and drop from the bar, and out again onto the trash.
    ASSERT_TRUE(drag(item("ul#templates", "a&b"), find("ul#templates_list")));
    EXPECT_EQ((std::vector<std::string>{"office", "lab", "office", "a&b"}), labels("ul#templates_list"));
    ASSERT_TRUE(drag(item("ul#templates_list", "lab"), find("div#trash")));
    EXPECT_EQ((std::vector<std::string>{"office", "office", "a&b"}), labels("ul#templates_list"));
    EXPECT_EQ((std::vector<std::string>{"all", "a&b", "lab", "office"}), labels("ul#templates"));
    // By the item's menu.
    ASSERT_TRUE(
        menu(findAll("ul#templates_list > li")[1], "template_target_context", "templates_target_delete"));
    EXPECT_EQ((std::vector<std::string>{"office", "a&b"}), labels("ul#templates_list"));
    ASSERT_TRUE(click("button#save_config"));
    EXPECT_EQ(configText({u"template office", u"template a&b", u"connection "}), configOf(kMac));
    GUIConfigFile loaded = loadBack(kMac);
    ASSERT_EQ(2u, loaded.templates.size());
    EXPECT_STREQ("a&b", loaded.templates[1]->name);
    EXPECT_EQ(0, mainState.configModified);
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TemplatesPanel, DeletingATemplateFileTakesItOutEverywhere) {
    start();
    // The general policy is no file of the list: dropped on the trash, nothing is asked or deleted.
    ASSERT_TRUE(drag(item("ul#templates", "all"), find("div#trash")));
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    // No keeps everything.
    desk.queueAnswer(platform::IDNO);
    ASSERT_TRUE(menu(item("ul#templates", "office"), "templates_source_context", "templates_source_remove"));
    EXPECT_EQ(std::vector<std::string>{"Внимание: Вы действительно хотите удалить шаблон?"}, boxTexts());
    EXPECT_TRUE(std::filesystem::exists(data("templates/office.fdk")));
    // Yes: the file goes, and every terminal that named it, in any letter case, is written without it.
    desk.queueAnswer(platform::IDYES);
    ASSERT_TRUE(menu(item("ul#templates", "office"), "templates_source_context", "templates_source_remove"));
    EXPECT_FALSE(std::filesystem::exists(data("templates/office.fdk")));
    EXPECT_EQ((std::vector<std::string>{"all", "a&b", "lab"}), labels("ul#templates"));
    EXPECT_EQ(std::vector<std::string>{"lab"}, labels("ul#templates_list"));
    EXPECT_EQ(configText({u"template lab", u"connection "}), configOf(kMac));
    EXPECT_EQ(configText({u"banner=x", u"connection "}), configOf(kOther));
    EXPECT_EQ(configText({u"connection "}), configOf(kPlain));
    // The current terminal's baseline lost it too: Restore does not bring the deleted template back.
    EXPECT_EQ(1, mainState.configModified);
    ASSERT_TRUE(click("button#restore_config"));
    EXPECT_EQ(configText({u"template lab", u"connection "}), configOf(kMac));
    ASSERT_TRUE(select(kOther));
    EXPECT_EQ(0u, loadBack(kOther).templates.size());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TemplatesPanel, UnsavedChangesOfTheCurrentTerminalAreOnlyMarked) {
    start();
    ASSERT_TRUE(
        menu(findAll("ul#templates_list > li")[1], "template_target_context", "templates_target_delete"));
    desk.queueAnswer(platform::IDYES);
    ASSERT_TRUE(menu(item("ul#templates", "office"), "templates_source_context", "templates_source_remove"));
    EXPECT_EQ(configText({u"template office", u"template lab", u"connection "}), configOf(kMac));
    EXPECT_EQ(configText({u"banner=x", u"connection "}), configOf(kOther));
    EXPECT_EQ(std::vector<std::string>{}, labels("ul#templates_list"));
    ASSERT_TRUE(click("button#save_config"));
    EXPECT_EQ(configText({u"connection "}), configOf(kMac));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(TemplatesPanel, VersionSelectAndTabs) {
    addTerminal("00:1A:2B:3C:4D:04", {{"version", "6.2.80"}}); // no file
    addTerminal("00:1A:2B:3C:4D:05", {{"version", "6.2.80"}, {"config.fdk.broken", "x"}});
    start();
    EXPECT_TRUE(elementState(find("select#options_version option[value='6.2.80']")) & STATE_CURRENT);
    // No file: only the no-configuration tab of the configuration's tabs.
    ASSERT_TRUE(select("00:1A:2B:3C:4D:04"));
    EXPECT_EQ(7, mainState.settingsTab);
    EXPECT_EQ("block", display(find("div[panel=panel-noConfig]")));
    EXPECT_EQ("none", display(find("div[panel=panel-templates]")));
    EXPECT_EQ("00:1A:2B:3C:4D:04", text(find("code#mac1")));
    // A broken file: the text tab alone.
    ASSERT_TRUE(select("00:1A:2B:3C:4D:05"));
    EXPECT_EQ(4, mainState.settingsTab);
    EXPECT_EQ("none", display(find("div[panel=panel-noConfig]")));
    EXPECT_EQ("x", value("plaintext#textConfig"));
    // Back to a configured terminal: its parameters.
    ASSERT_TRUE(select(kMac));
    EXPECT_EQ(0, mainState.settingsTab);
    // "Без версии": the version file goes and only the text tab is left.
    ASSERT_TRUE(engine::chooseOption(find("select#options_version option[value=noversion]")));
    drain();
    EXPECT_FALSE(std::filesystem::exists(folderOf(kMac) + "version"));
    EXPECT_EQ(4, mainState.settingsTab);
    EXPECT_EQ("none", display(find("div[panel=panel-templates]")));
    ASSERT_TRUE(engine::chooseOption(find("select#options_version option[value='6.2.80']")));
    drain();
    EXPECT_EQ("6.2.80", fdktest::readFile(folderOf(kMac) + "version"));
    EXPECT_EQ("block", display(find("div[panel=panel-templates]")));
    EXPECT_EQ(0, mainState.settingsTab);
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
