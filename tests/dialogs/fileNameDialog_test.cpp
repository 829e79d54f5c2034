// The name of a new template or connection file: the live path, the refusal of a name in use, and the
// ways out.
#include "dialogTestSupport.h"
#include "fileNameDialog.h"

namespace {

// Fixture with templates/base.fdk and connections/conn1.fdk written before start(), so the dialog
// has a name in use in each folder; both files are empty because only their names matter here.
class FileNameDialog : public dialogtest::dialogTest {
  protected:
    void SetUp() override {
        dialogTest::SetUp();
        fdktest::writeFile(data("templates/base.fdk"), "");
        fdktest::writeFile(data("connections/conn1.fdk"), "");
        start();
    }
    // Finds the dialog's window by class on each call, so it is only usable inside a `later` step
    // while the dialog is open.
    HELEMENT input() { return in(u"NVInputFileName", "input#fileName"); }
    std::string location() { return text(in(u"NVInputFileName", "i#resultValue")); }
};

TEST_F(FileNameDialog, OpensWithTheOfferedNameAndTheLivePath) {
    // The same string carries the offered name into the dialog and the accepted name back out.
    std::string name = "base_copy", shownTitle, before, after;
    platform::rect r;
    bool blocked = false;
    // The step runs inside the dialog's modal loop: it reads the window before and after one
    // keystroke, then Enter accepts.
    later([&] {
        shownTitle = title(u"NVInputFileName");
        r = rectOf(window(u"NVInputFileName"));
        blocked = !platform::isWindowEnabled(mainWindowHandle);
        before = location();
        engine::typeText(input(), "2");
        after = location();
        engine::keyDown(window(u"NVInputFileName"), 13);
    });
    EXPECT_TRUE(inputFileNameDialog(1, name));
    EXPECT_EQ("base_copy2", name);
    EXPECT_EQ("Создать шаблон", shownTitle);
    // A 350 by 150 window whose left edge is 125 left of the main window's centre and whose top is
    // 85 above it. For example, with the main window at 0,0 to 1000,800 the centre is 500,400, so
    // the dialog spans 375,315 to 725,465.
    EXPECT_EQ(placed(350, 150, 125, 85), r);
    EXPECT_TRUE(blocked);
    // Kind 1 puts the path under templates/, and the path follows each keystroke: base_copy.fdk
    // before typing "2" and base_copy2.fdk after it.
    EXPECT_EQ("\"" + data("templates/") + "base_copy.fdk\"", before);
    EXPECT_EQ("\"" + data("templates/") + "base_copy2.fdk\"", after);
    EXPECT_TRUE(mainWindowBack());
    EXPECT_EQ(std::vector<std::string>{}, boxes());
}

TEST_F(FileNameDialog, TheFieldHoldsNoLongerNameThanAFileNameKeeps) {
    std::string name;
    later([&] {
        engine::typeText(input(), std::string(70, 'a').c_str());
        engine::click(in(u"NVInputFileName", "button#fileName_ok"));
    });
    EXPECT_TRUE(inputFileNameDialog(1, name));
    // Of the 70 letters typed, the field keeps 63.
    EXPECT_EQ(std::string(63, 'a'), name);
}

TEST_F(FileNameDialog, NamesInUseAreRefusedIgnoringCase) {
    struct {
        bool isTemplate;
        const char* typed;
        bool refused;
    } cases[] = {{true, "Base", true},
                 {true, "all", true},
                 {true, "conn1", false},
                 {false, "CONN1", true},
                 {false, "base", false}};
    for (auto& c : cases) {
        // The error box's answer has to be queued before the dialog runs, and only refused names
        // raise that box.
        if (c.refused) desk.queueAnswer(platform::IDOK);
        std::string name;
        size_t boxesBefore = desk.boxes().size();
        bool open = false;
        later([&] {
            engine::typeText(input(), c.typed);
            engine::click(in(u"NVInputFileName", "button#fileName_ok"));
            // After OK on a name in use the dialog stays open. Esc then leaves it, so a refused
            // case ends with false.
            open = window(u"NVInputFileName") != nullptr;
            if (open) engine::keyDown(window(u"NVInputFileName"), 27);
        });
        // Kind 1 checks the templates folder and kind 0 the connections folder. That is why conn1
        // is free as a template while CONN1 is taken as a connection.
        bool accepted = inputFileNameDialog(c.isTemplate ? 1 : 0, name);
        EXPECT_EQ(!c.refused, accepted) << c.typed;
        EXPECT_EQ(c.refused, open) << c.typed;
        EXPECT_EQ(c.refused ? "" : c.typed, name) << c.typed;
        if (c.refused) {
            // Asserted so that back() below is only read when this case added a box.
            ASSERT_EQ(boxesBefore + 1, desk.boxes().size());
            EXPECT_EQ("Ошибка: Файл с таким именем уже существует", boxes().back());
        }
        EXPECT_TRUE(mainWindowBack());
    }
}

TEST_F(FileNameDialog, EveryOtherWayOutGivesNoName) {
    // Enter on an empty name does nothing; Cancel, Esc and the close box give false and an empty name.
    for (int way = 0; way < 3; ++way) {
        // Only the close-box case starts with a name, to show that it is cleared as well.
        std::string name = way == 2 ? "typed" : "";
        bool stayedOnEnter = false;
        later([&] {
            HWND w = window(u"NVInputFileName");
            if (way == 0) {
                engine::keyDown(w, 13);
                stayedOnEnter = window(u"NVInputFileName") != nullptr;
                // After Enter is ignored, a typed "x" followed by Cancel still gives an empty
                // name.
                engine::typeText(input(), "x");
                engine::click(in(u"NVInputFileName", "button#fileName_cancel"));
            } else if (way == 1) {
                engine::keyDown(w, 27);
            } else {
                platform::userCloseWindow(w);
            }
        });
        EXPECT_FALSE(inputFileNameDialog(0, name));
        EXPECT_EQ("", name);
        EXPECT_TRUE(way != 0 || stayedOnEnter);
        EXPECT_TRUE(mainWindowBack());
    }
    EXPECT_EQ(std::vector<std::string>{}, boxes());
}

TEST_F(FileNameDialog, AWindowThatCannotBeMadeGivesFalse) {
    // The next window creation fails. IDRETRY answers the internal-error box that the failure
    // raises.
    platform::failWindowCreations(1);
    desk.queueAnswer(platform::IDRETRY);
    std::string name = "x";
    EXPECT_FALSE(inputFileNameDialog(1, name));
    EXPECT_EQ("", name);
    ASSERT_EQ(1u, desk.boxes().size());
    EXPECT_EQ(u"INTERNAL ERROR", desk.boxes()[0].caption);
    // The failure path re-enables the main window, or never disables it.
    EXPECT_TRUE(platform::isWindowEnabled(mainWindowHandle));
}

} // namespace
