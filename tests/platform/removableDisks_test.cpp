// The removable-disk scan over a fixture sysfs tree, and boot sectors read from disk images made with
// the real formatting tool.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "diskFixture.h"
#include "removableDisks.h"
#include "testsupport.h"
#include "volumeInfo.h"

using namespace platform;

namespace {

std::string describe(const std::vector<diskVolume>& volumes) {
    std::string out;
    for (const diskVolume& v : volumes) {
        if (!out.empty()) out += ", ";
        out +=
            v.name + "@" + v.disk + "+" + std::to_string(v.offset) + ":" + std::to_string(v.size >> 20) + "M";
        if (v.partition) out += " p" + std::to_string(v.partition);
        if (!v.removable) out += " fixed";
        if (v.mounted) out += " mounted";
    }
    return out;
}

TEST(RemovableDisks, OnlyDisksThatCanTakeABootMediumAreOffered) {
    fdktest::TempDir dir;
    fdktest::diskFixture f(dir.path());
    // The system disk: / on sda2, swap on sda3.
    f.addDisk("sda", false, 0, "8:0");
    f.addPartition("sda", "sda1", 1, 2048, 2048, "8:1");
    f.addPartition("sda", "sda2", 2, 4096, 400000, "8:2");
    f.addPartition("sda", "sda3", 3, 404096, 4096, "8:3");
    f.mount("8:2", "/");
    f.addSwap("/dev/sda3");
    // A USB disk with a partition table, a whole-disk one and a reader without a card.
    f.addDisk("sdb", true, 64 << 20, "8:16");
    f.addPartition("sdb", "sdb1", 1, 2048, 129024, "8:17");
    f.addDisk("sdc", true, 32 << 20, "8:32");
    f.addDisk("sdd", true, 0, "8:48");
    // A second fixed disk: offered only when every disk is asked for.
    f.addDisk("sde", false, 16 << 20, "8:64");
    // An SD card (its slot does not call itself removable), an eMMC boot area and a loop device.
    f.addDisk("mmcblk0", false, 8 << 20, "179:0");
    f.addPartition("mmcblk0", "mmcblk0p1", 1, 8192, 8192, "179:1");
    f.addDisk("mmcblk1boot0", false, 4 << 20, "179:8");
    f.addDisk("loop0", true, 4 << 20, "7:0");
    // A USB disk the desktop mounted: listed, marked.
    f.addDisk("sdf", true, 8 << 20, "8:80");
    f.addPartition("sdf", "sdf1", 1, 2048, 14336, "8:81");
    f.mount("8:81", "/media/user/STICK\\040ONE");
    // USB disks holding swap, and /boot through a device-mapper device: system disks.
    f.addDisk("sdg", true, 8 << 20, "8:96");
    f.addPartition("sdg", "sdg1", 1, 2048, 14336, "8:97");
    f.addSwap("/dev/sdg1");
    f.addDisk("sdh", true, 8 << 20, "8:112");
    f.addPartition("sdh", "sdh1", 1, 2048, 14336, "8:113");
    f.addMapped("dm-0", "254:0", {"sdh1"});
    f.mount("254:0", "/boot");
    // A USB disk with an extended partition container and a logical one inside.
    f.addDisk("sdi", true, 8 << 20, "8:128");
    f.addPartition("sdi", "sdi2", 2, 2048, 2, "8:130");
    f.addPartition("sdi", "sdi5", 5, 4096, 8192, "8:133");

    EXPECT_EQ("mmcblk0p1@mmcblk0+4194304:4M p1, sdb1@sdb+1048576:63M p1, sdc@sdc+0:32M, "
              "sdf1@sdf+1048576:7M p1 mounted, sdi5@sdi+2097152:4M p5",
              describe(scanDiskVolumes(f.roots(), false)));
    EXPECT_EQ("mmcblk0p1@mmcblk0+4194304:4M p1, sdb1@sdb+1048576:63M p1, sdc@sdc+0:32M, "
              "sde@sde+0:16M fixed, sdf1@sdf+1048576:7M p1 mounted, sdi5@sdi+2097152:4M p5",
              describe(scanDiskVolumes(f.roots(), true)));

    auto volumes = scanDiskVolumes(f.roots(), false);
    EXPECT_EQ(dir.path() + "dev/sdb", volumes[1].diskDevice);
    EXPECT_EQ("8:17", volumes[1].devNumber);
    EXPECT_TRUE(volumes[1].sameDevice(volumes[1]));
    EXPECT_FALSE(volumes[1].sameDevice(volumes[2]));

    // A missing tree lists nothing.
    diskScanRoots none = f.roots();
    none.sysBlock = dir.path() + "nothing/";
    EXPECT_TRUE(scanDiskVolumes(none, true).empty());
}

void writeSector(const std::string& path, const uint8_t* bytes, size_t n, size_t size = 1 << 20) {
    std::string image(size, '\0');
    std::memcpy(image.data(), bytes, n);
    fdktest::writeFile(path, image);
}

TEST(VolumeInfo, FileSystemLabelAndSizeFromTheBootSector) {
    fdktest::TempDir dir;
    ASSERT_TRUE(fdktest::makeFatImage(dir.file("fat16.img"), 16, false, "SMALL"));
    ASSERT_TRUE(fdktest::makeFatImage(dir.file("fat32.img"), 40, true, "BIG"));
    ASSERT_TRUE(fdktest::makePartitionedFatImage(dir.file("part.img"), 48, "PARTED"));
    ASSERT_TRUE(fdktest::runTool("mkfs.vfat", {"-C", dir.file("fat12.img"), "1024"}));
    // The label lives in the root folder; the boot sector's copy is older.
    ASSERT_TRUE(fdktest::runTool("mlabel", {"-i", dir.file("fat16.img"), "::RELABELLED"}));

    uint8_t exfat[512] = {0xEB, 0x76, 0x90, 'E', 'X', 'F', 'A', 'T', ' ', ' ', ' '};
    exfat[72] = 0x00, exfat[73] = 0x00, exfat[74] = 0x01; // 65536 sectors
    exfat[108] = 9;                                       // of 512 bytes
    writeSector(dir.file("exfat.img"), exfat, sizeof exfat);
    uint8_t ntfs[512] = {0xEB, 0x52, 0x90, 'N', 'T', 'F', 'S', ' ', ' ', ' ', ' '};
    ntfs[11] = 0x00, ntfs[12] = 0x02, ntfs[42] = 0x01; // 65536 sectors of 512
    writeSector(dir.file("ntfs.img"), ntfs, sizeof ntfs);
    uint8_t zeros[512] = {};
    writeSector(dir.file("blank.img"), zeros, sizeof zeros);
    fdktest::writeFile(dir.file("short.img"), "too short");

    struct row {
        const char* image;
        uint64_t offset;
        bool read;
        const char* fileSystem;
        const char* label;
        uint64_t bytes;
    } rows[] = {
        {"fat12.img", 0, true, "FAT", "", 1 << 20},
        {"fat16.img", 0, true, "FAT", "RELABELLED", 16 << 20},
        {"fat32.img", 0, true, "FAT32", "BIG", 40 << 20},
        {"part.img", 1 << 20, true, "FAT32", "PARTED", 47 << 20},
        {"part.img", 0, true, "", "", 0}, // the partition table is no volume
        {"exfat.img", 0, true, "exFAT", "", 32 << 20},
        {"ntfs.img", 0, true, "NTFS", "", 32 << 20},
        {"blank.img", 0, true, "", "", 0},
        {"short.img", 0, false, "", "", 0},
        {"missing.img", 0, false, "", "", 0},
    };
    for (auto& r : rows) {
        volumeInfo info;
        EXPECT_EQ(r.read, readVolumeInfo(dir.file(r.image), r.offset, info)) << r.image;
        EXPECT_EQ(r.fileSystem, info.fileSystem) << r.image;
        EXPECT_EQ(r.label, info.label) << r.image;
        EXPECT_EQ(r.bytes, info.totalBytes) << r.image;
    }
}

} // namespace
