// Tools page 17: the update files of each installed version whose plug-in can generate them, in the
// folder of the version under the update-files folder: generated from the version's boot files, opened
// in the desktop's file browser, or deleted.
#pragma once

#include <string>

#include "pageElements.h"

pageText utility_updateImagesPage();
void updateImages_openFolder(const std::u16string& version);
void updateImages_remove(const std::u16string& version);
void updateImages_generate(const std::u16string& version);
