// The disk page: what the one-second scan lists as disks come and go, the "show all disks" question,
// and the check that refuses a volume that is not FAT or is mounted.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "bootMediaTestSupport.h"
#include "engineInput.h"
#include "usbWizardState.h"
#include "utf.h"
#include "wizardDiskScan.h"

using namespace mediatest;

namespace {

std::string ids(const std::vector<HELEMENT>& options) {
    std::string out;
    for (HELEMENT o : options)
        out += (out.empty() ? "" : " ") + attributeOf(o, "id");
    return out;
}

class WizardDiskPage : public bootMediaTest {
  protected:
    std::vector<HELEMENT> listed() { return allMatches(find("widget#disk"), "option"); }
    bool enabled(const std::string& css) {
        UINT s = 0;
        HTMLayoutGetElementState(find(css), &s);
        return !(s & STATE_DISABLED);
    }
    std::string heading() { return textOf(find("b#disktext")); }
    void choose(const std::string& id) {
        ASSERT_TRUE(engine::chooseOption(find("widget#disk option#" + id)));
        runPosted();
    }
};

TEST_F(WizardDiskPage, DisksComeAndGoAndOnlyUnmountedFatPasses) {
    addPartitionedStick();
    // An exFAT stick, a mounted FAT stick, a reader without a card, a fixed FAT disk.
    disks->addDisk("sdx", true, 32 << 20, "8:208");
    std::string exfat(512, '\0');
    std::memcpy(exfat.data(),
                "\xEB\x76\x90"
                "EXFAT   ",
                11);
    {
        std::fstream image(disks->device("sdx"), std::ios::in | std::ios::out | std::ios::binary);
        image.write(exfat.data(), std::streamsize(exfat.size()));
    }
    ASSERT_TRUE(fdktest::makeFatImage(disks->device("sdu"), 16, false, "MOUNTED"));
    disks->addDisk("sdu", true, 16 << 20, "8:192");
    disks->mount("8:192", "/media/user/MOUNTED");
    disks->addDisk("sdv", true, 0, "8:176");
    ASSERT_TRUE(fdktest::makeFatImage(disks->device("sdw"), 16, false, "FIXED"));
    disks->addDisk("sdw", false, 16 << 20, "8:160");

    openWizard(false);
    click("button#wizard_next");
    EXPECT_EQ("Вставьте диск!", heading());
    tick();
    EXPECT_EQ("sdu sdx sdz1", ids(listed()));
    EXPECT_EQ("Выберите диск:", heading());
    EXPECT_TRUE(enabled("button#wizard_next"));

    // exFAT and a mounted volume are refused with their boxes; the page stays.
    struct row {
        const char* id;
        const char* box;
    } rows[] = {
        {"sdx", "FAT or FAT32 filesystem required.|You should format disk to FAT or FAT32 at first."},
        {"sdu", "Disk is in use.|You should unmount disk DEV/sdu at first."},
    };
    for (auto& r : rows) {
        choose(r.id);
        click("button#wizard_next");
        std::string expected = r.box;
        size_t at = expected.find("DEV/");
        if (at != std::string::npos) expected.replace(at, 4, dir.path() + "disks/dev/");
        EXPECT_EQ(std::vector<std::string>{expected}, boxes()) << r.id;
        EXPECT_EQ(1, shownPage()) << r.id;
        EXPECT_EQ(nullptr, wizardChosenDisk()) << r.id;
    }

    // Showing all disks asks first; No leaves the box unchecked and the list as it was.
    desktop->queueAnswer(platform::IDNO);
    click("button#show_alldisks");
    EXPECT_EQ(
        std::vector<std::string>{"Внимание|Все содержимое диска будет удалено при установке Norvex. "
                                 "Используйте этот флажок только если мастер не находит нужный вам диск. "
                                 "Показать все диски?"},
        boxes());
    UINT state = 0;
    HTMLayoutGetElementState(find("button#show_alldisks"), &state);
    EXPECT_FALSE(state & STATE_CHECKED);
    tick();
    EXPECT_EQ("sdu sdx sdz1", ids(listed()));
    desktop->queueAnswer(platform::IDYES);
    click("button#show_alldisks");
    boxes();
    tick();
    EXPECT_EQ("sdu sdw sdx sdz1", ids(listed()));

    // The disk page's own choice passes and fixes the target.
    choose("sdz1");
    click("button#wizard_next");
    EXPECT_EQ(3, shownPage());
    ASSERT_NE(nullptr, wizardChosenDisk());
    EXPECT_EQ("sdz1", wizardChosenDisk()->name);

    // Pulling every disk empties the list and disables the way on.
    click("div[panel='panel-wizard1']");
    for (const char* name : {"sdu", "sdw", "sdx", "sdz"})
        std::filesystem::remove_all(dir.path() + "disks/sys/block/" + name);
    tick();
    EXPECT_EQ("", ids(listed()));
    EXPECT_EQ("Вставьте диск!", heading());
    EXPECT_FALSE(enabled("button#wizard_next"));
    for (int page : {3, 4, 7})
        EXPECT_FALSE(enabled("div[panel='panel-wizard" + std::to_string(page) + "']")) << page;
    // The reader without a card was never logged; nothing else was either.
    EXPECT_TRUE(programLog().empty());
}

TEST_F(WizardDiskPage, AFailingDiskIsLoggedOnceUntilItChanges) {
    disks->addDisk("sds", true, 8 << 20, "8:32");
    std::filesystem::remove(disks->device("sds")); // its node is gone
    openWizard(false);
    click("button#wizard_next");
    for (int i = 0; i < 3; ++i)
        tick();
    auto log = programLog();
    ASSERT_EQ(1u, log.size());
    EXPECT_NE(std::string::npos, log[0].find("Error retrieving information about disk " + dir.path() +
                                             "disks/dev/sds, error 2."))
        << log[0];
}

TEST_F(WizardDiskPage, ASdCardSlotCountsAsRemovable) {
    addSdCard();
    openWizard(true);
    EXPECT_EQ(1, shownPage());
    tick();
    EXPECT_EQ("mmcblk0p1", ids(listed()));
    for (int page : {3, 4, 6, 7})
        EXPECT_TRUE(enabled("div[panel='panel-wizard" + std::to_string(page) + "']")) << page;
}

} // namespace

namespace {

class ToolsModeDiskList : public bootMediaTest {};

TEST_F(ToolsModeDiskList, RebuiltWhenTheSetOfDisksChanges) {
    addPartitionedStick();
    auto load = [&](const std::string& page) {
        return HTMLayoutLoadHtml(mainWindow, reinterpret_cast<const uint8_t*>(page.data()),
                                 UINT(page.size()));
    };
    // A page without the list (any other utility's) is left alone, and nothing is reported.
    ASSERT_TRUE(load("<html><body><widget id=utility_widget type=select></widget></body></html>"));
    refreshUSBDiskListIn(mainWindow);
    EXPECT_TRUE(programLog().empty());
    ASSERT_TRUE(load("<html><body><widget id=USBdisk type=select></widget><button id=generateusb>USB</button>"
                     "</body></html>"));
    auto first = [&](const char* css) { return firstMatch(rootOf(mainWindow), css); };
    auto state = [&](const char* css) {
        UINT s = 0;
        HTMLayoutGetElementState(first(css), &s);
        return s;
    };
    refreshUSBDiskListIn(mainWindow);
    ASSERT_NE(nullptr, first("widget#USBdisk option#sdz1"));
    EXPECT_TRUE(state("widget#USBdisk option#sdz1") & STATE_CHECKED);
    EXPECT_FALSE(state("button#generateusb") & STATE_DISABLED);
    // The same set leaves the list alone, so the user's choice survives the ticks.
    HTMLayoutSetElementState(first("widget#USBdisk option#sdz1"), 0, STATE_CHECKED, true);
    refreshUSBDiskListIn(mainWindow);
    EXPECT_FALSE(state("widget#USBdisk option#sdz1") & STATE_CHECKED);
    std::filesystem::remove_all(dir.path() + "disks/sys/block/sdz");
    refreshUSBDiskListIn(mainWindow);
    EXPECT_EQ(nullptr, first("widget#USBdisk option"));
    EXPECT_TRUE(state("button#generateusb") & STATE_DISABLED);
    EXPECT_TRUE(programLog().empty());
}

} // namespace
