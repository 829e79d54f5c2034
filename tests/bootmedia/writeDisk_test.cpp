// Writing a USB disk and an SD card end to end on disk images with the real tools and no mount, read
// back with mtools; the warning a user may decline; tool failures; and the safety rule that only the
// disk checked on the disk page in this opening of the wizard is ever written.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "bootMediaTestSupport.h"
#include "engineInput.h"
#include "formReaders.h"
#include "usbWizardState.h"
#include "utf.h"
#include "window.h"

using namespace mediatest;

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : " ") + n;
    return out;
}

class WriteDisk : public bootMediaTest {
  protected:
    // A tool that records its arguments to `log` and exits with `code`.
    std::string fakeTool(const std::string& name, int code) {
        std::string path = dir.file(name);
        fdktest::writeFile(path, "#!/bin/sh\necho \"$@\" >> '" + dir.file(name + ".log") + "'\nexit " +
                                     std::to_string(code) + "\n");
        chmod(path.c_str(), 0755);
        return path;
    }
    bool ran(const std::string& name) { return fdktest::fileExists(dir.file(name + ".log")); }

    // Open in PC mode, list the disks and pass the disk page with `disk`.
    void toVersionPage(const std::string& disk) {
        openWizard(false);
        click("button#wizard_next");
        tick();
        ASSERT_TRUE(engine::chooseOption(find("widget#disk option#" + disk)));
        runPosted();
        ASSERT_TRUE(click("button#wizard_next"));
        ASSERT_EQ(3, shownPage());
        ASSERT_TRUE(click("div[panel='panel-wizard7']"));
        ASSERT_EQ(7, shownPage());
    }
    std::string resultText() {
        const char* t = nullptr;
        HTMLayoutGetElementInnerText(find("div#wizardwait div#text"), &t);
        return t ? t : "";
    }
};

TEST_F(WriteDisk, APartitionedUsbDiskEndToEnd) {
    std::string image = addPartitionedStick();
    const uint64_t at = 1 << 20;
    // What was on the stick goes, whatever its attributes.
    fdktest::writeFile(dir.file("old.txt"), "old");
    ASSERT_TRUE(fdktest::runTool("mcopy", {"-i", image + "@@1048576", dir.file("old.txt"), "::/old.txt"}));
    ASSERT_TRUE(fdktest::runTool("mattrib", {"-i", image + "@@1048576", "+r", "::/old.txt"}));
    ASSERT_TRUE(fdktest::runTool("mmd", {"-i", image + "@@1048576", "::/olddir"}));

    toVersionPage("sdz1");
    engine::chooseOption(find("widget#version_select option[value='7.1.10']"));
    click("button#use_password");
    ASSERT_TRUE(type("input#pass_editValue", "letmein"));
    click("button#setup_type_hidesetup");
    desktop->queueAnswer(platform::IDYES);
    ASSERT_TRUE(click("button#wizard_done"));
    EXPECT_EQ(std::vector<std::string>{"WARNING!|При установке Norvex ВСЕ данные на диске " + dir.path() +
                                       "disks/dev/sdz1 будут удалены. Продолжить?"},
              boxes());
    EXPECT_EQ("USB диск с операционной системой тонких клиентов Norvex готов!", resultText());
    EXPECT_TRUE(platform::isWindow(usbWizardWindow)); // open with its result until closed

    EXPECT_EQ("EFI/ EFI/BOOT/ EFI/BOOT/bootia32.efi EFI/BOOT/bootx64.efi EFI/BOOT/grub.cfg configs/ "
              "configs/initrd.fdk install/ install/readme.txt ldlinux.c32 ldlinux.sys packages/ "
              "packages/initrd.img packages/kernel packages/memtest syslinux.cfg",
              joined(fdktest::fatListing(image, at)));
    struct file {
        const char* path;
        std::string bytes;
    } files[] = {
        {"syslinux.cfg",
         "default norvex\nlabel norvex\n  kernel packages\\kernel\n  append nvboot=usb1 hide_setup "
         "quiet\nlabel memtest\n  kernel packages\\memtest\n"},
        {"configs/initrd.fdk",
         "wifi_country = RU\r\nnetwork_wizard = on\r\nclientIP = *\r\nconfig = network\r\n"
         "setupPassword = " +
             expectedHash("letmein") + "\r\n"},
        {"install/readme.txt", "During installation to a local disk\nfiles from this directory will be "
                               "copied\nto configs/ directory.\n"},
        {"EFI/BOOT/grub.cfg",
         "set timeout=0\nset timeout_style=hidden\nset default=0\nmenuentry \"Thin Client "
         "OS\" {\n\tlinux /EFI/BOOT/bootx64.efi nvboot=usb hide_setup quiet\n}\n"},
        {"EFI/BOOT/bootx64.efi", "x64 loader"},
        {"EFI/BOOT/bootia32.efi", "ia32 loader"},
        {"packages/kernel", "kernel 7.1.10"},
        {"packages/initrd.img", std::string(5000, 'i')},
    };
    for (auto& f : files)
        EXPECT_EQ(f.bytes, fdktest::fatFile(image, at, f.path)) << f.path;

    // The master boot record's code, and the active flag on the partition alone.
    std::string disk = fdktest::fileBytes(image, 0, 512);
    std::string mbr = fdktest::readFile("/usr/lib/SYSLINUX/mbr.bin");
    EXPECT_EQ(mbr, disk.substr(0, mbr.size()));
    EXPECT_EQ('\x80', disk[0x1BE]);
    EXPECT_EQ('\x0C', disk[0x1BE + 4]); // the partition table itself is kept
    EXPECT_EQ(std::string("\x55\xAA"), disk.substr(510, 2));
    // The staging folder is gone; nothing was logged.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "platform/tmp/norvex_usb_generator"));
    EXPECT_EQ(std::vector<std::string>{}, programLog());
}

TEST_F(WriteDisk, AGptStickIsRefusedBeforeAnythingIsWritten) {
    // Its master boot record is the protective one: the loader's record there would not boot.
    std::string gpt = addGptStick();
    std::string image = addPartitionedStick();
    tools.syslinux = fakeTool("syslinux", 0);
    std::string before = fdktest::fileDigest(gpt);
    openWizard(false);
    click("button#wizard_next");
    tick();
    ASSERT_TRUE(engine::chooseOption(find("widget#disk option#sds1")));
    runPosted();
    click("button#wizard_next");
    EXPECT_EQ(std::vector<std::string>{"MBR partition table required.|Disk " + dir.path() +
                                       "disks/dev/sds has a GPT partition table: a boot disk written on it "
                                       "would not start. Give it an MBR (DOS) partition table with one FAT32 "
                                       "partition (this erases the whole disk), or choose another disk."},
              boxes());
    EXPECT_EQ(1, shownPage());
    EXPECT_EQ(nullptr, wizardChosenDisk());
    EXPECT_TRUE(before == fdktest::fileDigest(gpt));

    // A stick that passed the check and was given a GPT table before the write is not touched either.
    ASSERT_TRUE(engine::chooseOption(find("widget#disk option#sdz1")));
    runPosted();
    ASSERT_TRUE(click("button#wizard_next"));
    ASSERT_EQ(3, shownPage());
    ASSERT_TRUE(click("div[panel='panel-wizard7']"));
    ASSERT_TRUE(fdktest::runShell("printf 'label: gpt\\nstart=2048, size=126976, "
                                  "type=EBD0A0A2-B9E5-4433-87C0-68B6B9C4A7C7\\n' | sfdisk -q '" +
                                  image + "'"));
    before = fdktest::fileDigest(image);
    ASSERT_TRUE(click("button#wizard_done"));
    EXPECT_EQ(std::vector<std::string>{"Ошибка|Произошла ошибка при записи диска"}, boxes());
    EXPECT_TRUE(before == fdktest::fileDigest(image));
    EXPECT_FALSE(ran("syslinux"));
}

TEST_F(WriteDisk, AWholeDiskVolumeHasNoMasterBootRecordStep) {
    std::string image = addWholeDiskStick();
    std::string before = fdktest::fileBytes(image, 0, 3);
    toVersionPage("sdy");
    click("div[panel='panel-wizard3']");
    click("button#network_net");
    click("button#use_wifi");
    click("div[panel='panel-wizard7']");
    desktop->queueAnswer(platform::IDYES);
    ASSERT_TRUE(click("button#wizard_done"));
    boxes();
    // 7.3.2 is the newest and has no UEFI loader: no EFI folder.
    EXPECT_EQ("configs/ configs/initrd.fdk install/ install/readme.txt ldlinux.c32 ldlinux.sys packages/ "
              "packages/kernel packages/memtest syslinux.cfg",
              joined(fdktest::fatListing(image, 0)));
    EXPECT_EQ("wifi_country = RU\r\nclientIP = *\r\nnetmedia = wifi\r\nconfig = network\r\n",
              fdktest::fatFile(image, 0, "configs/initrd.fdk"));
    EXPECT_EQ("kernel 7.3.2", fdktest::fatFile(image, 0, "packages/kernel"));
    std::string sector = fdktest::fileBytes(image, 0, 512);
    EXPECT_EQ(before, sector.substr(0, 3)); // the loader's boot sector keeps the jump
    EXPECT_EQ(std::string("\x55\xAA"), sector.substr(510, 2));
    EXPECT_NE(std::string::npos, sector.find("SYSLINUX"));
}

TEST_F(WriteDisk, ARaspberryPiCard) {
    std::string image = addSdCard();
    openWizard(true);
    tick();
    ASSERT_TRUE(click("button#wizard_next"));
    ASSERT_EQ(3, shownPage());
    ASSERT_TRUE(click("div[panel='panel-wizard6']"));
    ASSERT_TRUE(engine::chooseOption(find("select#config_resolution option[value='82']")));
    ASSERT_TRUE(engine::chooseOption(find("select#config_rotate option[value='1']")));
    ASSERT_TRUE(click("div[panel='panel-wizard7']"));
    click("button#setup_type_nosetup");
    std::string mbrBefore = fdktest::fileBytes(image, 0, 512);
    desktop->queueAnswer(platform::IDYES);
    ASSERT_TRUE(click("button#generatesd"));
    boxes();
    EXPECT_EQ("SD карта с операционной системой тонких клиентов Norvex для Raspberry\xC2\xA0Pi готова!", [&] {
        const char* t = nullptr;
        HTMLayoutGetElementInnerText(find("div#wizardwait div#text"), &t);
        return std::string(t ? t : "");
    }());
    const uint64_t at = 1 << 20;
    EXPECT_EQ("cmdline.txt config.txt configs/ configs/initrd.fdk overlays/ overlays/vc4.dtbo start.elf",
              joined(fdktest::fatListing(image, at)));
    // The firmware's last line ends before the lines added.
    EXPECT_EQ("arm_64bit=1\ndisable_overscan=1\nhdmi_group=2\nhdmi_mode=82\ndisplay_rotate=1\n",
              fdktest::fatFile(image, at, "config.txt"));
    EXPECT_EQ(
        "no_setup console=serial0,115200 console=tty1 root=/dev/ram0 rootwait quiet nvboot=sd1 extra=long",
        fdktest::fatFile(image, at, "cmdline.txt"));
    EXPECT_EQ("wifi_country = RU\r\nnetwork_wizard = on\r\nclientIP = *\r\nconfig = network\r\n",
              fdktest::fatFile(image, at, "configs/initrd.fdk"));
    EXPECT_EQ(mbrBefore, fdktest::fileBytes(image, 0, 512)); // no loader on a card
}

TEST_F(WriteDisk, DecliningLeavesTheDiskUntouched) {
    std::string image = addPartitionedStick();
    tools.syslinux = fakeTool("syslinux", 0);
    std::string before = fdktest::fileDigest(image);
    toVersionPage("sdz1");
    desktop->queueAnswer(platform::IDNO);
    ASSERT_TRUE(click("button#wizard_done"));
    EXPECT_EQ(1u, boxes().size());
    EXPECT_TRUE(before == fdktest::fileDigest(image));
    EXPECT_FALSE(ran("syslinux"));
    // The pages come back.
    const char16_t* shown = nullptr;
    HTMLayoutGetStyleAttribute(find("div#tabs"), "display", &shown);
    EXPECT_EQ(u"block", std::u16string(shown));
    EXPECT_TRUE(platform::isWindow(usbWizardWindow));
}

TEST_F(WriteDisk, ToolFailuresAreReportedAndCloseTheWizard) {
    std::string image = addPartitionedStick();
    // The loader's installer fails: its box, then the wizard's.
    tools.syslinux = fakeTool("syslinux", 1);
    toVersionPage("sdz1");
    desktop->queueAnswer(platform::IDYES);
    click("button#wizard_done");
    EXPECT_EQ((std::vector<std::string>{
                  "WARNING!|При установке Norvex ВСЕ данные на диске " + dir.path() +
                      "disks/dev/sdz1 будут удалены. Продолжить?",
                  "Error|Ошибка при установке. Возможно, недостаточно прав. Для работы вы должны иметь права "
                  "локального Администратора.",
                  "Ошибка|Произошла ошибка при записи диска"}),
              boxes());
    EXPECT_FALSE(platform::isWindow(usbWizardWindow));
    EXPECT_TRUE(ran("syslinux"));

    // An erase that leaves a folder the medium needs new: a warning, then the write stops there.
    tools.syslinux = "/usr/bin/syslinux";
    ASSERT_TRUE(fdktest::runTool("mmd", {"-i", image + "@@1048576", "::/EFI"}));
    std::string mtools = dir.path() + "mtools/";
    std::filesystem::create_directories(mtools);
    for (const char* tool : {"mdir", "mdel", "mcopy"})
        std::filesystem::create_symlink(std::string("/usr/bin/") + tool, mtools + tool);
    fdktest::writeFile(mtools + "mdeltree", "#!/bin/sh\nexit 1\n");
    chmod((mtools + "mdeltree").c_str(), 0755);
    tools.mtoolsFolder = mtools;
    toVersionPage("sdz1");
    engine::chooseOption(find("widget#version_select option[value='7.1.10']"));
    desktop->queueAnswer(platform::IDYES);
    click("button#wizard_done");
    auto shown = boxes();
    ASSERT_EQ(3u, shown.size());
    EXPECT_EQ("Warning.|Failed to delete all files.", shown[1]);
    EXPECT_EQ("Ошибка|Произошла ошибка при записи диска", shown[2]);
    EXPECT_EQ("EFI/ ldlinux.c32 ldlinux.sys", joined(fdktest::fatListing(image, 1 << 20)));
}

TEST_F(WriteDisk, OnlyTheDiskCheckedInThisOpeningIsEverWritten) {
    std::string image = addPartitionedStick();
    tools.syslinux = fakeTool("syslinux", 0);
    std::string before = fdktest::fileDigest(image);
    auto refusedWithoutTools = [&](const char* what) {
        EXPECT_EQ(std::vector<std::string>{"Ошибка|Произошла ошибка при записи диска"}, boxes()) << what;
        EXPECT_TRUE(before == fdktest::fileDigest(image)) << what;
        EXPECT_FALSE(ran("syslinux")) << what;
        EXPECT_FALSE(platform::isWindow(usbWizardWindow)) << what;
    };

    // An ISO image first: its staging folder is the target while it exists, and nothing names it after.
    services.administrator = false;
    openWizard(false);
    ASSERT_TRUE(click("div[panel='panel-wizard7']"));
    desktop->queueFileAnswer(platform::utf8ToUtf16(dir.file("first.iso")));
    ASSERT_TRUE(click("button#wizard_done"));
    EXPECT_TRUE(fdktest::fileExists(dir.file("first.iso")));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "platform/tmp/norvex_iso_generator"));
    EXPECT_EQ(0u, usbWizardTarget.length);
    click("button#wizard_endcancel");

    // Reopened for a USB disk: to the disk page, back without its check, the last tab, Create.
    services.administrator = true;
    openWizard(false);
    click("button#wizard_next");
    tick();
    ASSERT_EQ(1, shownPage());
    ASSERT_TRUE(click("button#wizard_back"));
    ASSERT_EQ(2, shownPage());
    ASSERT_TRUE(click("div[panel='panel-wizard7']"));
    ASSERT_EQ(7, shownPage());
    EXPECT_TRUE(click("button#wizard_done"));
    refusedWithoutTools("never checked in this opening");

    // A disk checked in an earlier opening does not count either.
    toVersionPage("sdz1");
    platform::destroyWindow(usbWizardWindow);
    openWizard(false);
    click("button#wizard_next");
    tick();
    click("button#wizard_back");
    click("div[panel='panel-wizard7']");
    click("button#wizard_done");
    refusedWithoutTools("checked in the opening before");

    // Mounted after its check: refused too.
    toVersionPage("sdz1");
    disks->mount("8:241", "/media/user/STICK");
    click("button#wizard_done");
    refusedWithoutTools("mounted after the check");
}

} // namespace
