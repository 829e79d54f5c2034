// The password field of every page: its exact HTML for the callers' arguments, what the engine makes of
// it (at most 16 characters from space to tilde, hidden), and the view button's toggle.
#include <gtest/gtest.h>

#include "engineInput.h"
#include "engineView.h"
#include "passwordInputRow.h"
#include "testsupport.h"
#include "utf.h"
#include "window.h"

namespace {

// Gives each message to the engine first and falls back to the default procedure only when the
// engine leaves it unhandled, so loaded pages get layout, input and focus.
LRESULT pageProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    bool handled = false;
    LRESULT r = HTMLayoutProcND(h, m, w, l, &handled);
    return handled ? r : platform::defWindowProc(h, m, w, l);
}

class PasswordInputRow : public fdktest::LoggedTest {
  protected:
    void SetUp() override {
        fdktest::LoggedTest::SetUp();
        // Windowing is reset before the class is registered, so each test starts without windows
        // or classes left by an earlier one.
        platform::resetWindowing();
        platform::registerClass(platform::windowClass{u"PasswordRowPage", 0, pageProc, 0, 0});
        page =
            platform::createWindow(0, u"PasswordRowPage", u"page", platform::WS_POPUP | platform::WS_VISIBLE,
                                   0, 0, 600, 200, nullptr, nullptr);
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override {
        // The engine's document is closed while its window still exists; the window goes next,
        // then the windowing state is reset for the next test.
        engine::closeDocument(page);
        platform::destroyWindow(page);
        platform::resetWindowing();
        fdktest::LoggedTest::TearDown();
    }
    HWND window() const { return page; }
    void load(const std::u16string& body) {
        std::string html = "<html><body>" + platform::utf16ToUtf8(body) + "</body></html>";
        ASSERT_TRUE(
            HTMLayoutLoadHtml(page, reinterpret_cast<const uint8_t*>(html.data()), UINT(html.size())));
    }
    // Hands back whatever element the callback last stored, or nullptr when the selector matches
    // nothing, which the tests use to check that a button is absent.
    HELEMENT find(const char* css) {
        HELEMENT root = nullptr, found = nullptr;
        HTMLayoutGetRootElement(window(), &root);
        HTMLayoutSelectElements(
            root, css,
            [](HELEMENT he, void* param) {
                *static_cast<HELEMENT*>(param) = he;
                return true;
            },
            &found);
        return found;
    }
    std::string attribute(HELEMENT he, const char* name) {
        const char16_t* value = nullptr;
        HTMLayoutGetAttributeByName(he, name, &value);
        return value ? platform::utf16ToUtf8(value) : "<none>";
    }
    bool focused(HELEMENT he) {
        UINT state = 0;
        HTMLayoutGetElementState(he, &state);
        return state & STATE_FOCUS;
    }
    HWND page = nullptr;
};

// In both outputs, the second and fifth arguments become the input's id and the view button's
// input attribute. The third becomes the tabindex, the fourth the view button's id and the eighth
// the size. The seventh fills novalue. A non-empty sixth argument adds an enter button with
// tabindex 2, and an empty one leaves it out.
TEST_F(PasswordInputRow, TheRowAsEachKindOfCallerBuildsIt) {
    // The password window's field, with an enter button.
    EXPECT_EQ(
        htmlPasswordInputRow(u"", u"DexlinkPassword", u"0", u"view", u"DexlinkPassword", u"password_ok", u"",
                             u"20"),
        u"<div style=\"flow:vertical;\"><div .div_h style=\"width:min-intrinsic;\"><div .div_h "
        u"style=\"width:min-intrinsic;background-color:white;height:1em; border:1px solid  #8380A0;\">"
        u"<input style=\"border:1px solid white\" novalue=\"\" maxLength=16 size=20 id=\"DexlinkPassword\"  "
        u"tabindex=0 type=\"password\" filter=' ~~' value=''></input><button id=\"view\" "
        u"input=\"DexlinkPassword\" tabindex=-1 class=\"command viewbutton\" "
        u"style=\"background-color:white;height:1em\"></button></div><button id=\"password_ok\" tabindex=2 "
        u"class=\"command enterbutton\"></button></div></div>");
    // The storage utility's second field: a placeholder and no enter button.
    EXPECT_EQ(htmlPasswordInputRow(u"", u"NVMaster2", u"1", u"utility_view2", u"NVMaster2", u"",
                                   u"** encrypted **", u"20"),
              u"<div style=\"flow:vertical;\"><div .div_h style=\"width:min-intrinsic;\"><div .div_h "
              u"style=\"width:min-intrinsic;background-color:white;height:1em; border:1px solid  #8380A0;\">"
              u"<input style=\"border:1px solid white\" novalue=\"** encrypted **\" maxLength=16 size=20 "
              u"id=\"NVMaster2\"  tabindex=1 type=\"password\" filter=' ~~' value=''></input><button "
              u"id=\"utility_view2\" input=\"NVMaster2\" tabindex=-1 class=\"command viewbutton\" "
              u"style=\"background-color:white;height:1em\"></button></div></div></div>");
}

TEST_F(PasswordInputRow, TheFieldTakesSixteenPrintableCharactersAndTheViewButtonShowsThem) {
    // The sixth argument is empty here, so the row has no enter button, as the check below
    // confirms.
    load(htmlPasswordInputRow(u"", u"pass_editValue", u"0", u"view", u"pass_editValue", u"", u"", u"34"));
    HELEMENT input = find("input#pass_editValue");
    HELEMENT view = find("button#view");
    ASSERT_TRUE(input && view);
    EXPECT_EQ(find("button.enterbutton"), nullptr);
    // The two accented letters fall outside the filter and are dropped, leaving "psswrd and more
    // than sixteen". Cutting that at 16 characters gives "psswrd and more ", with the trailing
    // space counted.
    ASSERT_TRUE(engine::typeText(input, std::string_view("pässwörd and more than sixteen")));
    const char* text = nullptr;
    HTMLayoutGetElementInnerText(input, &text);
    EXPECT_STREQ(text, "psswrd and more ");

    // Each toggle swaps the type between password and text and gives focus back to the input.
    // Three calls starting from password end on text.
    for (const char* type : {"text", "password", "text"}) {
        passwordInput_toggleView(window(), view);
        EXPECT_EQ(attribute(input, "type"), type);
        EXPECT_TRUE(focused(input));
    }
    EXPECT_TRUE(internalErrors().empty());

    // A view button naming no input of the page changes nothing and is reported.
    HTMLayoutSetAttributeByName(view, "input", u"missing");
    passwordInput_toggleView(window(), view);
    EXPECT_EQ(attribute(input, "type"), "text");
    EXPECT_EQ(internalErrors().size(), 1u);
}

} // namespace
