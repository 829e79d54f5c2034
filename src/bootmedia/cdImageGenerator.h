// The CD image generator of the tools mode: its page (shown in the main window's div#utility_fill)
// and the bootable CD image it builds from that page's fields.
#pragma once

#include <string>

#include "pageElements.h"

pageText utility_cdbootPage();
pageText cdboot_versionSelect();
pageText cdboot_configOptions();
pageText cdboot_individualConfigRows();
pageText cdboot_skinList();

// Builds the image from the page in the main window's document. True when made or cancelled.
bool cdboot_generateImage();
bool cdboot_getVersionFolder(HELEMENT root, std::string& folder);
bool cdboot_copyPackages(const std::string& versionFolder, const std::string& staging);
bool cdboot_copySkin(HELEMENT root, const std::string& staging);
bool cdboot_copyFolderFiles(const std::string& from, const std::string& to);
