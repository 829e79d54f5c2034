// Bootable ISO 9660 images of a staged medium: the loader boot/isolinux.bin as an El Torito
// no-emulation boot image of 4 sectors with its boot information table, the catalogue at boot/boot.cat.
#pragma once

#include <string>

// Builds the image of `stagingFolder` into `imagePath` with the volume label. The image is written
// beside the chosen file under a temporary name and put in its place only when the tool ended well
// and left a non-empty image, so a file the user chose is never lost to a failed build.
bool buildIsoImage(const std::string& stagingFolder, const std::string& imagePath, const char* volumeLabel);
