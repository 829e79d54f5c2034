/*
 * Builds a bootable ISO image by running the configured builder on a staging folder into a
 * temporary file beside the chosen path, then renaming it into place. mkstemp makes the temporary
 * name unique in that folder and creates the file. The image counts only when the tool succeeded
 * and left a non-empty regular file; on every failure the temporary file is removed.
 */
#include "isoImage.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bootMediaTools.h"
#include "programLog.h"

namespace {

constexpr const char* fdkModule = "USBwizard";

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // A bare name lies in the current folder: "out.iso" gives "./", while "/tmp/out.iso" gives
    // "/tmp/".
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool buildIsoImage(const std::string& stagingFolder, const std::string& imagePath, const char* volumeLabel) {
    // A path without a file name cannot get a temporary sibling.
    if (imagePath.empty() || imagePath.back() == '/') {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // For /tmp/out.iso the pattern is /tmp/.out.iso.XXXXXX; mkstemp replaces the X's in place, so
    // the buffer must be writable and terminated.
    std::string pattern = folderOf(imagePath) + "." + nameOf(imagePath) + ".XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back(0);
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        reportError("ERROR", fdkModule, __LINE__, "Cannot create a file beside %s (errno %d).",
                    imagePath.c_str(), errno);
        return false;
    }
    // Only the name is kept for the builder's -o; staying in the target's folder lets rename
    // replace the target without crossing file systems.
    close(fd);
    std::string building = temporary.data();
    std::string staging = stagingFolder;
    // Trailing slashes are dropped, but a lone "/" is kept.
    while (staging.size() > 1 && staging.back() == '/')
        staging.pop_back();
    platform::childResult r = runMediaTool(activeBootMediaTools().isoBuilder, {"-o",
                                                                               building,
                                                                               "-b",
                                                                               "boot/isolinux.bin",
                                                                               "-c",
                                                                               "boot/boot.cat",
                                                                               "-p",
                                                                               "Norvex",
                                                                               "-publisher",
                                                                               "Norvex",
                                                                               "-V",
                                                                               volumeLabel,
                                                                               "-full-iso9660-filenames",
                                                                               "-allow-multidot",
                                                                               "-no-emul-boot",
                                                                               "-boot-load-size",
                                                                               "4",
                                                                               "-boot-info-table",
                                                                               "-quiet",
                                                                               staging});
    struct stat st;
    // A tool that reports success but leaves no image is logged separately, since its own result
    // cannot show it.
    bool made = r.succeeded() && stat(building.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (r.succeeded() && !made)
        reportError("ERROR", fdkModule, __LINE__, "%s ended well but wrote no image.",
                    activeBootMediaTools().isoBuilder.c_str());
    // The image keeps the permissions a new file of the user gets.
    mode_t mask = umask(0);
    // umask can only be read by setting it, so the old mask goes straight back; mkstemp created
    // the file at 0600.
    umask(mask);
    // With a mask of 022 the image gets 0644 before rename replaces any file at imagePath.
    if (made &&
        (chmod(building.c_str(), 0666 & ~mask) != 0 || rename(building.c_str(), imagePath.c_str()) != 0)) {
        reportError("ERROR", fdkModule, __LINE__, "Cannot put the image in place at %s (errno %d).",
                    imagePath.c_str(), errno);
        made = false;
    }
    // Any failure, a failed chmod or rename included, removes the temporary file so nothing is
    // left beside the target.
    if (!made) unlink(building.c_str());
    return made;
}
