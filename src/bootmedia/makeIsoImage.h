// The wizard's ISO image: the medium assembled in the staging folder "norvex_iso_generator" of the
// user's temporary folder, then an image file of the user's choosing.
#pragma once

#include <string>

// True when the image was made or the user cancelled the save dialog; false on any failure.
bool USBwizard_makeIsoImage();

// The save dialog of both image builders (owner the main window); false when cancelled.
bool chooseImageFile(std::string& path);
// The image of a staged medium into the chosen file, with the failure box of the image builders.
bool buildChosenImage(const std::string& staging, const std::string& path, const char* volumeLabel);
