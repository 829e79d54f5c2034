// The options editor without a parameter table: free name = value rows, each edit going into the
// list, names checked against the layout's words and each other, values the configuration cannot
// hold refused as they are typed.
#include "dialogTestSupport.h"
#include "optionsEditor.h"

namespace {

// Title under which every lookup of the editor's window and of its elements is made.
constexpr char16_t kOptions[] = u"FleetdeskOptions";

// Each test opens the editor on the same two rows, keyboard at index 0 and banner at index 1, and
// checks results against that order.
class ManualLayout : public dialogtest::dialogTest {
  protected:
    void SetUp() override {
        dialogTest::SetUp();
        installVersions();
        start();
        list.set("keyboard", u"us", nullptr);
        list.set("banner", u"it's \"<b>&amp;\"", nullptr);
    }
    // Null once the editor window has closed; tests use this to tell whether finishing closed it.
    HWND editor() { return window(kOptions); }
    HELEMENT input(const std::string& id) { return in(kOptions, ("input#" + id).c_str()); }
    std::string value(const std::string& id) { return text(input(id)); }
    // The tests send 27 for Esc and 13 for Enter; the result says whether the engine took the key.
    bool key(int code) { return engine::keyDown(editor(), UINT(code)); }
    // Joins the rows as key=value with single spaces and values converted to UTF-8, so the
    // untouched fixture gives "keyboard=us banner=it's \"<b>&amp;\"".
    std::string listed() {
        std::string out;
        for (uint32_t i = 0; i < list.size(); ++i)
            out += (i ? " " : "") + std::string(list.items.items[i]->key.text) + "=" +
                   consoletest::utf8(list.items.items[i]->value.text);
        return out;
    }
    // Runs the editor modally on the fixture's list. The tests expect false when Esc ends it and
    // true when Enter is confirmed with Yes.
    bool edit(bool readOnly = false) {
        return options_editManual(list, nullptr, "", optionsKindTemplate, u"base", -1, -1, false, readOnly);
    }

    optionList list{sectionTerminal};
};

// The lambda given to later acts inside the open editor. The strings it fills by reference are
// checked only after edit returns.
TEST_F(ManualLayout, RowsShowTheListAsItStands) {
    std::string rows, title, focused;
    later([&] {
        title = consoletest::utf8(platform::windowText(editor()));
        rows = value("editName0") + "=" + value("editValue0") + " " + value("editName1") + "=" +
               value("editValue1");
        key(27);
    });
    EXPECT_FALSE(edit());
    EXPECT_EQ("Параметры base", title);
    // Quotes, brackets and an entity in a value come back unchanged.
    EXPECT_EQ("keyboard=us banner=it's \"<b>&amp;\"", rows);
    EXPECT_TRUE(mainWindowBack());
}

// The first character typed into the empty new row creates row 2 holding it and moves focus there,
// so the rest of the name goes into editName2.
TEST_F(ManualLayout, TypingIntoTheNewRowCreatesTheItemAndMovesIntoIt) {
    std::string afterFirst, focus;
    later([&] {
        engine::typeText(input("new_editName"), "m");
        afterFirst = value("editName2");
        focus = (elementState(input("editName2")) & STATE_FOCUS) ? "focused" : "not focused";
        engine::typeText(input("editName2"), "ouse");
        engine::typeText(input("editValue2"), "ps2");
        key(13);
    });
    // Enter asks whether to save the changes; this queued Yes answers that question.
    desk.queueAnswer(platform::IDYES);
    EXPECT_TRUE(edit());
    EXPECT_EQ("m", afterFirst);
    EXPECT_EQ("focused", focus);
    EXPECT_EQ("keyboard=us banner=it's \"<b>&amp;\" mouse=ps2", listed());
    EXPECT_EQ(std::vector<std::string>{"Внимание: Сохранить изменения?"}, boxes());
}

// Names typed over keyboard: two reserved words, a one-letter name, a different-case copy of
// banner and an empty name are all refused; only layout passes.
TEST_F(ManualLayout, BadNamesAreMarkedAndFinishingIsRefused) {
    struct {
        const char* typed;
        bool marked;
        const char* keyAfter;
    } cases[] = {{"next", true, "keyboard"},
                 {"Template", true, "keyboard"},
                 {"x", true, "keyboard"},
                 {"BANNER", true, "BANNER"},
                 {"", true, ""},
                 {"layout", false, "layout"}};
    for (auto& c : cases) {
        std::string mark, still;
        later([&] {
            engine::replaceText(input("editName0"), c.typed);
            mark = attr(input("editName0"), "class");
            key(13);
            still = editor() ? "open" : "closed";
            if (editor()) key(27);
        });
        // A refused name brings up the error box, answered OK, and the editor stays open for Esc
        // to close. An accepted name brings up the save question, answered Yes.
        if (c.marked)
            desk.queueAnswer(platform::IDOK);
        else
            desk.queueAnswer(platform::IDYES);
        size_t before = desk.boxes().size();
        // Each case edits its own copy, so every case starts from the fixture's two rows.
        optionList edited = list;
        options_editManual(edited, nullptr, "", optionsKindTemplate, u"base", -1, -1, false, false);
        EXPECT_EQ(c.marked ? "errorValue" : "", mark) << c.typed;
        EXPECT_EQ(c.marked ? "open" : "closed", still) << c.typed;
        // Each case raises exactly one box, so a second warning for the same name would fail here.
        ASSERT_EQ(before + 1, desk.boxes().size());
        if (c.marked) {
            EXPECT_EQ("Ошибка: Указаны некорректные названия параметров и\\или значения параметров. ",
                      boxes().back())
                << c.typed;
        } else {
            EXPECT_EQ("layout", std::string(edited.items.items[0]->key.text));
        }
    }
}

// A "#" is marked and reported as soon as it is typed, and more typing while the value is still
// bad adds no box. A trailing blank is refused only on Enter.
TEST_F(ManualLayout, AValueTheConfigurationCannotHoldIsRefusedAsItIsTyped) {
    std::string markAfterHash, markAfterFix;
    later([&] {
        engine::typeText(input("editValue0"), "#1");
        markAfterHash = attr(input("editValue0"), "class");
        engine::typeText(input("editValue0"), "2"); // still bad: no second box
        engine::replaceText(input("editValue0"), "de");
        markAfterFix = attr(input("editValue0"), "class");
        engine::typeText(input("editValue1"), " ");
        key(13);
        if (editor()) key(27);
    });
    // One OK for the "#" box and one for the trailing-blank box.
    desk.queueAnswers({platform::IDOK, platform::IDOK});
    EXPECT_FALSE(edit());
    EXPECT_EQ("errorValue", markAfterHash);
    EXPECT_EQ("", markAfterFix);
    // The hash was named as it was typed, the trailing blank when finishing was refused; Esc then
    // gave the list back as it was.
    EXPECT_EQ((std::vector<std::string>{
                  "Ошибка: Значение нельзя сохранить в конфигурационном файле: символ «#».",
                  "Ошибка: Значение нельзя сохранить в конфигурационном файле: пробел в конце значения."}),
              boxes());
    EXPECT_EQ("keyboard=us banner=it's \"<b>&amp;\"", listed());
}

// Deleting row 0 moves banner up to index 0, so editValue0 now holds banner's value.
TEST_F(ManualLayout, DeleteRemovesTheRowAndTheRowsMoveUp) {
    later([&] {
        engine::click(in(kOptions, "button#editDelete0"));
        engine::replaceText(input("editValue0"), "changed");
        key(13);
    });
    desk.queueAnswer(platform::IDYES);
    EXPECT_TRUE(edit());
    EXPECT_EQ("banner=changed", listed());
}

// Read-only mode shows no new row, delete buttons, apply button or version list; the name inputs
// carry readonly, so only that word is collected.
TEST_F(ManualLayout, ReadOnlyHasNeitherButtonsNorANewRow) {
    std::string shown;
    later([&] {
        shown = std::string(input("new_editName") ? "new-row " : "") +
                (in(kOptions, "button#editDelete0") ? "delete " : "") +
                (in(kOptions, "button#options_apply") ? "apply " : "") +
                (in(kOptions, "select#options_version") ? "version " : "") +
                (hasAttribute(input("editName0"), "readonly") ? "readonly" : "");
        key(27);
    });
    edit(true);
    EXPECT_EQ("readonly", shown);
}

// Choosing version 6.2.80 replaces the free rows with the terminal_options grid. The name passed
// as the third argument, "refresh", becomes the grid's current row.
TEST_F(ManualLayout, ChoosingAVersionSwitchesToTheGrid) {
    list.clear();
    list.set("refresh", u"75", nullptr);
    std::string grid;
    later([&] {
        engine::chooseOption(in(kOptions, "select#options_version option[value='6.2.80']"));
        grid = text(in(kOptions, "table#terminal_options tr:current"));
        key(27);
    });
    options_editManual(list, nullptr, "refresh", optionsKindTemplate, u"base", -1, -1, false, false);
    EXPECT_EQ("refresh", grid);
}

} // namespace
