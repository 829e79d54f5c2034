// What every dialog shares: a window that cannot be made gives the internal-error box and the
// dialog's failure result with the main window left enabled, and a dialog opened again after it
// closed starts afresh.
#include <functional>

#include "addTerminalDialog.h"
#include "changeIpDialog.h"
#include "copyToDialog.h"
#include "dhcpOptionsDialog.h"
#include "dialogTestSupport.h"
#include "fileNameDialog.h"
#include "optionsEditor.h"
#include "terminalRegistry.h"

namespace {

// Two terminals, the first with an ip and a config.fdk; the first is made current before any
// dialog opens.
class ModalDialogs : public dialogtest::dialogTest {
  public:
    void SetUp() override {
        dialogTest::SetUp();
        installVersions();
        addTerminal("00:1A:2B:3C:4D:01",
                    {{"ip", "10.0.0.1"}, {"config.fdk", rectest::utf16le(u"banner=x\r\n")}});
        addTerminal("00:1A:2B:3C:4D:02", {});
        start();
        currentTerminal = findTerminalByMacText(u"00:1A:2B:3C:4D:01");
        ASSERT_NE(nullptr, currentTerminal);
    }
};

TEST_F(ModalDialogs, AWindowThatCannotBeMadeGivesTheFailureResult) {
    optionList list(sectionTerminal);
    list.set("banner", u"kept", nullptr);
    std::string name = "x";
    // Each case names the dialog for failure messages and the function name that its
    // internal-error box must contain.
    struct {
        const char* dialog;
        const char* function;
        std::function<bool()> open;
    } cases[] = {
        {"options editor", "_options_createWindow",
         [&] {
             return options_edit(list, nullptr, nullptr, optionsKindTemplate, findVersionPlugin("6.2.80"),
                                 u"t", -1, -1, false, false);
         }},
        {"manual options editor", "_options_createWindow",
         [&] {
             return options_editManual(list, nullptr, "", optionsKindTemplate, u"t", -1, -1, false, false);
         }},
        {"file name", "inputFileNameDialog", [&] { return inputFileNameDialog(1, name); }},
        {"DHCP options", "_options_createWindow", [] { return DHCP_optionsDialog(0, true); }},
        {"change IP", "DHCP_IPDialog", [] { return DHCP_IPDialog(); }},
        {"add terminal", "addTerminalDialog", [] { return addTerminalDialog() != nullptr; }},
        {"copy", "copyToDialog", [] { return copyToDialog(); }},
    };
    for (auto& c : cases) {
        // The failure and the box's answer are set up again for each case, so each dialog meets
        // its own failed creation.
        platform::failWindowCreations(1);
        desk.queueAnswer(platform::IDRETRY);
        size_t before = desk.boxes().size();
        EXPECT_FALSE(c.open()) << c.dialog;
        ASSERT_EQ(before + 1, desk.boxes().size()) << c.dialog;
        const platform::boxRecord box = desk.boxes().back();
        EXPECT_EQ(u"INTERNAL ERROR", box.caption) << c.dialog;
        // The box text names the function whose window could not be made.
        EXPECT_NE(std::string::npos, consoletest::utf8(box.text).find(c.function)) << c.dialog;
        EXPECT_TRUE(platform::isWindowEnabled(mainWindowHandle)) << c.dialog;
    }
    // Both options editors failed without touching the caller's list, so it still holds its one
    // item, banner=kept.
    EXPECT_EQ("banner=kept", std::string(list.items.items[0]->key.text) + "=" +
                                 consoletest::utf8(list.items.items[0]->value.text));
    // The file-name dialog cleared the name even though its window was never made.
    EXPECT_EQ("", name);
}

TEST_F(ModalDialogs, ADialogOpenedAgainStartsAfresh) {
    // The first opening is left by its close box, the second starts with the new caller's input.
    std::string first, second;
    later([&] {
        // The first opening shows the name passed in, "one".
        first = text(in(u"NVInputFileName", "input#fileName"));
        platform::userCloseWindow(window(u"NVInputFileName"));
    });
    std::string name = "one";
    EXPECT_FALSE(inputFileNameDialog(1, name));
    later([&] {
        // The second opening shows "two", the new caller's name, with nothing left over from the
        // closed first window.
        second = text(in(u"NVInputFileName", "input#fileName"));
        engine::keyDown(window(u"NVInputFileName"), 13);
    });
    name = "two";
    EXPECT_TRUE(inputFileNameDialog(1, name));
    EXPECT_EQ("one", first);
    EXPECT_EQ("two", second);
    EXPECT_EQ("two", name);
    EXPECT_TRUE(mainWindowBack());
}

} // namespace
