/*
 * Changes a FAT volume without mounting it, through the mtools commands, the syslinux installer
 * and direct reads and writes of the disk's first sector. mtools address the volume as the disk
 * node, with an @@offset suffix for a partition. Erasing lists the root first and splits the names
 * into files and folders by their trailing slash. Installing the loader on a partition then
 * rewrites the first sector's boot code and active flags.
 */
#include "fatVolume.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

#include "bootMediaTools.h"
#include "fileSystem.h"
#include "programLog.h"

namespace {

constexpr const char* fdkModule = "USBwizard";
constexpr size_t mbrCodeSize = 440; // the code area before the disk signature
// Offset of the four 16-byte partition entries in sector 0; entry i starts at 0x1BE + 16 * i.
constexpr size_t partitionTable = 0x1BE;

std::string mtool(const char* name) {
    return activeBootMediaTools().mtoolsFolder + name;
}

// mtools' name of the volume: the disk's node and, for a partition, its offset.
std::string imageOf(const platform::diskVolume& v) {
    // Offset 0 means the whole disk and gives the bare node; an offset of 1048576 gives
    // node@@1048576.
    return v.offset ? v.diskDevice + "@@" + std::to_string(v.offset) : v.diskDevice;
}

bool readExact(int fd, uint8_t* buffer, size_t n, off_t offset) {
    return pread(fd, buffer, n, offset) == ssize_t(n);
}

} // namespace

bool fatRootNames(const platform::diskVolume& volume, std::vector<std::string>& names) {
    names.clear();
    platform::childResult r = runMediaTool(mtool("mdir"), {"-b", "-a", "-i", imageOf(volume), "::/"});
    if (!r.succeeded()) return false;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("::/", 0) == 0 && line.size() > 3) names.push_back(line.substr(3));
    return true;
}

bool eraseFatVolume(const platform::diskVolume& volume) {
    std::vector<std::string> names;
    if (!fatRootNames(volume, names)) return false;
    // Both lists start with -i and the image, so a size above 2 means at least one name was added.
    std::vector<std::string> files = {"-i", imageOf(volume)}, folders = files;
    for (const std::string& n : names)
        (n.back() == '/' ? folders : files).push_back("::/" + n);
    bool ok = true;
    if (files.size() > 2) ok = runMediaTool(mtool("mdel"), files).succeeded();
    if (folders.size() > 2) ok = runMediaTool(mtool("mdeltree"), folders).succeeded() && ok;
    return ok;
}

bool installSyslinux(const platform::diskVolume& volume) {
    std::vector<std::string> args = {"--install", "--force"};
    if (volume.offset) args.insert(args.end(), {"--offset", std::to_string(volume.offset)});
    args.push_back(volume.diskDevice);
    if (!runMediaTool(activeBootMediaTools().syslinux, args).succeeded()) return false;
    // Partition 0 is the whole disk and needs no boot record; a partition also gets the boot
    // record's code and its active flag.
    return !volume.partition || writeMasterBootRecord(volume, activeBootMediaTools().mbrCode);
}

bool writeMasterBootRecord(const platform::diskVolume& volume, const std::string& mbrCodeFile) {
    if (volume.partition < 1 || volume.partition > 4) {
        reportError("ERROR", fdkModule, __LINE__, "Partition %u of %s cannot be made active.",
                    volume.partition, volume.disk.c_str());
        return false;
    }
    uint8_t code[mbrCodeSize];
    int in = open(mbrCodeFile.c_str(), O_RDONLY | O_CLOEXEC);
    // At most 440 bytes are read; a shorter file replaces only its own length of the old code.
    ssize_t codeSize = in >= 0 ? read(in, code, sizeof code) : -1;
    if (in >= 0) close(in);
    if (codeSize <= 0) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    int fd = open(volume.diskDevice.c_str(), O_RDWR | O_CLOEXEC);
    uint8_t sector[512];
    // The 0x55 0xAA signature must already be in bytes 510 and 511, so a disk without a boot
    // record is left untouched.
    if (fd < 0 || !readExact(fd, sector, sizeof sector, 0) || sector[510] != 0x55 || sector[511] != 0xAA) {
        FDK_INTERNAL_ERROR();
        if (fd >= 0) close(fd);
        return false;
    }
    std::copy(code, code + codeSize, sector);
    for (uint32_t i = 0; i < 4; ++i)
        sector[partitionTable + 16 * i] = i + 1 == volume.partition ? 0x80 : 0x00;
    bool ok = pwrite(fd, sector, sizeof sector, 0) == ssize_t(sizeof sector) && fsync(fd) == 0;
    if (!ok) FDK_INTERNAL_ERROR();
    close(fd);
    return ok;
}

bool gptPartitioned(const std::string& diskDevice) {
    int fd = open(diskDevice.c_str(), O_RDONLY | O_CLOEXEC);
    uint8_t sector[512];
    bool readable = fd >= 0 && readExact(fd, sector, sizeof sector, 0);
    if (fd >= 0) close(fd);
    if (!readable || sector[510] != 0x55 || sector[511] != 0xAA) return false;
    for (uint32_t i = 0; i < 4; ++i)
        if (sector[partitionTable + 16 * i + 4] == 0xEE) return true;
    return false;
}

bool copyFolderToFatVolume(const std::string& folder, const platform::diskVolume& volume) {
    std::vector<std::string> args = {"-s", "-Q", "-D", "o", "-i", imageOf(volume)};
    platform::folderSearch* search = platform::folderSearchOpen(folder, "*");
    platform::folderEntry entry;
    size_t before = args.size();
    // `folder` must end with a separator, since each path is the folder text followed by the
    // entry's name.
    while (search && platform::folderSearchNext(search, entry))
        if (entry.name != "." && entry.name != "..") args.push_back(folder + entry.name);
    if (search) platform::folderSearchClose(search);
    // When nothing was listed no copy runs and the result is true.
    if (args.size() == before) return true;
    args.push_back("::/");
    return runMediaTool(mtool("mcopy"), args).succeeded();
}
