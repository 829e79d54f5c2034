// A fixture tree standing in for /sys/block, /dev, the mount table and the swap list, whose "devices"
// are image files, and the disk images the boot-media tests write to (made with the real tools).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "removableDisks.h"

namespace fdktest {

class diskFixture {
  public:
    // The tree lives in `folder` (which must exist).
    explicit diskFixture(const std::string& folder);
    platform::diskScanRoots roots() const;

    // A disk with its sysfs entries; its node in dev/ is a sparse image file of `bytes` (none when 0,
    // a reader without a medium).
    void addDisk(const std::string& name, bool removable, uint64_t bytes, const std::string& devNumber);
    void addPartition(const std::string& disk, const std::string& name, uint32_t number, uint64_t startSector,
                      uint64_t sectors, const std::string& devNumber);
    // A device-mapper device made of `slaves`.
    void addMapped(const std::string& name, const std::string& devNumber,
                   const std::vector<std::string>& slaves);
    void mount(const std::string& devNumber, const std::string& mountPoint,
               const std::string& source = "none");
    void addSwap(const std::string& devicePath);
    std::string device(const std::string& disk) const { return folder_ + "dev/" + disk; }

  private:
    std::string folder_;
    int mounts_ = 0;
};

// Runs a program of the system's folders with arguments; true on exit code 0 (the output goes to the
// test's log otherwise).
bool runTool(const std::string& name, const std::vector<std::string>& args);
// The output of a program of the system's folders (standard output and error).
std::string toolOutput(const std::string& name, const std::vector<std::string>& args);
// Runs a shell line (for tools that read their standard input from a file).
bool runShell(const std::string& line);

// A sparse image of `mib` MiB with one partition of type 0x0C from sector 2048, formatted FAT32 with
// the label; or a whole-disk FAT image (FAT32 when `fat32`, else FAT16).
bool makePartitionedFatImage(const std::string& path, uint32_t mib, const std::string& label);
bool makeFatImage(const std::string& path, uint32_t mib, bool fat32, const std::string& label);

// `n` bytes of a file from `offset` (fewer at its end), and a SHA-256 of the whole file, for images too
// big to compare as strings.
std::string fileBytes(const std::string& path, uint64_t offset, size_t n);
std::string fileDigest(const std::string& path);

// mtools on an image: the names under a folder ("::/configs/") as `mdir -/ -b -a` lists them, and a
// file's bytes. `offset` is the volume's start in bytes.
std::vector<std::string> fatListing(const std::string& image, uint64_t offset);
std::string fatFile(const std::string& image, uint64_t offset, const std::string& path);

} // namespace fdktest
