/*
 * Recognises a volume's file system from its first 512-byte sector, first by the exFAT and NTFS
 * name fields, then by checking the FAT boot-sector geometry. readVolumeInfo opens the device,
 * reads the sector with readAt and passes it to parseBootSector. For FAT it also passes the sector
 * to fatLayoutOf, then reads the root folder to take the label from its volume entry.
 * parseBootSector and fatLayoutOf both go through fatGeometryOf, so they agree on what counts as
 * FAT. All multi-byte fields are little-endian.
 */
#include "volumeInfo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Little-endian reads; p must have 2, 4 or 8 readable bytes.
uint16_t u16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t u64(const uint8_t* p) {
    return uint64_t(u32(p)) | uint64_t(u32(p + 4)) << 32;
}

bool powerOfTwo(uint32_t v) {
    return v && !(v & (v - 1));
}

// Trailing blanks and NULs are padding; the "NO NAME" placeholder counts as no label.
std::string trimmedLabel(const uint8_t* p, size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s == "NO NAME" ? std::string() : s;
}

struct fatGeometry {
    uint32_t bytesPerSector, sectorsPerCluster, reserved, fats, rootEntries, fatSectors, rootCluster;
    uint64_t totalSectors;
    bool fat32;
};

// The counts of clusters decide FAT12/16 against FAT32, as the format itself defines it.
bool fatGeometryOf(const uint8_t* s, size_t size, fatGeometry& g) {
    // A FAT boot sector starts with a jump instruction, opcode EB or E9.
    if (size < 512 || (s[0] != 0xEB && s[0] != 0xE9)) return false;
    g.bytesPerSector = u16(s + 11);
    g.sectorsPerCluster = s[13];
    g.reserved = u16(s + 14);
    g.fats = s[16];
    g.rootEntries = u16(s + 17);
    // A 16-bit count of 0 means the count is in the 32-bit field instead; the FAT size does the
    // same.
    g.totalSectors = u16(s + 19) ? u16(s + 19) : u32(s + 32);
    g.fatSectors = u16(s + 22) ? u16(s + 22) : u32(s + 36);
    g.rootCluster = u32(s + 44);
    if (!powerOfTwo(g.bytesPerSector) || g.bytesPerSector < 512 || g.bytesPerSector > 4096) return false;
    if (!powerOfTwo(g.sectorsPerCluster) || !g.reserved || !g.fats || !g.fatSectors || !g.totalSectors)
        return false;
    // Root entries are 32 bytes each, rounded up to whole sectors: 512 entries at 512 bytes a
    // sector give 32 sectors.
    uint64_t rootSectors = (uint64_t(g.rootEntries) * 32 + g.bytesPerSector - 1) / g.bytesPerSector;
    uint64_t meta = g.reserved + uint64_t(g.fats) * g.fatSectors + rootSectors;
    // Also keeps the subtraction below from wrapping when the metadata claims to fill the volume.
    if (meta >= g.totalSectors) return false;
    uint64_t clusters = (g.totalSectors - meta) / g.sectorsPerCluster;
    // 65524 data clusters make FAT12/16 and 65525 make FAT32; FAT12 and FAT16 are not told apart.
    g.fat32 = clusters >= 65525;
    // A FAT32 volume has no fixed root folder and a 16-bit FAT size of 0, and its root starts at
    // cluster 2 or later, the first data cluster.
    if (g.fat32 && (g.rootEntries || u16(s + 22) || g.rootCluster < 2)) return false;
    if (!g.fat32 && !g.rootEntries) return false;
    return true;
}

bool readAt(int fd, uint64_t offset, uint8_t* buffer, size_t n) {
    size_t done = 0;
    while (done < n) {
        // pread leaves the descriptor's position alone and can return fewer bytes than asked, so
        // the loop keeps reading from where it stopped.
        ssize_t got = pread(fd, buffer + done, n - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // The device ended before n bytes; EIO gives the caller an errno to report.
            if (got == 0) errno = EIO;
            return false;
        }
        done += size_t(got);
    }
    return true;
}

// The volume entry of a FAT root folder: attribute 0x08 without the long-name bits.
std::string rootFolderLabel(const uint8_t* entries, size_t n) {
    for (size_t i = 0; i + 32 <= n; i += 32) {
        const uint8_t* e = entries + i;
        // A first byte of 0 ends the used entries, and E5 marks a deleted one. All four low
        // attribute bits set marks a long-name entry, which also has 0x08 set.
        if (e[0] == 0) break;
        if (e[0] == 0xE5 || (e[11] & 0x0F) == 0x0F) continue;
        if (e[11] & 0x08) return trimmedLabel(e, 11);
    }
    return {};
}

} // namespace

bool parseBootSector(const uint8_t* s, size_t size, volumeInfo& out) {
    out = volumeInfo();
    if (size < 512) return false;
    if (std::memcmp(s + 3, "EXFAT   ", 8) == 0) {
        out.fileSystem = "exFAT";
        // exFAT stores its sector count at 72 and the power of two of its sector size at 108: a
        // shift of 9 multiplies by 512. A shift of 32 or more is treated as 0.
        out.totalBytes = u64(s + 72) << (s[108] < 32 ? s[108] : 0);
        return true;
    }
    if (std::memcmp(s + 3, "NTFS    ", 8) == 0) {
        out.fileSystem = "NTFS";
        // NTFS: the total sectors at 40 times the bytes per sector at 11.
        out.totalBytes = u64(s + 40) * u16(s + 11);
        return true;
    }
    fatGeometry g;
    if (!fatGeometryOf(s, size, g)) return false;
    out.fileSystem = g.fat32 ? "FAT32" : "FAT";
    out.totalBytes = g.totalSectors * g.bytesPerSector;
    // The extended boot record carries a label when its signature is 0x29.
    const uint8_t* ebr = s + (g.fat32 ? 64 : 36);
    // The signature sits at 38 (FAT12/16) or 66 (FAT32), and the 11-byte label at 43 or 71.
    if (ebr[2] == 0x29) out.label = trimmedLabel(ebr + 7, 11);
    return true;
}

bool fatLayoutOf(const uint8_t* s, size_t size, fatLayout& out) {
    fatGeometry g;
    if (!fatGeometryOf(s, size, g)) return false;
    out.bytesPerSector = g.bytesPerSector;
    out.sectorsPerCluster = g.sectorsPerCluster;
    uint64_t rootStart = uint64_t(g.reserved) + uint64_t(g.fats) * g.fatSectors;
    if (g.fat32) {
        // FAT32 has no fixed root area, so data starts right after the FATs. Clusters are numbered
        // from 2, so cluster 2 is at dataStart itself.
        uint64_t dataStart = rootStart;
        out.rootFolderOffset =
            (dataStart + uint64_t(g.rootCluster - 2) * g.sectorsPerCluster) * g.bytesPerSector;
        // Only the root's first cluster; a root that spans more clusters is not followed.
        out.rootFolderBytes = g.sectorsPerCluster * g.bytesPerSector;
    } else {
        out.rootFolderOffset = rootStart * g.bytesPerSector;
        out.rootFolderBytes = g.rootEntries * 32;
    }
    return true;
}

bool readVolumeInfo(const std::string& device, uint64_t offset, volumeInfo& out) {
    out = volumeInfo();
    int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t sector[512];
    // close may change errno, so the read's errno is saved and put back for the caller.
    if (!readAt(fd, offset, sector, sizeof sector)) {
        int e = errno;
        close(fd);
        errno = e;
        return false;
    }
    // rfind at position 0 is a prefix test, matching both "FAT" and "FAT32".
    if (parseBootSector(sector, sizeof sector, out) && out.fileSystem.rfind("FAT", 0) == 0) {
        fatLayout layout;
        // Caps the buffer at 256 KiB, whatever size the boot sector claims.
        if (fatLayoutOf(sector, sizeof sector, layout) && layout.rootFolderBytes <= 256 * 1024) {
            std::vector<uint8_t> root(layout.rootFolderBytes);
            if (readAt(fd, offset + layout.rootFolderOffset, root.data(), root.size())) {
                std::string label = rootFolderLabel(root.data(), root.size());
                // The root folder's label takes the place of the boot sector's. When it cannot be
                // read, the boot-sector label stays and the call still succeeds.
                if (!label.empty()) out.label = label;
            }
        }
    }
    close(fd);
    return true;
}

} // namespace platform
