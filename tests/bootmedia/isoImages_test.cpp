// ISO images of the wizard and of the CD page of the tools mode, read back with isoinfo: the volume,
// the El Torito no-emulation boot, every path and its content; failures of the image builder, which
// never cost the file the user chose; a build, made, failed or cancelled, leaves no staging folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <sys/stat.h>

#include "appMessage.h"
#include "bootMediaTestSupport.h"
#include "cdImageGenerator.h"
#include "engineInput.h"
#include "formReaders.h"
#include "usbWizardState.h"
#include "utf.h"
#include "waitUntil.h"
#include "window.h"

using namespace mediatest;

namespace {

// Lists every path in the image as isoinfo -f prints it, dropping empty lines and sorting the
// rest, so a comparison does not depend on the order in which the builder laid out directories and
// files.
std::string isoListing(const std::string& image) {
    std::istringstream in(fdktest::toolOutput("isoinfo", {"-f", "-i", image}));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

// Returns the bytes of one file inside the image, addressed by its ISO 9660 name with the version
// suffix, such as "/BOOT/KERNEL.;1".
std::string isoFile(const std::string& image, const std::string& path) {
    return fdktest::toolOutput("isoinfo", {"-x", path, "-i", image});
}

// The lines of `isoinfo -d` that name the volume and the boot image.
std::string isoDescription(const std::string& image) {
    // Only the lines starting with one of the kept prefixes are returned, each with its leading
    // blanks and tabs removed first, so the other lines of isoinfo -d, which a builder may change,
    // stay out of the comparisons.
    std::istringstream in(fdktest::toolOutput("isoinfo", {"-d", "-i", image}));
    std::string out;
    for (std::string line; std::getline(in, line);) {
        // A line made only of blanks and tabs has no first non-blank character and is skipped
        // before the prefix test.
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        line = line.substr(start);
        // rfind(keep, 0) == 0 is a starts-with test: the search is anchored at position 0, so a
        // prefix that appears later in the line does not count.
        for (const char* keep : {"Volume id:", "Publisher id:", "Data preparer id:", "El Torito",
                                 "Boot media", "Nsect", "Bootid"})
            if (line.rfind(keep, 0) == 0) out += line + "\n";
    }
    return out;
}

// The image builds' staging folder in the user's temporary folder is still there.
bool stagingLeft(const std::string& root) {
    // The path is relative to the test folder's platform root, where the user's temporary folder
    // lives for these tests; the builds must remove this folder whether they succeed, fail or are
    // cancelled.
    return std::filesystem::exists(root + "platform/tmp/norvex_iso_generator");
}

class IsoImages : public bootMediaTest {
  protected:
    // Writes a shell script with the given body to the same file on each call, so a later call
    // replaces the previous builder, and makes it executable with mode 0755 so it can be started
    // in place of the real image builder.
    std::string fakeBuilder(const std::string& body) {
        std::string path = dir.file("isobuilder");
        fdktest::writeFile(path, "#!/bin/sh\n" + body + "\n");
        chmod(path.c_str(), 0755);
        return path;
    }
    // Through the wizard's pages to the ISO button, with the image going to `path` (none: cancel).
    void makeWizardImage(std::optional<std::string> path) {
        // The scripted services report no administrator rights before the wizard opens.
        services.administrator = false;
        openWizard(false);
        // The tab of page 7 is clicked first, since the version select and the ISO button belong
        // to that page.
        ASSERT_TRUE(click("div[panel='panel-wizard7']"));
        engine::chooseOption(find("widget#version_select option[value='7.1.10']"));
        // The option choice posts work to the window; running the posted messages lets it finish
        // before the done button is pressed.
        runPosted();
        // The answer is queued before the click because the done button opens the save dialog
        // synchronously; a missing path answers the dialog as cancelled.
        desktop->queueFileAnswer(path ? std::optional<std::u16string>(platform::utf8ToUtf16(*path))
                                      : std::nullopt);
        click("button#wizard_done");
    }
    // Collects entries of the test folder whose names begin with ".out.iso"; a build, whatever its
    // outcome, must leave none beside the chosen file.
    std::vector<std::string> strayFiles() {
        std::vector<std::string> out;
        for (auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind(".out.iso", 0) == 0) out.push_back(e.path().string());
        return out;
    }
};

// The image is pre-filled with other bytes so that every check below reads what the build wrote
// over it, not a file left from before.
TEST_F(IsoImages, TheWizardsImage) {
    std::string image = dir.file("out.iso");
    fdktest::writeFile(image, "an older image");
    makeWizardImage(image);
    EXPECT_TRUE(boxes().empty());
    const char* result = nullptr;
    // The wait page's text names the chosen file, which shows the build completed and wrote to
    // that path.
    HTMLayoutGetElementInnerText(find("div#wizardwait div#text"), &result);
    EXPECT_EQ("ISO образ с операционной системой тонких клиентов Norvex подготовлен для записи на USB-флэш и "
              "находится в\n" +
                  image + "\n\nДля записи образа на USB мы рекомендуем использовать приложение Rufus",
              std::string(result));
    // Exactly one dialog is expected, a save dialog offering the default file name and an *.iso
    // filter.
    auto dialogs = desktop->fileDialogs();
    ASSERT_EQ(1u, dialogs.size());
    EXPECT_TRUE(dialogs[0].save);
    EXPECT_EQ(u"norvex.iso", dialogs[0].params.fileName);
    EXPECT_EQ(u"Сохранение образа компакт-диска", dialogs[0].params.title);
    EXPECT_EQ(u"*.iso", dialogs[0].params.filters.at(0).second);

    EXPECT_EQ("Volume id: Norvex Boot USB\nPublisher id: Norvex\nData preparer id: Norvex\n"
              "El Torito VD version 1 found, boot catalog is in sector 31\nBootid 88 (bootable)\n"
              "Boot media 0 (No Emulation Boot)\nNsect 4\n",
              [&] {
                  // The boot catalog's sector depends on how the builder laid out the image, so it
                  // is replaced by 31 before the comparison: from "...catalog is in sector 35\n",
                  // at points at "sector ", and the digits from at + 7 up to the newline become
                  // "31".
                  std::string d = isoDescription(image);
                  size_t at = d.find("sector ");
                  return at == std::string::npos ? d : d.replace(at + 7, d.find('\n', at) - at - 7, "31");
              }());
    // Unlike the CD image below, the wizard's image carries the EFI loaders, a GRUB configuration
    // and the install folder's readme.
    EXPECT_EQ("/BOOT\n/BOOT/BOOT.CAT;1\n/BOOT/ISOLINUX.BIN;1\n/BOOT/ISOLINUX.CFG;1\n/BOOT/KERNEL.;1\n"
              "/BOOT/MEMTEST.;1\n/CONFIGS\n/CONFIGS/INITRD.FDK;1\n/EFI\n/EFI/BOOT\n/EFI/BOOT/BOOTIA32.EFI;1\n"
              "/EFI/BOOT/BOOTX64.EFI;1\n/EFI/BOOT/GRUB.CFG;1\n/INSTALL\n/INSTALL/README.TXT;1\n/PACKAGES\n"
              "/PACKAGES/INITRD.IMG;1\n/PACKAGES/KERNEL.;1\n/PACKAGES/MEMTEST.;1\n",
              isoListing(image));
    struct file {
        const char* path;
        std::string bytes;
    } files[] = {
        {"/BOOT/ISOLINUX.CFG;1",
         "default norvex\nlabel norvex\n  kernel KERNEL\n  append nvboot=usb1 quiet\nlabel "
         "memtest\n  kernel MEMTEST\nlabel local\n  localboot 0\n"},
        {"/BOOT/KERNEL.;1", "kernel 7.1.10"},
        {"/BOOT/MEMTEST.;1", "memtest 7.1.10"},
        {"/PACKAGES/KERNEL.;1", "kernel 7.1.10"},
        {"/PACKAGES/INITRD.IMG;1", std::string(5000, 'i')},
        {"/CONFIGS/INITRD.FDK;1",
         "wifi_country = RU\r\nnetwork_wizard = on\r\nclientIP = *\r\nconfig = network\r\n"},
        {"/INSTALL/README.TXT;1", "During installation to a local disk\nfiles from this directory will be "
                                  "copied\nto configs/ directory.\n"},
        {"/EFI/BOOT/BOOTX64.EFI;1", "x64 loader"},
    };
    for (auto& f : files)
        EXPECT_EQ(f.bytes, isoFile(image, f.path)) << f.path;
    // The loader, with its boot information table filled in by the builder.
    std::string loader = isoFile(image, "/BOOT/ISOLINUX.BIN;1");
    // The loader is compared in parts: its first 8 bytes and everything from byte 64 on must keep
    // the fill byte, while bytes 8 to 63 are left out of the comparison.
    ASSERT_EQ(2048u, loader.size());
    EXPECT_EQ(std::string(8, '\x17'), loader.substr(0, 8));
    EXPECT_EQ(std::string(2048 - 64, '\x17'), loader.substr(64));
    EXPECT_TRUE(strayFiles().empty());
    EXPECT_FALSE(stagingLeft(dir.path()));
}

// Each row replaces the builder with a script that fails in its own way and checks the same
// outcome: the two error boxes, the older file untouched, no stray or staging files, and the
// wizard window closed.
TEST_F(IsoImages, BuilderFailuresKeepTheChosenFile) {
    std::string image = dir.file("out.iso");
    struct row {
        const char* what;
        const char* builder;
        int timeoutMs;
        const char* logged; // how the program log's line of the builder ends
    } rows[] = {
        {"exit code 1", "echo cannot >&2; exit 1", 30000, "failed (exit code 1): cannot"},
        {"exit code 0 and no image", "exit 0", 30000, "ended well but wrote no image."},
        {"an empty image", "while [ \"$1\" != -o ]; do shift; done; : > \"$2\"; exit 0", 30000,
         "ended well but wrote no image."},
        // Long enough for a loaded machine to start the builder's shell and have it say its word.
        {"a time-out", "echo started; sleep 600", 5000, "timed out (exit code 137): started"},
    };
    // The rows share the test folder and the wizard's state, so each one rewrites the older image,
    // installs its builder and sets its time-out before running the wizard again.
    for (auto& r : rows) {
        fdktest::writeFile(image, "an older image");
        tools.isoBuilder = fakeBuilder(r.builder);
        tools.timeoutMs = r.timeoutMs;
        // The log size before the build marks where this row's lines begin, so a matching line
        // left by an earlier row cannot satisfy this row.
        size_t logged = programLog().size();
        makeWizardImage(image);
        std::vector<std::string> log = programLog();
        // std::min keeps the starting offset inside the log even if the log were shorter than
        // before, so the iterator never passes end().
        EXPECT_TRUE(std::any_of(log.begin() + std::ptrdiff_t(std::min(logged, log.size())), log.end(),
                                [&](const std::string& line) {
                                    // An ends-with test: the line must be at least as long as the
                                    // expected ending, and its last strlen(r.logged) characters
                                    // must equal it.
                                    return line.size() >= strlen(r.logged) &&
                                           line.compare(line.size() - strlen(r.logged), std::string::npos,
                                                        r.logged) == 0;
                                }))
            << r.what;
        EXPECT_EQ(
            (std::vector<std::string>{"Error|Ошибка при формировании образа. Возможно, программа не смогла "
                                      "создать файл в указанном месте из-за отсутствия прав на запись.",
                                      "Ошибка|Произошла ошибка при записи диска"}),
            boxes())
            << r.what;
        EXPECT_EQ("an older image", fdktest::readFile(image)) << r.what;
        EXPECT_TRUE(strayFiles().empty()) << r.what;
        EXPECT_FALSE(stagingLeft(dir.path())) << r.what;
        EXPECT_FALSE(platform::isWindow(usbWizardWindow)) << r.what;
    }
}

// A builder that leaves a daemon holding its output: the image is there as soon as the builder ends.
// The daemon would hold the output past the time-out, which is twice as long as anything a test waits
// for.
TEST_F(IsoImages, ADaemonOfTheBuilderDoesNotHoldTheResult) {
    // The daemon file receives the process id of the detached sleeper, which keeps its inherited
    // output open while the real builder runs.
    std::string image = dir.file("out.iso"), daemon = dir.file("daemon");
    // setsid puts the sleeper in a session of its own, and $0 inside the quoted command is the
    // daemon file's path passed as its first argument; exec makes the written id that of the sleep
    // itself.
    std::string script = "setsid sh -c 'echo $$ > \"$0\"; exec sleep 3600' \"" + daemon + "\" &\n";
    // The wrapper waits until the id is written, so the sleeper exists before the real builder
    // starts.
    script += "while [ ! -s \"" + daemon + "\" ]; do sleep 0.01; done\n";
    // The wrapper then replaces itself with the real builder, handing on the wizard's arguments
    // unchanged.
    tools.isoBuilder = fakeBuilder(script + "exec " + tools.isoBuilder + " \"$@\"");
    // The time-out is twice the program start bound, so finishing within that bound shows the
    // build did not wait for the daemon.
    tools.timeoutMs = int(2 * fdktest::programStart.count());
    auto start = std::chrono::steady_clock::now();
    makeWizardImage(image);
    EXPECT_LT(std::chrono::steady_clock::now() - start, fdktest::programStart) << "well before the time-out";
    // The sleeper is killed once its id is known, so it does not outlive the test.
    if (std::string pid = fdktest::readFile(daemon); !pid.empty()) kill(std::stoi(pid), SIGKILL);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(0u, isoDescription(image).find("Volume id: Norvex Boot USB\n"));
}

TEST_F(IsoImages, CancellingTheSaveDialogGoesBackToThePages) {
    makeWizardImage(std::nullopt);
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(platform::isWindow(usbWizardWindow));
    const char16_t* shown = nullptr;
    // A display of "block" on the tabs means the wizard is back on its pages rather than on the
    // wait page.
    HTMLayoutGetStyleAttribute(find("div#tabs"), "display", &shown);
    EXPECT_EQ(u"block", std::u16string(shown));
    // Nothing of the assembled medium is left in the user's temporary folder, which stays private.
    EXPECT_FALSE(stagingLeft(dir.path()));
    // The temporary folder must exist and carry only owner permissions, 0700, after the staging
    // folder inside it is removed.
    struct stat st;
    ASSERT_EQ(0, stat((dir.path() + "platform/tmp").c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
}

class CdImages : public bootMediaTest {
  protected:
    // Sets up one skin folder holding both pictures and one empty folder, then loads the tools
    // mode's CD page, wrapped in div#utility_fill, into the test's main window, where
    // cdboot_generateImage reads its fields.
    void SetUp() override {
        bootMediaTest::SetUp();
        std::filesystem::create_directories(data("graphic/Blue Sky"));
        fdktest::writeFile(data("graphic/Blue Sky/menu.png"), "menu picture");
        fdktest::writeFile(data("graphic/Blue Sky/wait.png"), "wait picture");
        std::filesystem::create_directories(data("graphic/not a skin"));
        std::string page = "<html><body><div id=utility_fill>" + platform::utf16ToUtf8(utility_cdbootPage()) +
                           "</div></body></html>";
        ASSERT_TRUE(
            HTMLayoutLoadHtml(mainWindow, reinterpret_cast<const uint8_t*>(page.data()), UINT(page.size())));
    }

  public:
    // Fields are looked up in the main window, which holds the CD page; there is no wizard window
    // in these tests.
    HELEMENT field(const std::string& css) { return firstMatch(rootOf(mainWindow), css); }
    // What the tools mode's reactions do for the CD page's radios and selects: the fields they govern
    // become usable.
    void enable(const std::string& css) { HTMLayoutSetElementState(field(css), 0, STATE_DISABLED, true); }
    // The field is enabled first, as the page's reactions would, before its text is replaced; an
    // edit that fails stops the test with the selector named.
    void typeInto(const std::string& css, const std::string& text) {
        enable(css);
        ASSERT_TRUE(engine::replaceText(field(css), text)) << css;
    }
};

TEST_F(CdImages, TheCdImageFromThePageFields) {
    // DHCP, download from TFTP, Ethernet, no skin: the defaults.
    std::string image = dir.file("cd.iso");
    desktop->queueFileAnswer(platform::utf8ToUtf16(image));
    // With the defaults, the image carries only the DHCP and network lines in its first-settings
    // file; the single box shown reports the result.
    EXPECT_TRUE(cdboot_generateImage());
    EXPECT_TRUE(boxes().size() == 1);
    EXPECT_EQ("clientIP = *\r\nconfig = network\r\n", isoFile(image, "/CONFIGS/INITRD.FDK;1"));
    EXPECT_EQ(0u,
              isoDescription(image).find("Volume id: Norvex Boot CD\nPublisher id: Norvex\nData preparer id: "
                                         "Norvex\nEl Torito"));

    // Addresses on the disc, Wi-Fi, a skin; the newest version is the default.
    ASSERT_TRUE(engine::toggle(field("button#radioIPcd")));
    typeInto("input#clientIP", "10.0.0.20");
    typeInto("input#routerIP", "10.0.0.1");
    typeInto("input#tftpIP", "10.0.0.2");
    typeInto("input#tftpPrefix", "\\fleet");
    enable("select#channel");
    ASSERT_TRUE(engine::chooseOption(optionWithText(field("select#networkMedia"), "WiFi Wireless")));
    ASSERT_TRUE(engine::toggle(field("div#skinSelect button[file='Blue Sky']")));
    desktop->queueFileAnswer(platform::utf8ToUtf16(image));
    EXPECT_TRUE(cdboot_generateImage());
    auto shown = boxes();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(
        "Образ сформирован|Образ компакт-диска сформирован и записан в файл:\r\n\r\n" + image +
            "\r\n\r\nОсталось записать его на диск. Вы можете воспользоваться любой программой, записывающей "
            "компакт-диски. Не забудьте, что записывать на диск его следует именно как ОБРАЗ диска (для "
            "Nero: "
            "File > Open > выбрать файл с образом, для Nero Express выбрать \"Disc Image or Saved "
            "Project\").",
        shown[0]);
    // The CD image has no EFI tree and no install folder, and the chosen skin's two pictures are
    // copied into /CONFIGS under upper-case names.
    EXPECT_EQ(
        "/BOOT\n/BOOT/BOOT.CAT;1\n/BOOT/ISOLINUX.BIN;1\n/BOOT/ISOLINUX.CFG;1\n/CONFIGS\n/CONFIGS/"
        "INITRD.FDK;1\n"
        "/CONFIGS/MENU.PNG;1\n/CONFIGS/WAIT.PNG;1\n/PACKAGES\n/PACKAGES/KERNEL.;1\n/PACKAGES/MEMTEST.;1\n",
        isoListing(image));
    // The netmask, the Wi-Fi network name and the channel were not typed; they come from the
    // page's defaults, with the channel select enabled and its preset value taken.
    EXPECT_EQ(
        "clientIP = 10.0.0.20\r\nnetmask = 255.255.255.0\r\nrouterIP = 10.0.0.1\r\ntftpIP = 10.0.0.2\r\n"
        "tftpPrefix = \\fleet\r\nconfig = network\r\nnetmedia = wifi\r\nwifi_ssid = default\r\n"
        "wifi_channel = 6\r\n",
        isoFile(image, "/CONFIGS/INITRD.FDK;1"));
    // The CD's boot entry passes nvboot=cdrom where the wizard's USB image passes nvboot=usb1.
    EXPECT_EQ("default norvex\nlabel norvex\n  kernel KERNEL\n  append nvboot=cdrom quiet\nlabel memtest\n"
              "  kernel MEMTEST\nlabel local\n  localboot 0\n",
              isoFile(image, "/BOOT/ISOLINUX.CFG;1"));
    EXPECT_EQ("menu picture", isoFile(image, "/CONFIGS/MENU.PNG;1"));
}

TEST_F(CdImages, NoStagingFolderLeft) {
    desktop->queueFileAnswer(std::nullopt);
    // Cancelling the save dialog still counts as success and shows no box, yet the staging folder
    // must be gone as after a made image.
    EXPECT_TRUE(cdboot_generateImage()) << "cancelled";
    EXPECT_TRUE(boxes().empty());
    EXPECT_FALSE(stagingLeft(dir.path())) << "cancelled";
    desktop->queueFileAnswer(platform::utf8ToUtf16(dir.file("cd.iso")));
    EXPECT_TRUE(cdboot_generateImage()) << "made";
    EXPECT_TRUE(fdktest::fileExists(dir.file("cd.iso")));
    EXPECT_FALSE(stagingLeft(dir.path())) << "made";
}

// The rows run in order on the same page without resetting it, so each adds its field to what
// earlier rows set: none, then the terminal's address, then an emptied gateway; each time the next
// refusal in the chain is expected.
TEST_F(CdImages, FieldRefusals) {
    ASSERT_TRUE(engine::toggle(field("button#radioIPcd")));
    struct row {
        const char* what;
        std::function<void(CdImages&)> set;
        const char* box;
    } rows[] = {
        {"the terminal's address is required", [](CdImages&) {},
         "Error|Нужно указать обязательный параметр \"IP терминала\"."},
        {"a download needs the TFTP server", [](CdImages& t) { t.typeInto("input#clientIP", "10.0.0.20"); },
         "Error|Выбрано скачать конфигурацию с TFTP-сервера. Однако IP-адрес сервера TFTP не указан или "
         "указан "
         "неверно. "},
        {"an empty field is no address here", [](CdImages& t) { t.typeInto("input#routerIP", ""); },
         "Error|Основной шлюз: incorrect."},
    };
    for (auto& r : rows) {
        r.set(*this);
        EXPECT_FALSE(cdboot_generateImage()) << r.what;
        auto shown = boxes();
        EXPECT_EQ(std::vector<std::string>{r.box}, shown) << r.what;
        // No save dialog is opened for a refused page, so the fields are checked before the user
        // is asked for a file.
        EXPECT_TRUE(desktop->fileDialogs().empty()) << r.what;
    }
}

} // namespace
