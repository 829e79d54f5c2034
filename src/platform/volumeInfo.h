// What a volume's boot sector says of it: its file system, label and size, read from the device (or a
// disk image) without mounting it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

struct volumeInfo {
    // "FAT" (FAT12 and FAT16), "FAT32", "exFAT", "NTFS", or empty for anything else.
    std::string fileSystem;
    std::string label;       // blanks at the end removed; empty for none
    uint64_t totalBytes = 0; // the file system's size (0 when unknown)
};

// Reads the 512-byte boot sector at the start of a volume. For FAT the label comes from the root
// folder's volume entry when there is one, else from the boot sector. False when the sector cannot be
// read (errno set; ENOMEDIUM for a reader without a card). A sector of no known file system gives
// true with an empty file system.
bool readVolumeInfo(const std::string& device, uint64_t offset, volumeInfo& out);

// The boot sector alone: false when it is no FAT, exFAT or NTFS boot sector (out is then cleared).
bool parseBootSector(const uint8_t* sector, size_t size, volumeInfo& out);

// FAT geometry from a boot sector that parseBootSector took for FAT.
struct fatLayout {
    uint32_t bytesPerSector;
    uint32_t sectorsPerCluster;
    uint64_t rootFolderOffset; // bytes from the volume's start
    uint32_t rootFolderBytes;  // the fixed root folder, or the first cluster of a FAT32 root
};
bool fatLayoutOf(const uint8_t* sector, size_t size, fatLayout& out);

} // namespace platform
