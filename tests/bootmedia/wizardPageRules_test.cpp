// What clicks on the pages change: the tabs and Next as the medium, the disk scan and the configuration
// source change; the page-4 fields that follow the network choice; the password block and its view
// button; the medium-type page of a console without administrator rights; the password row's markup.
#include <gtest/gtest.h>

#include "CLSI.h"
#include "bootMediaTestSupport.h"
#include "formReaders.h"
#include "passwordInputRow.h"
#include "usbWizardState.h"
#include "window.h"

using namespace mediatest;

namespace {

class WizardPageRules : public bootMediaTest {
  public:
    // An element counts as on unless its state has STATE_DISABLED set.
    bool on(const std::string& css) {
        UINT s = 0;
        HTMLayoutGetElementState(find(css), &s);
        return !(s & STATE_DISABLED);
    }
    bool checked(const std::string& css) {
        UINT s = 0;
        HTMLayoutGetElementState(find(css), &s);
        return s & STATE_CHECKED;
    }
    // Each UTF-16 unit is narrowed to a char, so only ASCII values such as "none" or
    // "inline-block" compare correctly. A null value gives "".
    std::string style(const std::string& css, const char* name) {
        const char16_t* v = nullptr;
        HTMLayoutGetStyleAttribute(find(css), name, &v);
        std::string out;
        for (; v && *v; ++v)
            out.push_back(char(*v));
        return out;
    }
    // "1" or "-" for the tabs of pages 1, 3, 4, 5, 7, then Next.
    std::string tabs() {
        // Pages 2 and 6 are left out. For example, "1---- next" means only the page-1 tab and the
        // Next button are enabled.
        std::string out;
        for (int page : {1, 3, 4, 5, 7})
            out += on("div[panel='panel-wizard" + std::to_string(page) + "']") ? "1" : "-";
        return out + " " + (on("button#wizard_next") ? "next" : "-");
    }
};

// All rows act on one wizard in order, so each row starts from the state the previous row left
// behind.
TEST_F(WizardPageRules, TabsAndNextFollowTheMediumTheDisksAndTheSource) {
    struct row {
        const char* what;
        // The action receives the fixture, so capture-free lambdas can click, add disks and tick
        // through it.
        std::function<void(WizardPageRules&)> act;
        const char* tabs;
    } rows[] = {
        {"opening as an administrator: USB disk, no disk yet", [](WizardPageRules&) {}, "1---- next"},
        {"the ISO image chosen", [](WizardPageRules& t) { t.click("button#usbiso"); }, "-11-1 next"},
        {"the configuration kept on the medium",
         [](WizardPageRules& t) {
             // After the ISO choice has turned off page 1, keeping the configuration on the medium
             // turns on the page-5 tab, giving "-1111".
             t.click("div[panel='panel-wizard4']");
             t.click("button#config_local");
         },
         "-1111 next"},
        {"back to the USB disk with no disk listed",
         [](WizardPageRules& t) {
             t.click("div[panel='panel-wizard2']");
             t.click("button#usbboot");
         },
         "1---- next"},
        {"a disk found",
         [](WizardPageRules& t) {
             // The stick is added before the disk tab is clicked and the page ticks, because the
             // disk list only fills on a tick.
             t.addWholeDiskStick();
             t.click("div[panel='panel-wizard1']");
             t.tick();
         },
         "11111 next"},
        {"TFTP again",
         [](WizardPageRules& t) {
             // Next passes the disk page's check. Switching back to TFTP then turns off the page-5
             // tab, giving "111-1".
             t.click("button#wizard_next");
             t.click("div[panel='panel-wizard4']");
             t.click("button#config_tftp");
         },
         "111-1 next"},
    };
    openWizard(false);
    for (auto& r : rows) {
        r.act(*this);
        EXPECT_EQ(r.tabs, tabs()) << r.what;
    }
    EXPECT_TRUE(boxes().empty());
    // Only the wizard for a Raspberry Pi starts with Next off.
    platform::destroyWindow(usbWizardWindow);
    openWizard(true);
    EXPECT_FALSE(on("button#wizard_next"));
    EXPECT_EQ("none", style("div[panel='panel-wizard2']", "display"));
}

TEST_F(WizardPageRules, ClickRulesOfTheNetworkSourceAndPasswordPages) {
    generalPolicy.set("server", u"10.9.8.7", nullptr);
    services.administrator = false;
    openWizard(false);
    // Without administrator rights the USB disk is not on offer, and says why.
    EXPECT_TRUE(checked("button#usbiso"));
    EXPECT_FALSE(checked("button#usbboot"));
    EXPECT_FALSE(on("button#usbboot"));
    EXPECT_NE(
        std::string::npos,
        textOf(find("div[name='panel-wizard2'] small")).find("Запустите конфигуратор под администратором"));

    click("div[panel='panel-wizard3']");
    EXPECT_FALSE(on("div#div_network_params"));
    EXPECT_FALSE(on("div#div_wifi")); // the terminal's own set-up decides
    click("button#network_local");
    EXPECT_TRUE(on("div#div_network_params"));
    EXPECT_TRUE(on("div#div_wifi"));
    // Choosing network_local puts the policy server into tftpIP and hides the askTFTP button.
    // Choosing network_net clears the field, shows the button again and checks it.
    EXPECT_EQ("10.9.8.7", textOf(find("input#tftpIP")));
    EXPECT_EQ("none", style("button#config_askTFTP", "display"));
    EXPECT_FALSE(checked("button#config_askTFTP"));
    click("button#network_net");
    EXPECT_EQ("", textOf(find("input#tftpIP")));
    EXPECT_EQ("inline-block", style("button#config_askTFTP", "display"));
    EXPECT_TRUE(checked("button#config_askTFTP"));

    click("div[panel='panel-wizard4']");
    click("button#config_http");
    EXPECT_TRUE(on("div#div_httpconfig_params"));
    EXPECT_FALSE(on("div#div_tftpconfig_params"));
    EXPECT_FALSE(on("input#httpIP"));
    // The askHTTP button toggles: the first click enables httpIP and fills in the server, and the
    // second click clears it.
    click("button#config_askHTTP");
    EXPECT_TRUE(on("input#httpIP"));
    EXPECT_EQ("10.9.8.7", textOf(find("input#httpIP")));
    click("button#config_askHTTP");
    EXPECT_EQ("", textOf(find("input#httpIP")));

    click("div[panel='panel-wizard7']");
    EXPECT_FALSE(on("div#div_password"));
    click("button#use_password");
    EXPECT_TRUE(on("div#div_password"));
    // The hash of an empty field is shown like any other; the view button shows the characters.
    type("input#pass_editValue", "x");
    type("input#pass_editValue", "");
    EXPECT_EQ(expectedHash(""), textOf(find("input#str_editValue")));
    click("button#view");
    EXPECT_EQ("text", attributeOf(find("input#pass_editValue"), "type"));
    click("button#view");
    EXPECT_EQ("password", attributeOf(find("input#pass_editValue"), "type"));
    click("button#setup_type_nosetup");
    // The no-setup button sets setupType to 2, the type whose loader texts carry " no_setup".
    EXPECT_EQ(2, usbWizardState.setupType);
    EXPECT_TRUE(boxes().empty());
}

TEST(PasswordInputRow, TheMarkupOfEveryPasswordField) {
    // The id comes from the second and fifth arguments, the tabindex from the third, the view
    // button's id from the fourth, and the size from the last. An empty sixth argument adds no
    // enter button.
    EXPECT_EQ(
        u"<div style=\"flow:vertical;\"><div .div_h style=\"width:min-intrinsic;\"><div .div_h "
        u"style=\"width:min-intrinsic;background-color:white;height:1em; border:1px solid  #8380A0;\">"
        u"<input style=\"border:1px solid white\" novalue=\"\" maxLength=16 size=34 id=\"pass_editValue\"  "
        u"tabindex=0 type=\"password\" filter=' ~~' value=''></input><button id=\"view\" "
        u"input=\"pass_editValue\" tabindex=-1 class=\"command viewbutton\" "
        u"style=\"background-color:white;height:1em\"></button></div></div></div>",
        htmlPasswordInputRow(u"", u"pass_editValue", u"0", u"view", u"pass_editValue", u"", u"", u"34"));
    // A non-empty sixth argument adds a button with that id, tabindex=2 and class enterbutton,
    // placed after the inner div closes.
    std::u16string withEnter = htmlPasswordInputRow(u"", u"DexlinkPassword", u"0", u"view",
                                                    u"DexlinkPassword", u"password_ok", u"", u"20");
    EXPECT_NE(
        std::u16string::npos,
        withEnter.find(u"</div><button id=\"password_ok\" tabindex=2 class=\"command enterbutton\"></button>"
                       u"</div></div>"));
}

} // namespace
