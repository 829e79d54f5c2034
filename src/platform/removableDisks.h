// Removable disks: USB disks and SD cards as /sys/block lists them, each split into the volumes that
// can take a boot medium (its partitions, or the whole disk when it has no partition table). The
// disk that holds a mounted system folder (/, /boot, /boot/efi) or a swap area is never offered; a
// disk with any mounted volume is listed but marked, since nothing may write to it until it is
// unmounted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Where the scan looks: the roots are parameters so that tests can point them at a fixture tree whose
// "devices" are image files.
struct diskScanRoots {
    std::string sysBlock = "/sys/block/"; // one folder per disk, partitions inside
    std::string dev = "/dev/";            // device nodes by name
    std::string mountInfo = "/proc/self/mountinfo";
    std::string swaps = "/proc/swaps";
};

struct diskVolume {
    std::string name;       // "sdb1", "mmcblk0p1", or the disk's own name for a whole-disk volume
    std::string disk;       // "sdb"
    std::string diskDevice; // the disk's node ("/dev/sdb"); the volume starts `offset` bytes into it
    std::string devNumber;  // the volume's "major:minor"
    uint32_t partition = 0; // its number in the partition table; 0 for a whole-disk volume
    uint64_t offset = 0;    // bytes
    uint64_t size = 0;      // bytes
    bool removable = false; // a removable disk or an SD card
    bool mounted = false;   // a volume of the same disk is mounted

    bool sameDevice(const diskVolume& other) const {
        return name == other.name && disk == other.disk && diskDevice == other.diskDevice &&
               devNumber == other.devNumber && partition == other.partition && offset == other.offset &&
               size == other.size;
    }
};

// The volumes of the removable disks (with `allDisks`, of every disk but the system's), in name
// order. Disks without a medium (size 0), loop, RAM, device-mapper, RAID and optical devices are left
// out.
std::vector<diskVolume> scanDiskVolumes(const diskScanRoots& roots, bool allDisks);

} // namespace platform
