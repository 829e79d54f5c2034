/*
 * Exercises the readers that pull values out of the boot-media wizard's HTMLayout page: element
 * text, the HTTP prefix and port, IPv4 fields, the find_all_to_vector collector, valueFromWString
 * and setWizardDriveLetter. Each test gets a fresh popup window of the wizard's class, loads a
 * page of network inputs into it and publishes it as usbWizardWindow, the global the readers find
 * their document through. TearDown clears that global before destroying the window. Failures are
 * checked through internalErrors(), the error tags the readers record, so each test also fixes how
 * many reports a failing read leaves.
 */
#include "formReaders.h"

#include <gtest/gtest.h>

#include <string>

#include "engineInput.h"
#include "testsupport.h"
#include "window.h"

namespace {

// HTMLayout sees each message first; only the ones it leaves unhandled reach the default window
// procedure.
LRESULT wizardProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    bool handled = false;
    LRESULT r = HTMLayoutProcND(h, m, w, l, &handled);
    return handled ? r : platform::defWindowProc(h, m, w, l);
}

// The boot-media wizard's window with a page holding its network fields.
class FormReaders : public fdktest::LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        // Clears windowing state before the class is registered again for this test.
        platform::resetWindowing();
        platform::registerClass(platform::windowClass{u"NVUSBwizard", 0, wizardProc, 0, 0});
        window = platform::createWindow(0, u"NVUSBwizard", u"", platform::WS_POPUP, 0, 0, 900, 800, nullptr,
                                        nullptr);
        ASSERT_NE(nullptr, window);
        load("<html><body><div id=div_network_params>"
             "<input type=text id=httpPrefix value=\"boot/x\">"
             "<input type=text id=httpPort value=\"789\">"
             "<input type=text id=clientIP value=\"10.0.0.5\">"
             "<input type=text id=routerIP value=\"\">"
             "<input type=text id=nameserverIP value=\"10.0.0\">"
             "<p class=note>first</p><p class=note id=second>second <b>bold</b></p>"
             "</div></body></html>");
        // The readers take the wizard's window from this global rather than from a parameter.
        usbWizardWindow = window;
    }
    void TearDown() override {
        // Cleared before the window is destroyed, so the global never names a window that is gone.
        usbWizardWindow = nullptr;
        platform::destroyWindow(window);
        platform::resetWindowing();
        LoggedTest::TearDown();
    }
    void load(const std::string& html) {
        HTMLayoutLoadHtml(window, reinterpret_cast<const uint8_t*>(html.data()), UINT(html.size()));
    }
    // Returns the first element matching the CSS selector, or null when none does.
    HELEMENT find(const char* selector) {
        HELEMENT root = nullptr;
        HTMLayoutGetRootElement(window, &root);
        find_all_to_vector all;
        all.selectIn(root, selector);
        return all.elements.empty() ? nullptr : all.elements[0];
    }
    void setValue(const char* selector, const char16_t* text) {
        // Setting an input's inner text is how the tests change its value.
        HTMLayoutSetElementInnerText16(find(selector), text, UINT(strokaW::lengthOf(text)));
    }
    HWND window = nullptr;
};

TEST_F(FormReaders, ElementTextIsTheFirstMatchCutTo63Units) {
    char16_t text[64];
    // With two p.note elements, the first in document order is read.
    ASSERT_TRUE(getElementText(text, "p.note", window));
    EXPECT_EQ(std::u16string(u"first"), text);
    ASSERT_TRUE(getElementText(text, "div > p#second", window));
    // Text of nested elements is included: the b element's text joins the paragraph's.
    EXPECT_EQ(std::u16string(u"second bold"), text);

    std::u16string longText(100, u'я');
    setValue("input#httpPrefix", longText.c_str());
    // A 64-unit buffer holds 63 units and the terminator, so 100 units come back as the first 63.
    ASSERT_TRUE(getElementText(text, "input#httpPrefix", window));
    EXPECT_EQ(longText.substr(0, 63), text);
    setValue("input#httpPrefix", u"");
    ASSERT_TRUE(getElementText(text, "input#httpPrefix", window));
    // An empty input gives empty text and still succeeds.
    EXPECT_EQ(std::u16string(), text);
    EXPECT_TRUE(internalErrors().empty());

    // A missing element and a missing window each fail, and each leaves one report, in that order.
    EXPECT_FALSE(getElementText(text, "input#nosuch", window));
    EXPECT_FALSE(getElementText(text, "p.note", nullptr));
    EXPECT_EQ((std::vector<std::string>{"win32:125", "win32:122"}), internalErrors());
}

TEST_F(FormReaders, WizardFieldsAreReadFromItsWindow) {
    char prefix[64];
    ASSERT_TRUE(readHttpPrefixInput(prefix));
    EXPECT_STREQ("boot/x", prefix);
    // Each unit keeps its low byte: д is 0x0434.
    setValue("input#httpPrefix", u"nv/д");
    ASSERT_TRUE(readHttpPrefixInput(prefix));
    EXPECT_STREQ("nv/4", prefix);

    uint32_t ip = 1;
    ASSERT_TRUE(getElementIPv4(&ip, "input#clientIP"));
    EXPECT_EQ(0x0500000Au, ip);                         // network byte order: 10 is the lowest byte
    ASSERT_TRUE(getElementIPv4(&ip, "input#routerIP")); // empty is 0.0.0.0
    EXPECT_EQ(0u, ip);
    EXPECT_TRUE(internalErrors().empty());

    ip = 7;
    // A three-part address is refused and leaves the output at 7.
    EXPECT_FALSE(getElementIPv4(&ip, "input#nameserverIP"));
    EXPECT_EQ(7u, ip);
    // A selector matching nothing fails too; the two failures leave three reports between them.
    EXPECT_FALSE(getElementIPv4(&ip, "input#tftpIP"));
    EXPECT_EQ((std::vector<std::string>{"win32:155", "win32:125", "win32:150"}), internalErrors());
}

TEST_F(FormReaders, PortMustBeAPortNumber) {
    struct {
        const char16_t* text;
        uint32_t port; // 0: refused
    } cases[] = {
        {u"789", 789}, {u"65535", 65535}, {u"1", 1},     {u" 80", 80},  {u"8080x", 8080}, {u"0", 0},
        {u"", 0},      {u"abc", 0},       {u"65536", 0}, {u"99999", 0}, {u"-1", 0},       {u"-65535", 0},
    };
    // A leading space and trailing characters are tolerated, so ' 80' gives 80 and '8080x' gives
    // 8080; 0, empty, non-numeric, negative and values above 65535 are refused.
    for (auto& c : cases) {
        setValue("input#httpPort", c.text);
        // Each refused case expects 0, so a refusal overwrites this 12345 rather than keeping it.
        uint32_t port = 12345;
        EXPECT_EQ(c.port != 0, readHttpPortInput(&port))
            << std::string(c.text, c.text + strokaW::lengthOf(c.text));
        EXPECT_EQ(c.port, port);
    }
    // Refused values are not reported as errors.
    EXPECT_TRUE(internalErrors().empty());
}

TEST_F(FormReaders, WithoutAnOpenWizardEveryReaderFails) {
    // Without a wizard window every reader fails and leaves its output as it was.
    usbWizardWindow = nullptr;
    char prefix[64] = "kept";
    uint32_t port = 5, ip = 6;
    EXPECT_FALSE(readHttpPrefixInput(prefix));
    EXPECT_FALSE(readHttpPortInput(&port));
    EXPECT_FALSE(getElementIPv4(&ip, "input#clientIP"));
    EXPECT_STREQ("kept", prefix);
    EXPECT_EQ(5u, port);
    EXPECT_EQ(6u, ip);
    // Three failing reads leave five reports between them.
    EXPECT_EQ((std::vector<std::string>{"win32:122", "win32:122", "win32:142", "win32:122", "win32:150"}),
              internalErrors());

    // A closed wizard leaves no document behind either.
    usbWizardWindow = window;
    // The global still names the window, but the destroyed window has no document, so the read
    // fails with the same tag as a missing window.
    platform::destroyWindow(window);
    EXPECT_FALSE(readHttpPrefixInput(prefix));
    EXPECT_EQ("win32:122", internalErrors().back());
}

TEST_F(FormReaders, CollectorKeepsEveryMatchUntilItGoes) {
    HELEMENT root = nullptr;
    ASSERT_EQ(HLDOM_OK, HTMLayoutGetRootElement(window, &root));
    std::vector<HELEMENT> held;
    {
        find_all_to_vector inputs;
        ASSERT_EQ(HLDOM_OK, inputs.selectIn(root, "input"));
        ASSERT_EQ(5u, inputs.elements.size());
        EXPECT_STREQ("input", elementType(inputs.elements[0]));
        // Copies of the handles are taken while the collector still holds them.
        held = inputs.elements;
        // The page is replaced and a turn of the loop passes: the collected handles still read.
        load("<html><body><p>other</p></body></html>");
        engine::runPostedEvents(window);
        for (size_t i = 0; i < held.size(); ++i)
            EXPECT_STREQ("input", elementType(held[i])) << i;
        const char* value = nullptr;
        // The third handle is clientIP, still reading its old value after the page was replaced.
        ASSERT_EQ(HLDOM_OK, HTMLayoutGetElementInnerText(held[2], &value));
        EXPECT_STREQ("10.0.0.5", value);
    }
    // Released with the collector: gone after the next turn.
    engine::runPostedEvents(window);
    // A released handle gives no element type.
    for (HELEMENT he : held)
        EXPECT_EQ(nullptr, elementType(he));
}

TEST_F(FormReaders, ValuesAndTheWizardTarget) {
    VALUE v;
    // The VALUE is a T_STRING holding the text and its length.
    valueFromWString(&v, strokaW(u"10.0.0.9"));
    EXPECT_EQ(T_STRING, v.t);
    EXPECT_EQ(std::u16string(u"10.0.0.9"), std::u16string(v.s, v.n));
    ASSERT_EQ(HLDOM_OK, HTMLayoutControlSetValue(find("input#clientIP"), &v));
    ValueClear(&v);
    uint32_t ip = 0;
    ASSERT_TRUE(getElementIPv4(&ip, "input#clientIP"));
    EXPECT_EQ(0x0900000Au, ip);
    // A null string gives an empty T_STRING rather than a failure.
    valueFromWString(&v, static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(T_STRING, v.t);
    EXPECT_EQ(0u, v.n);
    ValueClear(&v);

    usbWizardTarget.assignW(u"C:/Users/x/Temp/norvex_iso_generator/");
    // Whatever path the target held, it is left holding just the drive letter, length 1.
    setWizardDriveLetter(u'E');
    EXPECT_EQ(1u, usbWizardTarget.length);
    EXPECT_EQ(std::u16string(u"E"), usbWizardTarget.text);
    // Cleared so later tests see an empty target.
    usbWizardTarget.clear();
}

} // namespace
