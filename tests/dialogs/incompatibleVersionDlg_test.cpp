// The check of a configuration against another version and its report window: nothing shown when it
// fits; the report lists the offenders; the user deletes them, chooses another version, or abandons.
#include <gtest/gtest.h>

#include "GUIConfigFile.h"
#include "consoleTest.h"
#include "incompatibleVersionDlg.h"
#include "specTestSupport.h"

namespace {

using consoletest::consoleTest;

// Fixture with both plug-ins, one terminal and a configuration holding bpp=32. The configuration
// is made the editing context's configuration, so the report checks it together with the edited
// list.
class VersionReport : public consoleTest {
  protected:
    void SetUp() override {
        consoleTest::SetUp();
        for (const char* version : {"6.2.80", "5.4.80"}) {
            spectest::installPlugin(dir.path() + "prog/bin/", version, version);
            spectest::installBootFiles(dir.path() + "prog/tftpdroot/", version, true, false);
        }
        addTerminal("00:1A:2B:3C:4D:01");
        start();
        newer = findVersionPlugin("6.2.80");
        older = findVersionPlugin("5.4.80");
        ASSERT_TRUE(newer && older);
        // bpp is a parameter that 6.2.80 accepts at this level; the deletion test shows it
        // survives.
        config.options.set("bpp", u"32", nullptr);
        // The context is reset first so that only the configuration pointer is set.
        editingContext = editContext();
        editingContext.configuration = &config;
    }
    void TearDown() override {
        // The context points at this fixture's `config` member, which dies with the fixture, so it
        // is reset before the base teardown.
        editingContext = editContext();
        consoleTest::TearDown();
    }
    // Null while no report is open, which the tests use to see whether it was shown or has closed.
    HWND reportWindow() { return platform::findWindow(u"FleetdeskIncompatibleVersion", nullptr); }
    HELEMENT inReport(const char* css) { return findElement(css, rootOf(reportWindow())); }
    // The whole report as one text; tests look for its lines as substrings.
    std::string reportText() { return text(inReport("table#contents")); }

    GUIConfigFile config;
    versionPlugin* newer = nullptr;
    versionPlugin* older = nullptr;
};

TEST_F(VersionReport, AConfigurationThatFitsShowsNothing) {
    optionList edited(sectionTerminal);
    versionPlugin* target = newer;
    // A fitting check returns without opening a window and leaves the target version unchanged.
    EXPECT_EQ(versionFits, incompatibleVersionDlg(&target, edited));
    EXPECT_EQ(newer, target);
    EXPECT_EQ(nullptr, reportWindow());
}

TEST_F(VersionReport, DeletingTheOffendersLeavesWhatFits) {
    config.options.set("no_such_parameter", u"1", nullptr);
    config.options.set("server", u"10.0.0.5", nullptr); // a connection's parameter at the terminal's level
    // `edited` is a copy of the configuration's list, and deleting the offenders removes them from
    // both, as the checks below show.
    optionList edited = config.options;
    versionPlugin* target = newer;
    std::string shown, title, button;
    later([&] {
        shown = reportText();
        title = consoletest::utf8(platform::windowText(reportWindow()));
        button = text(inReport("button#deleteParams"));
        // Checked while the report is open: it holds the main window disabled.
        EXPECT_FALSE(platform::isWindowEnabled(mainWindowHandle));
        engine::click(inReport("button#deleteParams"));
    });
    // Deleting the offenders keeps the chosen version in `target`.
    EXPECT_EQ(versionOffendersDeleted, incompatibleVersionDlg(&target, edited));
    EXPECT_EQ("Невозможно установить версию Norvex 6.2.80", title);
    EXPECT_EQ("Удалить параметры и шаблоны\\соединения", button);
    EXPECT_NE(std::string::npos, shown.find("Версия не может быть установлена."));
    EXPECT_NE(std::string::npos,
              shown.find("Ошибка: в списке указаны несовместимые с версией Norvex 6.2.80 параметры."));
    EXPECT_NE(std::string::npos,
              shown.find("Параметры, которых нет в версии Norvex 6.2.80:no_such_parameter"));
    EXPECT_NE(std::string::npos, shown.find("Параметры нeсоответствующего типа:server"));
    EXPECT_EQ(newer, target);
    // Only the offenders leave; bpp, which fits, stays.
    EXPECT_EQ(nullptr, config.options.find("no_such_parameter"));
    EXPECT_EQ(nullptr, config.options.find("server"));
    EXPECT_NE(nullptr, config.options.find("bpp"));
    EXPECT_EQ(nullptr, edited.find("server"));
    // After the report closes, the main window is enabled again and the report window is gone.
    EXPECT_TRUE(platform::isWindowEnabled(mainWindowHandle));
    EXPECT_EQ(nullptr, reportWindow());
}

TEST_F(VersionReport, EscapeAbandonsAndChangesNothing) {
    config.options.set("no_such_parameter", u"1", nullptr);
    optionList edited = config.options;
    versionPlugin* target = newer;
    // Esc abandons the change, and both lists keep their offender.
    later([&] { engine::keyDown(reportWindow(), 27); });
    EXPECT_EQ(versionChangeAbandoned, incompatibleVersionDlg(&target, edited));
    EXPECT_NE(nullptr, config.options.find("no_such_parameter"));
    EXPECT_NE(nullptr, edited.find("no_such_parameter"));
}

TEST_F(VersionReport, ChoosingNoVersionCloses) {
    config.options.set("no_such_parameter", u"1", nullptr);
    optionList edited = config.options;
    versionPlugin* target = newer;
    // Choosing the noversion option ends the report with versionChosenOther and sets the caller's
    // target to null.
    later([&] { engine::chooseOption(inReport("option[value=noversion]")); });
    EXPECT_EQ(versionChosenOther, incompatibleVersionDlg(&target, edited));
    EXPECT_EQ(nullptr, target);
}

TEST_F(VersionReport, WithoutAConfigurationOnlyTheEditedListIsChecked) {
    // Without a configuration the delete button's text drops the template and connection part.
    // Only the edited list is pruned, and its section mask stays as it was.
    editingContext.configuration = nullptr;
    optionList edited(sectionTerminal);
    edited.set("no_such_parameter", u"1", nullptr);
    edited.set("bpp", u"32", nullptr);
    versionPlugin* target = newer;
    std::string button;
    later([&] {
        button = text(inReport("button#deleteParams"));
        engine::click(inReport("button#deleteParams"));
    });
    EXPECT_EQ(versionOffendersDeleted, incompatibleVersionDlg(&target, edited));
    EXPECT_EQ("Удалить параметры", button);
    EXPECT_EQ(nullptr, edited.find("no_such_parameter"));
    EXPECT_NE(nullptr, edited.find("bpp"));
    EXPECT_EQ(sectionTerminal, edited.mask);
}

} // namespace
