// The wizard's window, page sequences and navigation: Next, Back, Enter, Backspace, tab clicks and the
// checks made when a page is left, driven through the engine's input interface.
#include <gtest/gtest.h>

#include "bootMediaTestSupport.h"
#include "formReaders.h"
#include "usbWizard.h"
#include "usbWizardState.h"
#include "utf.h"
#include "window.h"

using namespace mediatest;

namespace {

std::string utf8Of(const std::u16string& s) {
    return platform::utf16ToUtf8(s);
}

} // namespace

namespace {

std::string sequence() {
    std::string out;
    for (int i = 0; i < usbWizardState.pageCount; ++i)
        out += char('0' + usbWizardState.pages[i]);
    return out;
}

class WizardNavigation : public bootMediaTest {};

TEST_F(WizardNavigation, PageSequencesByModeMediumAndConfigurationSource) {
    struct row {
        bool pi;
        bool admin;
        const char* clicks; // ids clicked in order (page 2 and 4 radios), by "tab:id"
        const char* pages;
        int shown;
    } rows[] = {
        {false, true, "", "21347", 2},
        {false, false, "", "2347", 2},
        {true, true, "", "13467", 1},
        {false, true, "usbiso", "2347", 2},
        {false, true, "usbiso usbboot", "21347", 2},
    };
    for (auto& r : rows) {
        services.administrator = r.admin;
        HWND w = openWizard(r.pi);
        ASSERT_NE(nullptr, w);
        std::string clicks = r.clicks;
        for (size_t at = 0; at < clicks.size();) {
            size_t end = clicks.find(' ', at);
            if (end == std::string::npos) end = clicks.size();
            EXPECT_TRUE(click("button#" + clicks.substr(at, end - at)));
            at = end + 1;
        }
        EXPECT_EQ(r.pages, sequence());
        EXPECT_EQ(r.shown, shownPage());
        EXPECT_EQ("panel-wizard" + std::to_string(r.shown), expandedPanel());
        platform::destroyWindow(w);
        EXPECT_EQ(nullptr, usbWizardWindow);
    }
}

TEST_F(WizardNavigation, AWindowOfItsOwnOverTheMainWindow) {
    HWND w = openWizard(false);
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(u"NVUSBwizard", platform::windowClassName(w));
    EXPECT_EQ(u"Загрузочный USB диск для x86 и x64 (UEFI)", platform::windowText(w));
    EXPECT_EQ(0x80CE0000u, platform::windowStyle(w) & ~platform::WS_VISIBLE);
    platform::rect r;
    platform::getWindowRect(w, r);
    EXPECT_EQ((platform::rect{250, 100, 1150, 900}), r);
    EXPECT_EQ(mainWindow, platform::getOwner(w));
    // Esc closes at once, and the placement is kept for the next time.
    platform::moveWindow(w, 10, 20, 1000, 820);
    EXPECT_TRUE(engine::keyDown(w, 27));
    EXPECT_FALSE(platform::isWindow(w));
    EXPECT_TRUE(boxes().empty());
    w = openWizard(false);
    platform::getWindowRect(w, r);
    EXPECT_EQ((platform::rect{10, 20, 1010, 840}), r);
    platform::destroyWindow(w);

    // The close box closes too, and gives the main window back.
    w = openWizard(false);
    platform::enableWindow(mainWindow, false);
    ASSERT_TRUE(platform::userCloseWindow(w));
    runPosted();
    EXPECT_FALSE(platform::isWindow(w));
    EXPECT_TRUE(platform::isWindowEnabled(mainWindow));
    EXPECT_EQ(nullptr, usbWizardWindow);

    w = openWizard(true);
    EXPECT_EQ(u"Загрузочная SD карта для Raspberry Pi", platform::windowText(w));
    platform::getWindowRect(w, r);
    EXPECT_EQ((platform::rect{250, 100, 1150, 900}), r); // its own placement
    EXPECT_TRUE(boxes().empty());                        // every picture and font of the pages is there
    platform::destroyWindow(w);

    // Opened from the main window, it runs modally until it is closed.
    platform::enableWindow(mainWindow, true);
    ASSERT_TRUE(platform::postMessage(mainWindow, closeWizardMessage, 0, 0));
    USBwizardDialog(false);
    EXPECT_EQ(nullptr, usbWizardWindow);
    EXPECT_TRUE(platform::isWindowEnabled(mainWindow));
}

} // namespace

namespace {

bool enabled(HELEMENT he) {
    UINT s = 0;
    HTMLayoutGetElementState(he, &s);
    return he && !(s & STATE_DISABLED);
}

std::string display(HELEMENT he) {
    const char16_t* v = nullptr;
    HTMLayoutGetStyleAttribute(he, "display", &v);
    std::string out;
    for (; v && *v; ++v)
        out.push_back(char(*v));
    return out;
}

TEST_F(WizardNavigation, DiskPageListsDisksAndEveryPageIsCheckedWhenLeft) {
    addPartitionedStick();
    HWND w = openWizard(false);
    EXPECT_FALSE(enabled(find("button#wizard_back")));
    EXPECT_FALSE(enabled(find("div[panel='panel-wizard3']")));
    ASSERT_TRUE(click("button#wizard_next"));
    EXPECT_EQ(1, shownPage());
    EXPECT_EQ("panel-wizard1", expandedPanel());
    // The scan runs every second while the disk page is shown.
    EXPECT_EQ(nullptr, find("widget#disk option"));
    tick();
    HELEMENT option = find("widget#disk option");
    ASSERT_NE(nullptr, option);
    EXPECT_EQ("sdz1", attributeOf(option, "id"));
    EXPECT_EQ("Выберите диск:", textOf(find("b#disktext")));
    EXPECT_EQ(dir.path() + "disks/dev/sdz1" + "STICK" + "63 MB", textOf(option));
    EXPECT_TRUE(enabled(find("button#wizard_next")));
    for (int page : {3, 4, 7})
        EXPECT_TRUE(enabled(find("div[panel='panel-wizard" + std::to_string(page) + "']"))) << page;
    EXPECT_FALSE(enabled(find("div[panel='panel-wizard5']")));

    // Back from the second page of the sequence is not checked; Next from the disk page is.
    ASSERT_TRUE(click("button#wizard_back"));
    EXPECT_EQ(2, shownPage());
    ASSERT_TRUE(click("div[panel='panel-wizard1']"));
    EXPECT_EQ(1, shownPage());
    ASSERT_TRUE(click("button#wizard_next"));
    EXPECT_EQ(3, shownPage());
    EXPECT_EQ(dir.path() + "disks/dev/sdz1", utf8Of(usbWizardTarget.text));
    EXPECT_TRUE(boxes().empty());

    // Static addresses: each field is checked when the page is left, by any way.
    ASSERT_TRUE(click("button#network_local"));
    ASSERT_TRUE(type("input#netmask", "255.255.0"));
    struct leave {
        const char* how;
        const char* box;
        int shown;
    } leaves[] = {
        {"next", "Error|Маска подсети: incorrect.", 3},
        {"back", "Error|Маска подсети: incorrect.", 3},
        {"tab7", "Error|Маска подсети: incorrect.", 3},
        {"enter", "Error|Маска подсети: incorrect.", 3},
    };
    for (auto& l : leaves) {
        std::string how = l.how;
        if (how == "next") click("button#wizard_next");
        if (how == "back") click("button#wizard_back");
        if (how == "tab7") click("div[panel='panel-wizard7']");
        if (how == "enter") {
            engine::keyDown(w, 13);
            runPosted();
        }
        EXPECT_EQ(std::vector<std::string>{l.box}, boxes()) << l.how;
        EXPECT_EQ(l.shown, shownPage()) << l.how;
        EXPECT_EQ("panel-wizard3", expandedPanel()) << l.how;
    }
    ASSERT_TRUE(type("input#netmask", "255.255.0.0"));
    ASSERT_TRUE(type("input#nameserverIP", "8.8.8.8,"));
    click("button#wizard_next");
    EXPECT_EQ(std::vector<std::string>{"Error|Сервер DNS: incorrect."}, boxes());
    ASSERT_TRUE(type("input#nameserverIP", "8.8.8.8,8.8.4.44"));
    // Backspace while a text field has the focus edits the field only.
    engine::keyDown(w, 8);
    runPosted();
    EXPECT_EQ(3, shownPage());
    ASSERT_TRUE(click("button#wizard_next"));
    EXPECT_EQ(4, shownPage());
    EXPECT_TRUE(boxes().empty());

    // The static network filled in the boot service's address as the TFTP server; a wrong one stops.
    EXPECT_EQ("none", display(find("button#config_askTFTP")));
    ASSERT_TRUE(type("input#tftpIP", "10.0.0"));
    click("button#wizard_next");
    EXPECT_EQ(std::vector<std::string>{"Error|Сервер TFTP: incorrect."}, boxes());
    // The HTTP source checks its own server and port.
    ASSERT_TRUE(click("button#config_http"));
    ASSERT_TRUE(click("button#config_askHTTP"));
    ASSERT_TRUE(type("input#httpIP", "10.0.0.300"));
    click("button#wizard_next");
    EXPECT_EQ(std::vector<std::string>{"Error|Сервер TFTP: incorrect."}, boxes());
    ASSERT_TRUE(type("input#httpIP", "10.0.0.3"));
    ASSERT_TRUE(type("input#httpPort", "99999"));
    click("button#wizard_next");
    EXPECT_EQ(std::vector<std::string>{"Error|Порт HTTP: incorrect."}, boxes());
    ASSERT_TRUE(type("input#httpPort", "8080"));
    ASSERT_TRUE(click("button#wizard_next"));
    EXPECT_EQ(7, shownPage());
    EXPECT_EQ("none", display(find("button#wizard_next")));
    EXPECT_EQ("inline-block", display(find("button#wizard_done")));
    // Enter on the last page does nothing; Backspace from the list goes back a page.
    engine::keyDown(w, 13);
    runPosted();
    EXPECT_EQ(7, shownPage());
    HTMLayoutSetElementState(find("widget#version_select"), STATE_FOCUS, 0, true);
    engine::keyDown(w, 8);
    runPosted();
    EXPECT_EQ(4, shownPage());
    EXPECT_TRUE(boxes().empty());
}

} // namespace
