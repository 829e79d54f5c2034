// The medium's files as the wizard's pages leave them: a table of page states, each set through the
// input interface, to the exact configs/initrd.fdk and the other texts; the values the wizard keeps
// under HKCU; the configuration exports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "CLSI.h"
#include "bootMediaTestSupport.h"
#include "configExport.h"
#include "engineInput.h"
#include "formReaders.h"
#include "mediumFiles.h"
#include "registry.h"
#include "terminalRegistry.h"
#include "usbWizardState.h"
#include "utf.h"
#include "window.h"
#include "wizardSettings.h"

using namespace mediatest;

namespace {

class MediumFiles : public bootMediaTest {
  public:
    // The wizard window's root element, the form that the version lookup and the medium writer
    // read.
    HELEMENT root() {
        HELEMENT r = nullptr;
        HTMLayoutGetRootElement(usbWizardWindow, &r);
        return r;
    }
    // The wizard's files for the page state the steps leave, written into a fresh folder.
    bool write(const std::function<void()>& steps, std::string& folder, bool fresh = true) {
        // Deleting the wizard's settings key makes the wizard open with its defaults, so one row's
        // stored choices do not leak into the next; false keeps them, for tests of the stored
        // values.
        if (fresh) platform::regDeleteKey(platform::regRoot::currentUser, wizardSettingsKey);
        openWizard(false);
        click("button#usbiso"); // every page can be reached without a disk
        steps();
        // Each call writes into a new numbered folder, medium1/ then medium2/ and so on, so
        // earlier results are never overwritten.
        folder = dir.path() + "medium" + std::to_string(++written) + "/";
        std::filesystem::create_directories(folder);
        std::string version;
        // The && means the medium files are written only when a version folder was found; either
        // failure makes the call return false.
        bool ok = USBwizard_getVersionFolder(root(), version) &&
                  USBwizard_writeMediumFiles(root(), version, folder);
        // The window is destroyed after every write so the next openWizard builds the pages from
        // the stored settings again.
        platform::destroyWindow(usbWizardWindow);
        return ok;
    }
    // Reads a narrow string value from the wizard's settings key into a zeroed 64-byte buffer and
    // returns it up to its first zero byte.
    std::string storedString(const char* name) {
        platform::regKey* key = platform::regOpenKey(platform::regRoot::currentUser, wizardSettingsKey);
        char text[64] = {};
        uint32_t size = sizeof text, type = 0;
        platform::regQueryValueA(key, name, &type, text, &size);
        platform::regCloseKey(key);
        return text;
    }
    // Shows a page through its tab (the page shown is checked when left).
    void page(int n) { click("div[panel='panel-wizard" + std::to_string(n) + "']"); }
    // The country is picked by the option's text, then the posted messages are run so the choice's
    // handler completes before later steps.
    void chooseCountry(const std::string& code) {
        ASSERT_TRUE(engine::chooseOption(optionWithText(find("select#wifi_country"), code))) << code;
        runPosted();
    }
    // Counts writes for the folder names, across all calls in one test.
    int written = 0;
};

// A null initrd marks a row whose write must be refused, with the given box as the first one
// shown; otherwise the write must succeed, the file must match exactly and no box must appear.
TEST_F(MediumFiles, PageStatesToTheExactFirstSettings) {
    struct row {
        const char* what;
        std::function<void(MediumFiles&)> steps;
        const char* initrd;
        const char* boxes;
    } rows[] = {
        {"network set-up at first boot: never a netmedia line",
         [](MediumFiles& t) {
             t.page(3);
             t.click("button#network_local");
             t.click("button#use_wifi");
             t.click("button#use_netwizard");
         },
         "wifi_country = RU\r\nnetwork_wizard = on\r\nclientIP = *\r\nconfig = network\r\n", ""},
        {"DHCP over Wi-Fi in Germany",
         [](MediumFiles& t) {
             t.page(3);
             t.click("button#network_net");
             t.click("button#use_wifi");
             t.chooseCountry("DE");
         },
         "wifi_country = DE\r\nclientIP = *\r\nnetmedia = wifi\r\nconfig = network\r\n", ""},
        {"static, every field left empty or 0.0.0.0",
         [](MediumFiles& t) {
             t.page(3);
             t.click("button#network_local");
             t.type("input#clientIP", "");
             t.type("input#netmask", "0.0.0.0");
             t.type("input#nameserverIP", "");
         },
         "wifi_country = RU\r\nnameserverIP = 0.0.0.0\r\nconfig = network\r\n", ""},
        {"static with everything, DNS as typed, the boot service as TFTP server",
         [](MediumFiles& t) {
             t.page(3);
             t.click("button#network_local");
             t.type("input#clientIP", "192.168.010.20");
             t.type("input#routerIP", "192.168.10.1");
             // The DNS list is written exactly as typed, including the empty entry between the two
             // commas.
             t.type("input#nameserverIP", "8.8.8.8,,8.8.4.4");
             t.page(4);
             t.type("input#tftpIP", "192.168.10.2");
         },
         "wifi_country = RU\r\nclientIP = 192.168.10.20\r\nnetmask = 255.255.255.0\r\nrouterIP = "
         "192.168.10.1\r\nnameserverIP = 8.8.8.8,,8.8.4.4\r\nconfig = network\r\ntftpIP = 192.168.10.2\r\n",
         ""},
        {"HTTP from DHCP with the default port and prefix",
         [](MediumFiles& t) {
             t.page(4);
             t.click("button#config_http");
         },
         "wifi_country = RU\r\nnetwork_wizard = on\r\nclientIP = *\r\nconfig = http\r\ntftpPrefix = "
         "/norvex/\r\n",
         ""},
        {"HTTP with its own server, port and prefix (written under tftpIP)",
         [](MediumFiles& t) {
             t.page(4);
             t.click("button#config_http");
             t.click("button#config_askHTTP");
             t.type("input#httpIP", "10.1.2.3");
             t.type("input#httpPort", "8080");
             t.type("input#httpPrefix", "/fleet/");
         },
         "wifi_country = RU\r\nnetwork_wizard = on\r\nclientIP = *\r\nconfig = http\r\ntftpIP = 10.1.2.3\r\n"
         "httpPort = 8080\r\ntftpPrefix = /fleet/\r\n",
         ""},
        {"HTTP port 0 or empty: no port line",
         [](MediumFiles& t) {
             t.page(4);
             t.click("button#config_http");
             t.type("input#httpPort", "");
             t.type("input#httpPrefix", "");
         },
         "wifi_country = RU\r\nnetwork_wizard = on\r\nclientIP = *\r\nconfig = http\r\n", ""},
        {"HTTP server mistyped: refused at write time too",
         [](MediumFiles& t) {
             t.page(4);
             t.click("button#config_http");
             t.click("button#config_askHTTP");
             t.type("input#httpIP", "10.1.2");
         },
         nullptr, "Error|Сервер TFTP: incorrect."},
        {"a prefix that would add a line of its own is refused",
         [](MediumFiles& t) {
             t.page(4);
             t.click("button#config_http");
             HELEMENT prefix = t.find("input#httpPrefix");
             // The inner text is set directly, bypassing the input interface, so the line break
             // reaches the field; 18 is its byte length, 2 for "/x", 2 for CR LF and 14 for
             // "config = local".
             HTMLayoutSetElementInnerText(prefix, reinterpret_cast<const uint8_t*>("/x\r\nconfig = local"),
                                          18);
         },
         nullptr, "Error|Префикс HTTP: incorrect."},
        {"a wrong DNS list",
         [](MediumFiles& t) {
             t.page(3);
             t.click("button#network_local");
             // Five servers are one more than this list accepts, so the write is refused with the
             // DNS error.
             t.type("input#nameserverIP", "1.1.1.1,2.2.2.2,3.3.3.3,4.4.4.4,5.5.5.5");
         },
         nullptr, "Error|Сервер DNS: incorrect."},
    };
    for (auto& r : rows) {
        std::string folder;
        bool ok = write([&] { r.steps(*this); }, folder);
        // A row expects success exactly when it gives the file's expected text.
        EXPECT_EQ(r.initrd != nullptr, ok) << r.what;
        if (r.initrd) {
            EXPECT_EQ(r.initrd, fdktest::readFile(folder + "configs/initrd.fdk")) << r.what;
        }
        std::vector<std::string> shown = boxes();
        // Only the first box is compared, and an empty string stands for no box at all.
        EXPECT_EQ(std::string(r.boxes), shown.empty() ? "" : shown[0]) << r.what;
    }
}

TEST_F(MediumFiles, TheLoaderFilesAndTheKeptChoices) {
    std::string folder;
    // The expected hash is computed the same way the terminals compute it, so the page's value and
    // the file's line can be compared with it.
    std::string hash = expectedHash("Secret-Password-Longer");
    ASSERT_TRUE(write(
        [&] {
            page(3);
            click("button#network_net");
            page(7);
            engine::chooseOption(find("widget#version_select option[value='7.1.10']"));
            click("button#use_password");
            ASSERT_TRUE(type("input#pass_editValue", "Secret-Password-Longer"));
            // The hash follows every keystroke, over the first 16 characters.
            const char* shown = nullptr;
            HTMLayoutGetElementInnerText(find("input#str_editValue"), &shown);
            EXPECT_EQ(hash, shown);
            // The no-setup choice shows up in the EFI GRUB configuration as the no_setup option on
            // the kernel line.
            click("button#setup_type_nosetup");
        },
        folder));
    EXPECT_EQ("wifi_country = RU\r\nclientIP = *\r\nconfig = network\r\nsetupPassword = " + hash + "\r\n",
              fdktest::readFile(folder + "configs/initrd.fdk"));
    EXPECT_EQ("During installation to a local disk\nfiles from this directory will be copied\nto configs/ "
              "directory.\n",
              fdktest::readFile(folder + "install/readme.txt"));
    EXPECT_EQ("x64 loader", fdktest::readFile(folder + "EFI/BOOT/bootx64.efi"));
    EXPECT_EQ("ia32 loader", fdktest::readFile(folder + "EFI/BOOT/bootia32.efi"));
    EXPECT_NE(std::string::npos,
              fdktest::readFile(folder + "EFI/BOOT/grub.cfg").find("nvboot=usb no_setup quiet"));
    EXPECT_FALSE(fdktest::fileExists(folder + "syslinux.cfg")); // an ISO image boots through isolinux

    // The choices are kept for the next opening; the hash only in its sealed form.
    EXPECT_EQ("RU", storedString("country"));
    // The hive file must not contain the hash as plain text, yet the load function must return it,
    // so it is stored only in an encoded form.
    std::string hive = fdktest::readFile(platform::regHivePath(platform::regRoot::currentUser));
    EXPECT_EQ(std::string::npos, hive.find(hash));
    std::string loaded;
    EXPECT_TRUE(USBwizard_loadHash(loaded));
    EXPECT_EQ(hash, loaded);
    // The network value is preset to 9 so the check shows that the load wrote it; 1 is what the
    // DHCP choice stores.
    uint32_t network = 9;
    std::u16string country;
    EXPECT_TRUE(USBwizard_loadNetworkChoice(network, country));
    EXPECT_EQ(1u, network);

    // The next opening starts from them: DHCP chosen, the password block on with the stored hash.
    openWizard(false);
    UINT state = 0;
    HTMLayoutGetElementState(find("button#network_net"), &state);
    EXPECT_TRUE(state & STATE_CHECKED);
    HTMLayoutGetElementState(find("button#use_password"), &state);
    EXPECT_TRUE(state & STATE_CHECKED);
    HTMLayoutGetElementState(find("div#div_password"), &state);
    EXPECT_FALSE(state & STATE_DISABLED);
    const char* shown = nullptr;
    HTMLayoutGetElementInnerText(find("input#str_editValue"), &shown);
    EXPECT_EQ(hash, shown);
    platform::destroyWindow(usbWizardWindow);

    // Without the password the stored hash is emptied and no line is written.
    ASSERT_TRUE(write(
        [&] {
            page(7);
            click("button#use_password");
        },
        folder, false));
    EXPECT_EQ(std::string::npos, fdktest::readFile(folder + "configs/initrd.fdk").find("setupPassword"));
    EXPECT_TRUE(USBwizard_loadHash(loaded));
    EXPECT_EQ("", loaded);

    // Another writer holds the user's hive (held throughout: a short bound races nothing): the medium is
    // written all the same, and the choices kept without a Save, the window's placement among them, are
    // not stored; the log says why.
    fdktest::variableScope wait("FDK_TEST_HIVE_LOCK_WAIT_MS", "100");
    // The test takes the exclusive lock on the hive's lock file itself and holds it until the
    // write ends, so every store during the write finds it taken.
    int held =
        open((platform::regHivePath(platform::regRoot::currentUser) + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, flock(held, LOCK_EX));
    size_t logged = programLog().size();
    bool ok = write(
        [&] {
            page(3);
            click("button#use_netwizard");
        },
        folder, false);
    flock(held, LOCK_UN);
    close(held);
    EXPECT_TRUE(ok) << "the remembered choices are no part of the medium";
    EXPECT_NE(std::string::npos,
              fdktest::readFile(folder + "configs/initrd.fdk").find("network_wizard = on"));
    EXPECT_TRUE(USBwizard_loadNetworkChoice(network, country));
    EXPECT_EQ(1u, network) << "the choice stored before";
    std::vector<std::string> log = programLog();
    ASSERT_LE(logged, log.size());
    std::vector<std::string> causes;
    // Each new log line is cut after the "-- ERROR -- " marker, whose 12 characters are skipped,
    // leaving only the message.
    for (size_t i = logged; i < log.size(); ++i)
        causes.push_back(log[i].substr(log[i].find("-- ERROR -- ") + 12));
    const std::string why = " not stored: another writer holds the registry hive's lock (errno 110).";
    EXPECT_EQ((std::vector<std::string>{"The wizard's network choice" + why,
                                        "The wizard's setup password" + why, "A window's placement" + why}),
              causes);
    // The disk has no room for the network value: the country beside it is not stored either.
    platform::regFailValueWrite("network", ENOSPC);
    // The injected failure makes the next write of the "network" value fail with ENOSPC; the save
    // must report false and both stored values must keep what was stored before.
    EXPECT_FALSE(USBwizard_saveNetworkChoice(2, u"DE"));
    EXPECT_TRUE(USBwizard_loadNetworkChoice(network, country));
    EXPECT_EQ(1u, network);
    EXPECT_EQ(u"RU", country);
    EXPECT_NE(std::string::npos,
              programLog().back().find("The wizard's network choice not stored: No space left on device"));
    EXPECT_TRUE(internalErrors().empty());
}

// Parses a colon-separated MAC address text.
MAC macFrom(const char* text) {
    MAC mac;
    mac.macFromTextA(text, ':');
    return mac;
}

// Creates a terminal with the given MAC and resolution option and adds its record; when adding
// fails the terminal is freed and null is returned, otherwise the pointer is returned and not
// freed here.
terminal* registered(const char* mac, const char16_t* resolution) {
    terminal* t = new terminal(macFrom(mac));
    t->config.options.set("resolution", resolution, nullptr);
    if (!addTerminalRecord(t)) {
        delete t;
        return nullptr;
    }
    return t;
}

// Decodes a UTF-16 little-endian file: the first two bytes must be FF FE, the rest are read in
// pairs, low byte first, and an odd last byte is ignored; FF FE 61 00 gives "a".
std::string utf16File(const std::string& bytes) {
    std::u16string units;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        units.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    return bytes.substr(0, 2) == "\xFF\xFE" ? platform::utf16ToUtf8(units) : "<no byte-order mark>";
}

TEST_F(MediumFiles, ConfigurationsExportedOntoTheMedium) {
    ASSERT_NE(nullptr, registered("AA:BB:CC:DD:EE:01", u"1920x1080"));
    ASSERT_NE(nullptr, registered("AA:BB:CC:DD:EE:02", u"1024x768"));
    ASSERT_NE(nullptr, registered("BB:BB:BB:BB:BB:BB", u"auto"));
    // The general policy's usb setting is expected in the exported default configuration.
    generalPolicy.set("usb", u"on", nullptr);
    std::string folder;
    ASSERT_TRUE(write(
        [&] {
            page(4);
            click("button#config_local");
            page(5);
            // Real terminals, then the boot-USB entry, which starts chosen.
            std::string options;
            for (HELEMENT o : allMatches(find("select#configSelect"), "option"))
                options += attributeOf(o, "mac") + " ";
            // The configuration select lists the three registered terminals in this order.
            EXPECT_EQ("AA:BB:CC:DD:EE:01 AA:BB:CC:DD:EE:02 BB:BB:BB:BB:BB:BB ", options);
            // The individual table offers a button for the second terminal but none for the BB:...
            // terminal; only the chosen terminal is exported.
            EXPECT_NE(nullptr, find("table#individualConfigSelect button[mac='AA:BB:CC:DD:EE:02']"));
            EXPECT_EQ(nullptr, find("table#individualConfigSelect button[mac='BB:BB:BB:BB:BB:BB']"));
            click("table#individualConfigSelect button[mac='AA:BB:CC:DD:EE:02']");
        },
        folder));
    EXPECT_EQ("wifi_country = RU\r\nnetwork_wizard = on\r\nclientIP = *\r\nconfig = local\r\n",
              fdktest::readFile(folder + "configs/initrd.fdk"));
    std::string general = utf16File(fdktest::readFile(folder + "configs/config.fdk"));
    EXPECT_NE(std::string::npos, general.find("resolution=auto")) << general;
    EXPECT_NE(std::string::npos, general.find("usb=on")) << general; // the general policy merged in
    std::string own = utf16File(fdktest::readFile(folder + "configs/AA.BB.CC.DD.EE.02.fdk"));
    EXPECT_NE(std::string::npos, own.find("resolution=1024x768")) << own;
    // The first terminal was not chosen, so no file of its own is written.
    EXPECT_FALSE(fdktest::fileExists(folder + "configs/AA.BB.CC.DD.EE.01.fdk"));

    // A terminal removed meanwhile stops the export; the default configuration stays written.
    terminal* gone = findTerminalByMac(macFrom("AA:BB:CC:DD:EE:01"));
    ASSERT_FALSE(write(
        [&] {
            page(4);
            click("button#config_local");
            page(5);
            click("table#individualConfigSelect button[mac='AA:BB:CC:DD:EE:01']");
            removeTerminalRecord(gone);
        },
        folder));
    // The removed terminal is freed by the test after the write.
    delete gone;
    // The default configuration is still present after the refused export, and no file is written
    // for the removed terminal.
    EXPECT_TRUE(fdktest::fileExists(folder + "configs/config.fdk"));
    EXPECT_FALSE(fdktest::fileExists(folder + "configs/AA.BB.CC.DD.EE.01.fdk"));
}

TEST_F(MediumFiles, CountryPreselectionFromTheStoredChoice) {
    struct row {
        const char16_t* stored;
        int selected; // options carrying "selected"
        const char* first;
    } rows[] = {{u"", 2, "RU"}, {u"de", 1, "DE"}, {u"US", 2, "US"}, {u"XX", 0, ""}};
    for (auto& r : rows) {
        // The network value 0 is stored with each country so only the country differs between
        // rows.
        USBwizard_saveNetworkChoice(0, r.stored);
        openWizard(false);
        HELEMENT select = find("select#wifi_country");
        EXPECT_EQ(r.selected, int(allMatches(select, "option[selected]").size()));
        EXPECT_EQ(r.first, textOf(firstMatch(select, "option[selected]")));
        // The option count is the same whatever country is stored.
        EXPECT_EQ(4u + 1 + 166, allMatches(select, "option").size());
        platform::destroyWindow(usbWizardWindow);
    }
}

TEST_F(MediumFiles, VersionsOfferedOnlyWithTheBootFilesTheMediumNeeds) {
    // Joins the texts of the version select's options, each followed by a space.
    auto offered = [&] {
        std::string out;
        for (HELEMENT o : allMatches(find("widget#version_select"), "option"))
            out += textOf(o) + " ";
        return out;
    };
    openWizard(false);
    // Both installed versions are offered, 7.3.2 first, and the first option is the current one.
    EXPECT_EQ("7.3.2 7.1.10 ", offered());
    UINT state = 0;
    HTMLayoutGetElementState(find("widget#version_select option"), &state);
    EXPECT_TRUE(state & STATE_CURRENT);
    platform::destroyWindow(usbWizardWindow);
    addSdCard();
    // With an SD card attached and the Raspberry Pi mode, the version list is built only when its
    // page is shown.
    openWizard(true);
    tick();
    EXPECT_EQ("", offered()); // filled each time the page is shown
    click("div[panel='panel-wizard7']");
    EXPECT_EQ(7, shownPage());
    // Once page 7 is shown the Raspberry Pi mode offers 7.1.10 and 7.0.9.
    EXPECT_EQ("7.1.10 7.0.9 ", offered());
}

} // namespace
