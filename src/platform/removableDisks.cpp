/*
 * Lists the volumes on disks that a boot medium could be written to, reading the sysfs block tree,
 * the mount table and the swap list from the paths in diskScanRoots. diskTree indexes every disk
 * and partition by name, with its device number and slaves. diskUseOf uses it to trace each mount
 * or swap entry down to the physical disks beneath it, whether the entry names a device number or
 * a source path. scanDiskVolumes then skips left-out devices and disks that hold a system folder
 * or swap, and keeps only removable disks unless allDisks is set. It emits one entry per
 * partition, or one for an unpartitioned disk.
 */
#include "removableDisks.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace platform {

namespace {

std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// strtoull stops at the first non-digit, so a trailing newline is ignored and text without leading
// digits gives 0.
uint64_t number(const std::string& text) {
    return text.empty() ? 0 : std::strtoull(text.c_str(), nullptr, 10);
}

// Sorting makes the scan order follow names rather than readdir order; a folder that cannot be
// opened gives an empty list.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> out;
    DIR* d = opendir(folder.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") out.push_back(n);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Devices that never hold a boot medium, and the eMMC's boot and replay-protected areas.
bool leftOut(const std::string& name) {
    // Matching is by prefix, so "md127" and "sr0" are left out, and so are "mmcblk0boot0" and
    // "mmcblk0rpmb", while "mmcblk0p1" stays.
    for (const char* p : {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd"})
        if (startsWith(name, p)) return true;
    return startsWith(name, "mmcblk") &&
           (name.find("boot") != std::string::npos || name.find("rpmb") != std::string::npos);
}

// Every block device of the tree by name, with the disk it belongs to and what it is built on.
struct blockDevice {
    std::string disk;
    std::string devNumber;
    std::vector<std::string> slaves; // device-mapper and RAID devices: what they are made of
};

// mountinfo writes space, tab, newline and backslash as a backslash and three octal digits; "\040"
// becomes 4*8 = 32, a space.
std::string unescapeMount(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Symlinks such as a /dev/disk/by-uuid link resolve to the real node, and the last component, e.g.
// "sda1", is kept; a source not starting with '/' (tmpfs, proc) gives an empty name, and a path
// realpath cannot resolve is used as written.
std::string deviceName(const std::string& path) {
    if (path.empty() || path[0] != '/') return {};
    char resolved[PATH_MAX];
    std::string p = realpath(path.c_str(), resolved) ? resolved : path;
    return p.substr(p.rfind('/') + 1);
}

class diskTree {
  public:
    // Partitions are the subfolders of a disk's folder that hold a "partition" file; each is
    // recorded with its parent disk's name.
    explicit diskTree(const diskScanRoots& roots) {
        std::string sys = withSlash(roots.sysBlock);
        for (const std::string& disk : entriesOf(sys)) {
            std::string folder = sys + disk + "/";
            add(disk, disk, folder);
            for (const std::string& part : entriesOf(folder))
                if (fileExists(folder + part + "/partition")) add(part, disk, folder + part + "/");
        }
    }

    // The disks a device stands on: its own, or those of the devices it is made of.
    void disksOf(const std::string& name, std::set<std::string>& out, int depth = 0) const {
        // The depth limit ends the walk even when slaves link in a loop; a dm-0 built on sda2 and
        // sdb1 yields {sda, sdb}.
        auto it = devices_.find(name);
        if (it == devices_.end() || depth > 8) return;
        if (it->second.slaves.empty())
            out.insert(it->second.disk);
        else
            for (const std::string& s : it->second.slaves)
                disksOf(s, out, depth + 1);
    }

    // devNumber is the "major:minor" text of the sysfs dev file, the same form as the third
    // mountinfo field.
    std::string byNumber(const std::string& devNumber) const {
        for (auto& [name, d] : devices_)
            if (d.devNumber == devNumber) return name;
        return {};
    }

    bool has(const std::string& name) const { return devices_.count(name) != 0; }

  private:
    void add(const std::string& name, const std::string& disk, const std::string& folder) {
        blockDevice d;
        d.disk = disk;
        d.devNumber = firstLine(folder + "dev");
        d.slaves = entriesOf(folder + "slaves");
        devices_[name] = d;
    }
    std::map<std::string, blockDevice> devices_;
};

struct diskUse {
    std::set<std::string> mounted; // disks with a mounted volume
    std::set<std::string> system;  // disks holding a system folder or swap
};

diskUse diskUseOf(const diskScanRoots& roots, const diskTree& tree) {
    diskUse use;
    std::ifstream mounts(roots.mountInfo);
    std::string line;
    while (std::getline(mounts, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream in(line);
        std::string id, parent, number, root, point, field;
        in >> id >> parent >> number >> root >> point;
        while (in >> field && field != "-") {}
        std::string type, source;
        in >> type >> source;
        std::string name = tree.byNumber(number);
        // When the mount's number names no block device, the resolved source path is tried; a
        // mount matching neither is skipped.
        if (name.empty()) {
            name = deviceName(unescapeMount(source));
            if (!tree.has(name)) continue;
        }
        std::set<std::string> disks;
        tree.disksOf(name, disks);
        point = unescapeMount(point);
        // Only these three mount points mark a disk as a system disk, which removes it from the
        // scan; other mounts only set mounted.
        bool systemFolder = point == "/" || point == "/boot" || point == "/boot/efi";
        for (const std::string& d : disks) {
            use.mounted.insert(d);
            if (systemFolder) use.system.insert(d);
        }
    }
    std::ifstream swaps(roots.swaps);
    // A swap file resolves to a file name that is not in the tree, so it marks no disk.
    std::getline(swaps, line); // the heading
    while (std::getline(swaps, line)) {
        std::istringstream in(line);
        std::string path;
        in >> path;
        std::set<std::string> disks;
        tree.disksOf(deviceName(unescapeMount(path)), disks);
        use.system.insert(disks.begin(), disks.end());
    }
    return use;
}

} // namespace

std::vector<diskVolume> scanDiskVolumes(const diskScanRoots& roots, bool allDisks) {
    std::vector<diskVolume> out;
    std::string sys = withSlash(roots.sysBlock);
    std::string dev = withSlash(roots.dev);
    diskTree tree(roots);
    diskUse use = diskUseOf(roots, tree);
    for (const std::string& disk : entriesOf(sys)) {
        std::string folder = sys + disk + "/";
        if (leftOut(disk) || use.system.count(disk)) continue;
        // Any mmcblk disk counts as removable whatever its removable flag says.
        bool removable = firstLine(folder + "removable") == "1" || startsWith(disk, "mmcblk");
        if (!removable && !allDisks) continue;
        // sysfs sizes are in 512-byte units; a size of 15523840 gives 7948206080 bytes.
        uint64_t diskSize = number(firstLine(folder + "size")) * 512;
        if (diskSize == 0) continue; // a reader without a card
        diskVolume base;
        base.disk = disk;
        base.diskDevice = dev + disk;
        base.removable = removable;
        base.mounted = use.mounted.count(disk) != 0;
        bool partitioned = false;
        for (const std::string& part : entriesOf(folder)) {
            std::string pf = folder + part + "/";
            if (!fileExists(pf + "partition")) continue;
            partitioned = true;
            diskVolume v = base;
            v.name = part;
            v.devNumber = firstLine(pf + "dev");
            v.partition = uint32_t(number(firstLine(pf + "partition")));
            v.offset = number(firstLine(pf + "start")) * 512;
            // An extended partition, at most two units (1024 bytes), is dropped by the size check
            // below.
            v.size = number(firstLine(pf + "size")) * 512;
            // Extended partitions are containers of others, no volumes.
            if (v.size > 1024) out.push_back(v);
        }
        // A disk with no partitions, such as a card formatted whole, is listed once under its own
        // name and device number.
        if (!partitioned) {
            diskVolume v = base;
            v.name = disk;
            v.devNumber = firstLine(folder + "dev");
            v.size = diskSize;
            out.push_back(v);
        }
    }
    return out;
}

} // namespace platform
