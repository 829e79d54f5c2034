// The small boot-loader and firmware texts of a boot medium, byte for byte (lines end in LF only; the
// paths inside are the loaders' own and keep their backslashes).
#pragma once

#include <string>
#include <string_view>

// setupType: 0 the default setup menu, 1 a hidden prompt, 2 no setup menu.
std::string syslinuxCfgText(int setupType);
// The wizard's ISO image boots with nvboot=usb1, the CD image with nvboot=cdrom.
std::string isolinuxCfgText(bool cdImage);
std::string grubCfgText(int setupType);
std::string installReadmeText();

// The lines appended to a Raspberry Pi's config.txt: the HDMI mode unless the resolution is "auto"
// (any case), the rotation unless it is the default (empty). `resolution` is read as a decimal number.
std::string configTxtLines(std::u16string_view resolution, std::u16string_view rotation);

// The new cmdline.txt of a Raspberry Pi card for setup types 1 and 2: the setup keyword, a blank and
// the old first line (up to the first LF, CR or BEL), without a line end. False for a file that
// starts with the UTF-16LE byte-order mark.
bool cmdlineTxtText(int setupType, std::string_view oldContent, std::string& out);
