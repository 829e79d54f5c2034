// The options editor against the sample plug-ins' parameter tables: how it opens, its grid, the
// commit rules of the value pane with the values a configuration inherits, the ways out, the save
// question for shared files, the version change with its pre-check, and what it hands back loading
// back from config.fdk as it was shown.
#include <functional>

#include "configFile.h"
#include "dialogTestSupport.h"
#include "optionsEditor.h"
#include "terminalRegistry.h"

namespace {

using rectest::utf16le;

// MAC texts of the three terminals SetUp adds; folderOf maps them to each terminal's files.
const char kFirst[] = "00:1A:2B:3C:4D:01";
const char kSecond[] = "00:1A:2B:3C:4D:02";
const char kThird[] = "00:1A:2B:3C:4D:03";
// Class of the editor window, used to find it and, through it, its elements.
constexpr char16_t kOptions[] = u"FleetdeskOptions";

class OptionsEditor : public dialogtest::dialogTest {
  protected:
    void SetUp() override {
        dialogTest::SetUp();
        installVersions();
        // Source of usb_redirect=on, which the value pane reports as coming from the shared
        // policy.
        fdktest::writeFile(data("everyone/all.fdk"), utf16le(u"usb_redirect=on\r\n"));
        fdktest::writeFile(data("templates/base.fdk"), utf16le(u"bpp=16\r\nrefresh=75\r\n"));
        // A template that no terminal names; the shared-file test expects no terminals for it.
        fdktest::writeFile(data("templates/lonely.fdk"), utf16le(u"bpp=24\r\n"));
        fdktest::writeFile(data("connections/rdp.fdk"), utf16le(u"server=10.0.0.9\r\n"));
        // The first terminal names template base and connection rdp, and overrides server for that
        // connection.
        addTerminal(kFirst,
                    {{"version", "6.2.80"},
                     {"config.fdk", utf16le(u"template base\r\nbanner=hello\r\nresolution=1024x768\r\n"
                                            u"connection rdp\r\nserver=10.0.0.10\r\n")}});
        // "Base" differs from the file name only in letter case.
        addTerminal(kSecond, {{"version", "6.2.80"}, {"config.fdk", utf16le(u"template Base\r\n")}});
        addTerminal(kThird,
                    {{"config.fdk", utf16le(u"connection rdp\r\nnext screen\r\nconnection RDP\r\n")}});
        start();
        newer = findVersionPlugin("6.2.80");
        older = findVersionPlugin("5.4.80");
        ASSERT_TRUE(newer && older);
        first = findTerminalByMacText(u"00:1A:2B:3C:4D:01");
        ASSERT_NE(nullptr, first);
        // Made current before any test opens the editor.
        currentTerminal = first;
    }

  public:
    // The next step, after what the user's last action queued (a close box, a move) has run.
    void then(std::function<void()> step) { later(std::move(step)); }
    // Null once the editor has closed.
    HWND editor() { return window(kOptions); }
    HELEMENT inEditor(const char* css) { return in(kOptions, css); }
    std::vector<HELEMENT> gridRows() {
        // The header row names no parameter.
        std::vector<HELEMENT> out = childrenOf(inEditor("table#terminal_options"));
        if (!out.empty()) out.erase(out.begin());
        return out;
    }
    HELEMENT row(const char* name) {
        // A row's whole text is the parameter name, so this matches by name; it returns null for a
        // parameter the grid does not list.
        for (HELEMENT r : gridRows())
            if (text(r) == name) return r;
        return nullptr;
    }
    // Names of the grid's rows, "*" after each one the list defines.
    std::string rows() {
        std::string out;
        for (HELEMENT r : gridRows()) {
            HELEMENT cell = nullptr;
            // The "defined" marker is the class on the row's first cell, not on the row.
            HTMLayoutGetNthChild(r, 0, &cell);
            out += (out.empty() ? "" : " ") + text(r) + (attr(cell, "class") == "checked" ? "*" : "");
        }
        return out;
    }
    std::string currentRow() {
        HELEMENT r = inEditor("table#terminal_options tr:current");
        // "none" when the grid has no current row.
        return r ? text(r) : "none";
    }
    // The value typed or chosen in the shown editor (a text input or a select).
    void enter(const char* value) {
        if (HELEMENT input = inEditor("div#option_editor input#value")) {
            engine::replaceText(input, value);
            return;
        }
        // The option is found by its value attribute, so the value must be one the select offers.
        std::string css = std::string("div#option_editor select#value option[value='") + value + "']";
        engine::chooseOption(inEditor(css.c_str()));
    }
    void set(const char* name, const char* value) {
        engine::click(row(name));
        enter(value);
    }
    std::string shown() { return text(inEditor("i#resultValue")); }
    std::string source() { return text(inEditor("i#resultSource")); }
    // Sends the key to the editor window found afresh.
    bool key(int code) { return engine::keyDown(editor(), UINT(code)); }
    // key=value pairs in list order, separated by spaces; an empty list gives "".
    static std::string listed(const optionList& list) {
        std::string out;
        for (uint32_t i = 0; i < list.size(); ++i)
            out += (i ? " " : "") + std::string(list.items.items[i]->key.text) + "=" +
                   consoletest::utf8(list.items.items[i]->value.text);
        return out;
    }
    // The terminal's own options edited on a copy of its configuration, as the main window does.
    bool editOwn(GUIConfigFile& copy, optionList& list, const specParameter* at = nullptr) {
        // The editor works on a copy of the terminal's configuration, so the terminal's own config
        // stays as loaded. The commits reach `copy` as well.
        copy = first->config;
        list = copy.options;
        // Screen and entry -1 with sectionTerminal lists edit the terminal's own options, not a
        // connection placed on a screen.
        return options_edit(list, &copy, at, optionsKindTerminal, newer, u"00:1A:2B:3C:4D:01", -1, -1, false,
                            false);
    }

    versionPlugin* newer = nullptr;
    versionPlugin* older = nullptr;
    terminal* first = nullptr;
};

TEST_F(OptionsEditor, OpensWithItsTitleAndPlacementAndBlocksTheMainWindow) {
    struct {
        bool config;
        int screen, entry;
        const char16_t* suffix;
        const char* title;
    } cases[] = {{true, -1, -1, u"T1", "Параметры конфигурационного файла T1"},
                 {true, 0, 0, u"rdp", "Корректирующие параметры rdp"},
                 {false, -1, -1, u"base", "Параметры base"}};
    // With a configuration and screen -1 the title uses the terminal's suffix; with screen and
    // entry 0 it uses the connection's suffix; without a configuration it uses the plain suffix.
    for (auto& c : cases) {
        GUIConfigFile copy = first->config;
        optionList list(c.screen < 0 ? sectionTerminal : sectionConnection);
        std::string shownTitle;
        platform::rect r;
        bool blocked = false;
        later([&] {
            shownTitle = title(kOptions);
            r = rectOf(editor());
            blocked = !platform::isWindowEnabled(mainWindowHandle) &&
                      !platform::windowTakesUserInput(mainWindowHandle);
            key(27);
        });
        // Esc with nothing changed returns false in each case.
        EXPECT_FALSE(options_edit(list, c.config ? &copy : nullptr, nullptr, optionsKindTerminal, newer,
                                  c.suffix, c.screen, c.entry, false, false));
        EXPECT_EQ(c.title, shownTitle);
        EXPECT_TRUE(blocked);
        // The 1000 by 600 window is centred on the main window. With the centre at 700,400 it
        // spans 200,100 to 1200,700.
        EXPECT_EQ(placed(1000, 600, 500, 300), r) << c.title;
        EXPECT_TRUE(mainWindowBack());
    }
    // The placement is stored on the way out and used the next time, at least 1000 by 600.
    optionList list(sectionTerminal);
    platform::rect r;
    later([&] {
        platform::userMoveWindow(editor(), 40, 50, 800, 700);
        // The Esc is queued from inside the step, so it runs after the events the move queued.
        later([&] { key(27); });
    });
    options_edit(list, nullptr, nullptr, optionsKindTemplate, newer, u"base", -1, -1, false, false);
    EXPECT_EQ(40u, userDword("optionsposX"));
    EXPECT_EQ(800u, userDword("optionswidth"));
    later([&] {
        r = rectOf(editor());
        key(27);
    });
    options_edit(list, nullptr, nullptr, optionsKindTemplate, newer, u"base", -1, -1, false, false);
    // The stored 40,50 and height 700 are kept, but the stored width of 800 is raised to the
    // minimum 1000, giving 40,50 to 1040,750.
    EXPECT_EQ((platform::rect{40, 50, 1040, 750}), r);
    EXPECT_EQ(std::vector<std::string>{}, boxes());
}

TEST_F(OptionsEditor, TheGridOffersTheParametersOfTheListsLevelInNameOrder) {
    GUIConfigFile copy;
    optionList list(sectionTerminal);
    std::string terminalRows, entryRows, current, pane;
    later([&] {
        terminalRows = rows();
        current = currentRow();
        pane = shown();
        key(27);
    });
    // Opened on a hidden parameter: the first parameter instead.
    editOwn(copy, list, newer->find("debug_level"));
    // debug_level is absent from the grid. M2_display falls between display and refresh, so the
    // order ignores letter case.
    EXPECT_EQ("banner* bpp display M2_display M2_position refresh resolution* usb_redirect video",
              terminalRows);
    EXPECT_EQ("resolution", current);
    EXPECT_EQ("1024x768", pane);

    // The first screen's first connection, whose options hold the terminal's server override.
    optionList entry = copy.screens.items[0]->connections.items[0]->options;
    later([&] {
        entryRows = rows();
        key(27);
    });
    options_edit(entry, &copy, nullptr, optionsKindConnection, newer, u"rdp", 0, 0, false, false);
    EXPECT_EQ("displayName resolution server*", entryRows);

    // Opened on a parameter the level does not offer: the first row's parameter becomes current.
    optionList older5(sectionConnection);
    later([&] {
        entryRows = rows();
        // The editor's posted events are run before the current row and the pane are read.
        engine::runPostedEvents(editor());
        current = currentRow();
        pane = text(inEditor("div.editor_value"));
        // Enter with no change still returns true.
        key(13);
    });
    EXPECT_TRUE(options_edit(older5, nullptr, older->find("resolution"), optionsKindConnection, older, u"x",
                             -1, -1, false, false));
    EXPECT_EQ("server", entryRows);
    EXPECT_EQ("server", current);
    EXPECT_EQ("Значение: server=", pane);
}

TEST_F(OptionsEditor, TheValuePaneShowsWhereAValueComesFrom) {
    GUIConfigFile copy;
    optionList list(sectionTerminal);
    std::vector<std::string> seen;
    later([&] {
        // Each row's pane shows the value, its source and the parameter's description from the
        // plug-in.
        for (const char* name : {"bpp", "banner", "usb_redirect", "display"}) {
            engine::click(row(name));
            seen.push_back(std::string(name) + "=" + shown() + " / " + source() + " / " +
                           text(inEditor("div#option_manual")));
        }
        key(27);
    });
    editOwn(copy, list);
    // bpp comes from the template, banner from the terminal's configuration, usb_redirect from
    // everyone/all.fdk, and display from the plug-in's default.
    EXPECT_EQ(
        (std::vector<std::string>{"bpp=16 / Шаблон base / Глубина цвета",
                                  "banner=hello / Конфигурация терминала / Текст заставки (до 32 знаков)",
                                  "usb_redirect=on / Общая политика / Перенаправление USB",
                                  "display=auto / Значение по умолчанию / Выход монитора"}),
        seen);
}

TEST_F(OptionsEditor, CommittedValuesFollowTheInheritanceRules) {
    GUIConfigFile copy;
    optionList list(sectionTerminal);
    std::string afterSame, afterRefused, current;
    later([&] {
        set("bpp", "16"); // what the template gives: nothing changes
        engine::click(row("banner"));
        // After a commit equal to the inherited value, no row changes and Apply stays disabled.
        afterSame =
            rows() + (elementState(inEditor("button#options_apply")) & STATE_DISABLED ? " clean" : " dirty");
        set("bpp", "32");          // the default while the template gives 16: stored explicitly
        set("resolution", "auto"); // the default with nothing above: leaves the list
        const char16_t* glow = nullptr;
        // Read after two real changes: Apply's outline style is expected to be "glow" and Restore
        // to be enabled.
        HTMLayoutGetStyleAttribute(inEditor("button#options_apply"), "outline-style", &glow);
        afterSame +=
            std::string(" ") + (glow ? consoletest::utf8(glow) : "") +
            (elementState(inEditor("button#options_restore")) & STATE_DISABLED ? " restore-off" : "");
        set("banner", "Hello"); // another letter case is another value
        set("refresh", "200");  // refused by the plug-in
        engine::click(row("video"));
        // After the refused 200, clicking another row leaves refresh current, so the "60" entered
        // next goes to refresh.
        current = currentRow();
        enter("60");
        afterRefused = rows();
        key(13);
    });
    // In order: IDOK for the refused-value error box, then IDYES for the save question that Enter
    // raises.
    desk.queueAnswers({platform::IDOK, platform::IDYES});
    EXPECT_TRUE(editOwn(copy, list));
    EXPECT_EQ("banner* bpp display M2_display M2_position refresh resolution* usb_redirect video clean glow",
              afterSame);
    EXPECT_EQ("refresh", current);
    // bpp is now defined and resolution no longer is; the committed 60 for refresh has no star yet
    // at this point.
    EXPECT_EQ("banner* bpp* display M2_display M2_position refresh resolution usb_redirect video",
              afterRefused);
    // resolution left the list, and the remaining items keep list order.
    EXPECT_EQ("banner=Hello bpp=32 refresh=60", listed(list));
    // Each commit also went into the configuration object at once.
    EXPECT_EQ("banner=Hello bpp=32 refresh=60", listed(copy.options));
    EXPECT_EQ(
        (std::vector<std::string>{"Ошибка: Указано неверное значение", "Внимание: Сохранить изменения?"}),
        boxes());
}

TEST_F(OptionsEditor, DeleteTakesTheParameterOutAndRestoreBringsItBack) {
    GUIConfigFile copy;
    optionList list(sectionTerminal);
    std::string afterDelete, afterRestore;
    later([&] {
        engine::click(row("banner"));
        // Delete removes banner's definition, so it loses its star.
        engine::click(inEditor("button#options_delete"));
        afterDelete = rows();
        engine::click(inEditor("button#options_restore"));
        afterRestore = rows();
        engine::click(row("resolution"));
        // resolution is deleted and stays deleted when Enter closes, leaving banner alone in the
        // list.
        engine::click(inEditor("button#options_delete"));
        key(13);
    });
    desk.queueAnswer(platform::IDYES);
    EXPECT_TRUE(editOwn(copy, list));
    EXPECT_EQ("banner bpp display M2_display M2_position refresh resolution* usb_redirect video",
              afterDelete);
    EXPECT_EQ("banner* bpp display M2_display M2_position refresh resolution* usb_redirect video",
              afterRestore);
    EXPECT_EQ("banner=hello", listed(list));
    EXPECT_EQ("banner=hello", listed(copy.options));
    EXPECT_EQ((std::vector<std::string>{"Внимание: Сохранить изменения?"}), boxes());
}

TEST_F(OptionsEditor, AValueTheConfigurationCannotHoldIsRefusedWhereItIsTyped) {
    struct {
        const char* typed;
        const char* message;
    } cases[] = {{"a#b", "символ «#»"},
                 {" lead", "пробел в начале значения"},
                 {"trail ", "пробел в конце значения"},
                 {"=x", "символ «=» в начале значения"}};
    for (auto& c : cases) {
        GUIConfigFile copy;
        optionList list(sectionTerminal);
        std::string stayed;
        later([&] {
            set("banner", c.typed);
            // Enter after a value the file cannot store leaves the editor open with banner still
            // current. Esc then closes it unchanged.
            key(13);
            stayed = editor() ? currentRow() : "closed";
            key(27);
        });
        // Answers the one error box that each case raises.
        desk.queueAnswer(platform::IDOK);
        size_t before = desk.boxes().size();
        editOwn(copy, list);
        EXPECT_EQ("banner", stayed) << c.typed;
        ASSERT_EQ(before + 1, desk.boxes().size());
        EXPECT_EQ(std::string("Ошибка: Значение нельзя сохранить в конфигурационном файле: ") + c.message +
                      ".",
                  boxes().back());
        // The refused value never reached the list.
        EXPECT_EQ("banner=hello resolution=1024x768", listed(list));
    }
}

TEST_F(OptionsEditor, EveryWayOutGivesItsResult) {
    // One change to banner, then the way out. Apply keeps the change as the point Esc returns to.
    struct {
        const char* name;
        // Answers queued for the save question, in the order asked; `boxes` is how many boxes the
        // case raises.
        std::vector<int> answers;
        std::function<void(OptionsEditor&)> out;
        bool result;
        const char* list;
        int boxes;
    } cases[] = {
        {"Esc", {}, [](OptionsEditor& t) { t.key(27); }, false, "banner=hello resolution=1024x768", 0},
        {"Enter",
         {platform::IDYES},
         [](OptionsEditor& t) { t.key(13); },
         true,
         "banner=new resolution=1024x768",
         1},
        {"Enter No",
         {platform::IDNO},
         [](OptionsEditor& t) { t.key(13); },
         true,
         "banner=hello resolution=1024x768",
         1},
        {"Close",
         {platform::IDYES},
         [](OptionsEditor& t) { engine::click(t.inEditor("button#options_cancel")); },
         true,
         "banner=new resolution=1024x768",
         1},
        {"Close Cancel stays",
         {platform::IDCANCEL},
         [](OptionsEditor& t) {
             engine::click(t.inEditor("button#options_cancel"));
             // Cancel on the save question keeps the editor open, so Esc is needed to leave.
             if (t.editor()) t.key(27);
         },
         false,
         "banner=hello resolution=1024x768",
         1},
        {"close box No",
         {platform::IDNO},
         [](OptionsEditor& t) { platform::userCloseWindow(t.editor()); },
         false,
         "banner=hello resolution=1024x768",
         1},
        {"close box Cancel stays",
         {platform::IDCANCEL},
         [](OptionsEditor& t) {
             platform::userCloseWindow(t.editor());
             // The close box's work is queued, so whether the editor is still open can only be
             // seen in the next step.
             t.then([&t] {
                 if (t.editor()) t.key(27);
             });
         },
         false,
         "banner=hello resolution=1024x768",
         1},
        {"Apply then Esc",
         {},
         [](OptionsEditor& t) {
             // Apply makes "new" the point Esc returns to. The later change is dropped, yet the
             // result is true and banner=new is kept.
             engine::click(t.inEditor("button#options_apply"));
             t.set("banner", "later");
             t.key(27);
         },
         true,
         "banner=new resolution=1024x768",
         0},
    };
    for (auto& c : cases) {
        GUIConfigFile copy;
        optionList list(sectionTerminal);
        later([&] {
            set("banner", "new");
            c.out(*this);
        });
        for (int a : c.answers)
            desk.queueAnswer(a);
        size_t before = desk.boxes().size();
        EXPECT_EQ(c.result, editOwn(copy, list)) << c.name;
        EXPECT_EQ(c.list, listed(list)) << c.name;
        // Counts only the boxes this case raised, since boxes accumulate across cases.
        EXPECT_EQ(size_t(c.boxes), desk.boxes().size() - before) << c.name;
        EXPECT_EQ(nullptr, editor()) << c.name;
        EXPECT_TRUE(mainWindowBack()) << c.name;
    }
    // Without a change, Enter and Close report true, the close box false.
    GUIConfigFile copy;
    optionList list(sectionTerminal);
    // Enter with no change returns true and asks nothing; the close box with no change returns
    // false.
    later([&] { key(13); });
    EXPECT_TRUE(editOwn(copy, list));
    later([&] { platform::userCloseWindow(editor()); });
    EXPECT_FALSE(editOwn(copy, list));
}

TEST_F(OptionsEditor, ChangingASharedFileNamesTheTerminalsItReaches) {
    struct {
        int kind;
        const char16_t* name;
        const char* apply;
        const char* users;
    } cases[] = {
        // The template is named "Base" by the second terminal: the same template.
        {optionsKindTemplate, u"base", "Apply", "00:1A:2B:3C:4D:01\n00:1A:2B:3C:4D:02\n"},
        // The third terminal places the connection twice; it is listed once.
        {optionsKindConnection, u"rdp", "Apply", "00:1A:2B:3C:4D:01\n00:1A:2B:3C:4D:03\n"},
        {optionsKindTemplate, u"lonely", "Apply", ""},
        {optionsKindTemplate, u"lonely", "Close", ""},
    };
    for (auto& c : cases) {
        optionList list(c.kind == optionsKindTemplate ? sectionTerminal : sectionConnection);
        later([&] {
            set(c.kind == optionsKindTemplate ? "banner" : "server", "x");
            if (std::string(c.apply) == "Apply") {
                engine::click(inEditor("button#options_apply"));
                key(27);
            } else {
                engine::click(inEditor("button#options_cancel"));
            }
        });
        // Computed before the editor opens: base also matches the second terminal's "Base", and
        // the third terminal's two rdp placements give one line. Each line is a MAC ending in a
        // newline.
        std::string users = c.kind == optionsKindTemplate ? options_terminalsUsingTemplate("base")
                                                          : options_terminalsUsingConnection("rdp");
        if (std::u16string(c.name) == u"lonely") users = options_terminalsUsingTemplate("lonely");
        EXPECT_EQ(c.users, users);
        // The question comes when the file reaches some terminal, or on Close after a change;
        // Apply on an unused template asks nothing.
        bool asks = !users.empty() || std::string(c.apply) == "Close";
        if (asks) desk.queueAnswer(platform::IDYES);
        size_t before = desk.boxes().size();
        EXPECT_TRUE(options_edit(list, nullptr, nullptr, c.kind, newer, c.name, -1, -1, false, false));
        ASSERT_EQ(before + (asks ? 1 : 0), desk.boxes().size());
        if (!asks) continue;
        std::string expected = "Внимание: ";
        // The part naming the reached terminals is present only when some terminal uses the file.
        if (!users.empty())
            expected += "Сохранение параметров подключаемого файла " + consoletest::utf8(c.name) +
                        " повлияет на параметры следующих терминалов:\n" + users;
        EXPECT_EQ(expected + "Сохранить изменения?", boxes().back());
    }
    // An unknown name reaches no terminal.
    EXPECT_EQ("", options_terminalsUsingTemplate("nosuch"));
    EXPECT_EQ("", options_terminalsUsingConnection("nosuch"));
}

TEST_F(OptionsEditor, AVersionChangeIsCheckedAndWrittenAtOnce) {
    GUIConfigFile copy;
    optionList list(sectionTerminal);
    std::string reportTitle, grid, manualRow, versionAfterChange;
    later([&] {
        // 5.4.80 has no banner: the report lists it and the user has it deleted.
        later([&] {
            reportTitle = title(u"FleetdeskIncompatibleVersion");
            engine::click(in(u"FleetdeskIncompatibleVersion", "button#deleteParams"));
        });
        engine::chooseOption(inEditor("select#options_version option[value='5.4.80']"));
        grid = rows();
        // The version file is written as soon as the choice passes the check.
        versionAfterChange = fdktest::readFile(folderOf(kFirst) + "version");
        engine::chooseOption(inEditor("select#options_version option[value='noversion']"));
        // After banner was deleted, only resolution is left, so the manual editor's first row
        // names it.
        manualRow = attr(inEditor("input#editName0"), "value");
        key(27);
    });
    EXPECT_FALSE(editOwn(copy, list));
    EXPECT_EQ("Невозможно установить версию Norvex 5.4.80", reportTitle);
    EXPECT_EQ("bpp refresh resolution*", grid);
    EXPECT_EQ("5.4.80", versionAfterChange);
    EXPECT_EQ("resolution", manualRow);
    // Esc does not take the version back: it was written when it was chosen.
    EXPECT_EQ(nullptr, first->plugin);
    EXPECT_FALSE(std::filesystem::exists(folderOf(kFirst) + "version"));
    // The list comes back to where it was when the editor opened.
    EXPECT_EQ("banner=hello resolution=1024x768", listed(list));
}

TEST_F(OptionsEditor, AnAbandonedVersionCheckOpensNothingOrClosesAtOnce) {
    const char16_t kReport[] = u"FleetdeskIncompatibleVersion";
    // Opening against 5.4.80, which has no banner: the user abandons, no editor window opens.
    GUIConfigFile copy = first->config;
    optionList list = copy.options;
    bool editorOpen = true;
    later([&] {
        // The report opens before any editor window, so none exists yet.
        editorOpen = editor() != nullptr;
        engine::click(in(kReport, "button#cancelEditor"));
    });
    EXPECT_FALSE(options_edit(list, &copy, nullptr, optionsKindTerminal, older, u"T1", -1, -1, false, false));
    EXPECT_FALSE(editorOpen);
    EXPECT_EQ(nullptr, editor());
    EXPECT_EQ("banner=hello resolution=1024x768", listed(list));
    EXPECT_TRUE(mainWindowBack());

    // Choosing 5.4.80 inside the editor and abandoning closes it at once: no placement, no version.
    later([&] {
        platform::userMoveWindow(editor(), 60, 70, 1000, 600);
        later([&] {
            // Queued before the choice, so it cancels the report that the choice opens.
            later([&] { engine::click(in(kReport, "button#cancelEditor")); });
            engine::chooseOption(inEditor("select#options_version option[value='5.4.80']"));
        });
    });
    EXPECT_FALSE(editOwn(copy, list));
    EXPECT_EQ(nullptr, editor());
    EXPECT_EQ(nullptr, platform::findWindow(kReport, nullptr));
    EXPECT_EQ("banner=hello resolution=1024x768", listed(list));
    // Abandoning leaves the version file, the plug-in and the stored position as they were before
    // the editor opened.
    EXPECT_EQ("6.2.80", fdktest::readFile(folderOf(kFirst) + "version"));
    EXPECT_EQ(newer, first->plugin);
    EXPECT_NE(60u, userDword("optionsposX"));
    EXPECT_TRUE(mainWindowBack());
    EXPECT_EQ(std::vector<std::string>{}, boxes());
}

TEST_F(OptionsEditor, TheDisplayLineIsBuiltFromTheDisplayParameters) {
    struct {
        const char16_t* items;
        const char* line;
    } cases[] = {{u"resolution=1024x768\r\nrefresh=60\r\n", "1024x768,60 Hz"},
                 {u"resolution=1280x1024\r\n", "1280x1024"},
                 {u"", ""}};
    for (auto& c : cases) {
        optionList list(sectionTerminal);
        std::u16string items = c.items;
        // Splits "key=value\r\n" items. For "resolution=1024x768\r\nrefresh=60\r\n": at 0, eq 10
        // and end 19 give resolution=1024x768, then at becomes 21. The empty case never enters the
        // loop.
        for (size_t at = 0; at < items.size();) {
            size_t eq = items.find(u'=', at), end = items.find(u"\r\n", at);
            std::string key = consoletest::utf8(items.substr(at, eq - at));
            list.set(key.c_str(), items.substr(eq + 1, end - eq - 1).c_str(), nullptr);
            at = end + 2;
        }
        LRESULT answer = 0;
        std::string pane;
        later([&] {
            UINT message = platform::registerWindowMessage(u"WM_COPY_DISPLAY_PARAMETERS");
            // The parameter name goes as the message's LPARAM. The editor answers 1 and builds
            // video from resolution and refresh: "1024x768,60 Hz", just the resolution when
            // refresh is absent, and "" when both are absent.
            answer = platform::sendMessage(editor(), message, 0, reinterpret_cast<LPARAM>("video"));
            pane = shown();
            key(13);
        });
        // Queued for the save question on Enter.
        desk.queueAnswer(platform::IDYES);
        EXPECT_TRUE(options_edit(list, nullptr, newer->find("video"), optionsKindTemplate, newer, u"lonely",
                                 -1, -1, false, false));
        EXPECT_EQ(1, answer);
        optionRecord* video = list.find("video");
        ASSERT_NE(nullptr, video);
        EXPECT_EQ(c.line, consoletest::utf8(video->value.text));
        EXPECT_EQ(c.line, pane);
    }
}

TEST_F(OptionsEditor, WhatItHandsBackLoadsBackFromConfigFdk) {
    GUIConfigFile copy;
    optionList list(sectionTerminal);
    std::vector<std::string> shownValues;
    later([&] {
        set("banner", "it's \"<b>&amp;\"");
        set("display", "HDMI-1");
        // Moving to another row and back makes the pane show each value as read back from the
        // list.
        engine::click(row("bpp"));
        for (const char* name : {"banner", "display"}) {
            engine::click(row(name));
            shownValues.push_back(shown());
        }
        key(13);
    });
    desk.queueAnswer(platform::IDYES);
    ASSERT_TRUE(editOwn(copy, list));
    EXPECT_EQ((std::vector<std::string>{"it's \"<b>&amp;\"", "HDMI-1"}), shownValues);
    // The main window takes the copy and writes it; the file reads back to what was shown.
    first->setConfig(copy);
    ASSERT_TRUE(first->saveConfig());
    GUIConfigFile loaded;
    char16_t path[260];
    ASSERT_TRUE(first->filePath(path, "config.fdk"));
    ASSERT_TRUE(loaded.load(path, newer));
    // display, which was new, comes after the items that were already in the list.
    EXPECT_EQ("banner=it's \"<b>&amp;\" resolution=1024x768 display=HDMI-1", listed(loaded.options));
    EXPECT_EQ(listed(list), listed(loaded.options));
}

TEST_F(OptionsEditor, AMissingSpecificationOpensNothing) {
    optionList list(sectionTerminal);
    list.set("a", u"1", nullptr);
    // Without a plug-in the editor opens no window, returns false and leaves the list untouched.
    EXPECT_FALSE(
        options_edit(list, nullptr, nullptr, optionsKindTemplate, nullptr, u"x", -1, -1, false, false));
    EXPECT_EQ("a=1", listed(list));
    EXPECT_EQ(nullptr, editor());
}

TEST_F(OptionsEditor, ReadOnlyShowsWithoutChanging) {
    GUIConfigFile copy = first->config;
    copy.options.set("banner", u"a'\"<&b", nullptr);
    optionList list = copy.options;
    std::string buttons, value;
    later([&] {
        // Read-only shows neither Apply nor the version select, only Close.
        buttons = std::string(inEditor("button#options_apply") ? "apply " : "") +
                  (inEditor("select#options_version") ? "version " : "") +
                  (inEditor("button#options_cancel") ? "close" : "");
        set("banner", "changed");
        value = shown();
        key(13);
    });
    EXPECT_TRUE(options_edit(list, &copy, nullptr, optionsKindTerminal, newer, u"T1", -1, -1, false, true));
    EXPECT_EQ("close", buttons);
    // The attempted change is not taken, and the stored value with its markup characters is shown
    // as it is.
    EXPECT_EQ("a'\"<&b", value);
    // The list is unchanged, and no boxes were raised, even though Enter returned true.
    EXPECT_EQ("banner=a'\"<&b resolution=1024x768", listed(list));
    EXPECT_EQ(std::vector<std::string>{}, boxes());
}

} // namespace
